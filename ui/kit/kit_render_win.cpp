#include "ui/kit/kit_render_win.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "ui/kit/kit_win.h"
#include "ui/kit/kit_controls_win.h"
#include "ui/kit/image_scale.h"
#include "ui/kit/kit_log.h"
#include "util/handles_win.h"

namespace ui {
namespace {

struct CachedImage {
  std::unique_ptr<Gdiplus::Bitmap> bitmap;  // null: not in the archive or not decodable
  bool doubled = false;                     // the "2x" variant
};

// Premultiplied pixels at the size they are drawn, ready to composite.
struct Drawn {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool opaque = false;  // every alpha is 255: rows are copied, not blended
};

// A part of an image (source rectangle in the decoded bitmap) at a drawn size.
struct PartKey {
  std::string file;
  int sx, sy, sw, sh, dw, dh;
  bool operator<(const PartKey& o) const {
    return std::tie(file, sx, sy, sw, sh, dw, dh) < std::tie(o.file, o.sx, o.sy, o.sw, o.sh, o.dw, o.dh);
  }
};

struct FillKey {
  uint32_t argb;
  int w, h, dx, dy;
  bool operator<(const FillKey& o) const {
    return std::tie(argb, w, h, dx, dy) < std::tie(o.argb, o.w, o.h, o.dx, o.dy);
  }
};

struct TextKey {
  std::wstring font, text;
  int w, h;
  unsigned align;
  bool operator<(const TextKey& o) const {
    return std::tie(font, text, w, h, align) < std::tie(o.font, o.text, o.w, o.h, o.align);
  }
};

struct MeasureKey {
  std::wstring font, text;
  int maxWidth;
  bool operator<(const MeasureKey& o) const {
    return std::tie(font, text, maxWidth) < std::tie(o.font, o.text, o.maxWidth);
  }
};

// Texts change (the progress label counts, a chosen folder): the text caches start over when full.
constexpr size_t kMaxTextEntries = 512;
constexpr size_t kMaxDrawnEntries = 512;

struct RenderCaches {
  int percent = 0;
  std::map<std::string, CachedImage> images;
  std::map<std::wstring, UniqueFont> fonts;
  std::map<PartKey, Drawn> parts;
  std::map<FillKey, Drawn> fills;
  std::map<TextKey, std::vector<uint8_t>> masks;  // coverage 0..255, w x h
  std::map<MeasureKey, SIZE> sizes;
};

RenderCaches& RawCaches() {
  static RenderCaches caches;
  return caches;
}

RenderWork& Work() {
  static RenderWork work;
  return work;
}

void ClearCaches(RenderCaches& c) {
  c.images.clear();
  c.fonts.clear();
  c.parts.clear();
  c.fills.clear();
  c.masks.clear();
  c.sizes.clear();
}

// The caches for the current scale: what was made for another scale is dropped first.
RenderCaches& Caches() {
  RenderCaches& c = RawCaches();
  if (c.percent != DpiPercent()) {
    ClearCaches(c);
    c.percent = DpiPercent();
  }
  return c;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (IsEmpty(r)) return RECT{0, 0, 0, 0};
  return r;
}

uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto channel = [&](int shift) { return ((((argb >> shift) & 0xFF) * a + 127) / 255) << shift; };
  return (a << 24) | channel(16) | channel(8) | channel(0);
}

// Source over destination, both premultiplied.
inline uint32_t Over(uint32_t src, uint32_t dst) {
  uint32_t inv = 255 - (src >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t v = ((src >> shift) & 0xFF) + (((dst >> shift) & 0xFF) * inv + 127) / 255;
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

bool AllOpaque(const std::vector<uint32_t>& pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) == 255; });
}

std::unique_ptr<Gdiplus::Bitmap> DecodePng(const std::vector<uint8_t>& bytes, const std::string& path) {
  UniqueGlobal mem(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!mem) return nullptr;
  {
    ScopedGlobalLock locked(mem.get());
    if (!locked.get()) return nullptr;
    memcpy(locked.get(), bytes.data(), bytes.size());
  }
  ComPtr<IStream> stream;
  // The stream frees the block once it owns it.
  if (FAILED(CreateStreamOnHGlobal(mem.get(), TRUE, stream.put()))) return nullptr;
  mem.release();
  ++Work().imagesDecoded;
  std::unique_ptr<Gdiplus::Bitmap> result;
  Gdiplus::Bitmap decoded(stream.get());
  if (decoded.GetLastStatus() == Gdiplus::Ok && decoded.GetWidth() > 0 && decoded.GetHeight() > 0) {
    // A copy of our own in premultiplied form: it no longer needs the stream and draws faster.
    result.reset(new Gdiplus::Bitmap(decoded.GetWidth(), decoded.GetHeight(), PixelFormat32bppPARGB));
    Gdiplus::Graphics g(result.get());
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    g.DrawImage(&decoded, 0, 0, decoded.GetWidth(), decoded.GetHeight());
  } else {
    KitLog(L"image %hs does not decode", path.c_str());
  }
  return result;
}

const CachedImage& LoadSkinImage(const std::string& path) {
  RenderCaches& c = Caches();
  auto it = c.images.find(path);
  if (it != c.images.end()) return it->second;
  CachedImage img;
  std::vector<uint8_t> bytes;
  SkinArchive& zip = SkinArchive::Instance();
  if (DpiPercent() > 100 && zip.Read(DoubleSizePath(path), &bytes)) {
    img.bitmap = DecodePng(bytes, DoubleSizePath(path));
    img.doubled = img.bitmap != nullptr;
  }
  if (!img.bitmap) {
    if (zip.Read(path, &bytes)) img.bitmap = DecodePng(bytes, path);
    else KitLog(L"image %hs is not in the skin archive", path.c_str());
  }
  return c.images.emplace(path, std::move(img)).first->second;
}

// A part of a decoded image at the size it is drawn. At its own size the pixels are taken as they
// are; otherwise they are scaled once (image_scale.h).
const Drawn* DrawnPart(const std::string& file, const CachedImage& img, const PartKey& key) {
  RenderCaches& c = Caches();
  auto it = c.parts.find(key);
  if (it != c.parts.end()) return &it->second;
  if (c.parts.size() >= kMaxDrawnEntries) c.parts.clear();
  Drawn d;
  d.width = key.dw;
  d.height = key.dh;
  d.pixels.assign(static_cast<size_t>(key.dw) * key.dh, 0);
  if (key.sw == key.dw && key.sh == key.dh) {
    Gdiplus::Rect area(key.sx, key.sy, key.sw, key.sh);
    Gdiplus::BitmapData data;
    if (img.bitmap->LockBits(&area, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) !=
        Gdiplus::Ok) {
      KitLog(L"image %hs cannot be read", file.c_str());
      return nullptr;
    }
    for (int y = 0; y < key.dh; ++y) {
      memcpy(&d.pixels[static_cast<size_t>(y) * key.dw],
             static_cast<const uint8_t*>(data.Scan0) + y * data.Stride, static_cast<size_t>(key.dw) * 4);
    }
    img.bitmap->UnlockBits(&data);
  } else {
    // The scaling also reads the column right of the part and the row below it, where the image has them.
    const int imageW = static_cast<int>(img.bitmap->GetWidth());
    const int imageH = static_cast<int>(img.bitmap->GetHeight());
    Gdiplus::Rect area(key.sx, key.sy, std::min(key.sw + 1, imageW - key.sx),
                       std::min(key.sh + 1, imageH - key.sy));
    Gdiplus::BitmapData data;
    if (img.bitmap->LockBits(&area, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) !=
        Gdiplus::Ok) {
      KitLog(L"image %hs cannot be read", file.c_str());
      return nullptr;
    }
    const PixelImage source{static_cast<const uint32_t*>(data.Scan0), area.Width, area.Height,
                            data.Stride / 4};
    const bool scaled =
        ScaleBilinear(source, PixelRect{0, 0, key.sw, key.sh}, key.dw, key.dh, d.pixels.data());
    img.bitmap->UnlockBits(&data);
    if (!scaled) KitLog(L"image %hs cannot be scaled to %dx%d", file.c_str(), key.dw, key.dh);
  }
  d.opaque = AllOpaque(d.pixels);
  ++Work().partsMade;
  return &c.parts.emplace(key, std::move(d)).first->second;
}

// A rounded rectangle of w x h filled with a colour, corners of dx x dy, antialiased.
const Drawn& RoundedFill(const FillKey& key) {
  RenderCaches& c = Caches();
  auto it = c.fills.find(key);
  if (it != c.fills.end()) return it->second;
  if (c.fills.size() >= kMaxDrawnEntries) c.fills.clear();
  Drawn d;
  d.width = key.w;
  d.height = key.h;
  d.pixels.assign(static_cast<size_t>(key.w) * key.h, 0);
  {
    Gdiplus::Bitmap target(key.w, key.h, key.w * 4, PixelFormat32bppPARGB,
                           reinterpret_cast<BYTE*>(d.pixels.data()));
    Gdiplus::Graphics g(&target);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    Gdiplus::SolidBrush brush(Gdiplus::Color(static_cast<Gdiplus::ARGB>(key.argb)));
    Gdiplus::REAL w = static_cast<Gdiplus::REAL>(key.w), h = static_cast<Gdiplus::REAL>(key.h);
    Gdiplus::REAL dx = std::min(static_cast<Gdiplus::REAL>(key.dx), w);
    Gdiplus::REAL dy = std::min(static_cast<Gdiplus::REAL>(key.dy), h);
    Gdiplus::GraphicsPath path;
    path.AddArc(0.0f, 0.0f, dx, dy, 180, 90);
    path.AddArc(w - dx, 0.0f, dx, dy, 270, 90);
    path.AddArc(w - dx, h - dy, dx, dy, 0, 90);
    path.AddArc(0.0f, h - dy, dx, dy, 90, 90);
    path.CloseFigure();
    g.FillPath(&brush, &path);
  }
  d.opaque = AllOpaque(d.pixels);
  ++Work().fillsMade;
  return c.fills.emplace(key, std::move(d)).first->second;
}

// Composites d with its top-left corner at (x, y) into bits (stride pixels a row), inside clip.
void Composite(uint32_t* bits, int stride, const RECT& clip, const Drawn& d, int x, int y) {
  RECT r = Intersection(clip, RECT{x, y, x + d.width, y + d.height});
  if (IsEmpty(r)) return;
  const int n = r.right - r.left;
  for (int row = r.top; row < r.bottom; ++row) {
    const uint32_t* src = &d.pixels[static_cast<size_t>(row - y) * d.width + (r.left - x)];
    uint32_t* dst = bits + static_cast<size_t>(row) * stride + r.left;
    if (d.opaque) {
      memcpy(dst, src, static_cast<size_t>(n) * 4);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      uint32_t a = src[i] >> 24;
      if (a == 255) dst[i] = src[i];
      else if (a != 0) dst[i] = Over(src[i], dst[i]);
    }
  }
}

HFONT GetFont(const std::wstring& id) {
  RenderCaches& c = Caches();
  auto it = c.fonts.find(id);
  if (it != c.fonts.end()) return it->second.get();
  const FontSpec& ref = Theme::Instance().Font(id);
  LOGFONTW lf{};
  lf.lfHeight = -Scale(ref.size);
  lf.lfWeight = ref.bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = ref.underline ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::wstring face = FontFace(ref.name);
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  UniqueFont font(CreateFontIndirectW(&lf));
  if (!font) KitLog(L"font %ls (%ls) cannot be created", id.c_str(), face.c_str());
  return c.fonts.emplace(id, std::move(font)).first->second.get();
}

UINT DrawTextFormat(unsigned align, const std::wstring& text) {
  UINT format = DT_NOPREFIX;
  if (text.find(L'\n') == std::wstring::npos) format |= DT_SINGLELINE | DT_END_ELLIPSIS;
  else format |= DT_WORDBREAK;
  if (align & kAlignHCenter) format |= DT_CENTER;
  else if (align & kAlignRight) format |= DT_RIGHT;
  return format;
}

// A memory DC with the font selected, for measuring and drawing text.
class TextDc {
 public:
  explicit TextDc(HFONT font) : dc_(CreateCompatibleDC(nullptr)), font_(dc_.get(), font) {}
  HDC Get() const { return dc_.get(); }

 private:
  UniqueMemoryDc dc_;
  ScopedSelectObject font_;
};

// The text drawn white on black by GDI into a w x h mask; its grey level is the coverage.
const std::vector<uint8_t>* TextMask(const TextKey& key) {
  RenderCaches& c = Caches();
  auto it = c.masks.find(key);
  if (it != c.masks.end()) return &it->second;
  if (c.masks.size() >= kMaxTextEntries) c.masks.clear();
  const int w = key.w, h = key.h;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* maskBits = nullptr;
  UniqueBitmap mask(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &maskBits, nullptr, 0));
  if (!mask) {
    KitLog(L"text mask of %dx%d cannot be created", w, h);
    return nullptr;
  }
  {
    TextDc dc(GetFont(key.font));
    ScopedSelectObject selected(dc.Get(), mask.get());
    memset(maskBits, 0, static_cast<size_t>(w) * h * 4);
    SetBkMode(dc.Get(), TRANSPARENT);
    SetTextColor(dc.Get(), RGB(255, 255, 255));
    RECT rc{0, 0, w, h};
    UINT format = DrawTextFormat(key.align, key.text);
    if (format & DT_SINGLELINE) {
      if (key.align & kAlignVCenter) format |= DT_VCENTER;
      else if (key.align & kAlignBottom) format |= DT_BOTTOM;
    } else if (key.align & (kAlignVCenter | kAlignBottom)) {
      SIZE all = MeasureText(key.text, key.font, w);
      int offset = h - all.cy;
      if (key.align & kAlignVCenter) offset /= 2;
      if (offset > 0) rc.top += offset;
    }
    ::DrawTextW(dc.Get(), key.text.c_str(), static_cast<int>(key.text.size()), &rc, format);
    GdiFlush();
  }
  std::vector<uint8_t> coverage(static_cast<size_t>(w) * h);
  const uint32_t* m = static_cast<const uint32_t*>(maskBits);
  for (size_t i = 0; i < coverage.size(); ++i) {
    uint32_t px = m[i];
    coverage[i] = static_cast<uint8_t>(((px & 0xFF) + ((px >> 8) & 0xFF) + ((px >> 16) & 0xFF)) / 3);
  }
  ++Work().textMasks;
  return &c.masks.emplace(key, std::move(coverage)).first->second;
}

}  // namespace

std::wstring FontFace(const std::wstring& name) {
  if (name.empty() || name == L"system") {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool vista = GetVersionExW(&info) && info.dwMajorVersion >= 6;
#pragma GCC diagnostic pop
    return vista ? L"\x5FAE\x8F6F\x96C5\x9ED1" : L"\x65B0\x5B8B\x4F53";  // 微软雅黑 / 新宋体
  }
  return name;
}

void ReleaseRenderCaches() { ClearCaches(RawCaches()); }

RenderWork RenderWorkForTesting() { return Work(); }

bool ImageExists(const std::string& path) { return SkinArchive::Instance().Contains(path); }

SIZE ImageSize(const ImageRef& ref) {
  if (ref.file.empty()) return SIZE{0, 0};
  const CachedImage& img = LoadSkinImage(ref.file);
  if (!img.bitmap) return SIZE{0, 0};
  int w = static_cast<int>(img.bitmap->GetWidth());
  int h = static_cast<int>(img.bitmap->GetHeight());
  if (img.doubled) return SIZE{MulDiv(w, DpiPercent(), 200), MulDiv(h, DpiPercent(), 200)};
  return SIZE{Scale(w), Scale(h)};
}

SIZE MeasureText(const std::wstring& text, const std::wstring& fontId, int maxWidth) {
  if (text.empty()) return SIZE{0, 0};
  RenderCaches& c = Caches();
  MeasureKey key{fontId, text, maxWidth > 0 ? maxWidth : 0};
  auto it = c.sizes.find(key);
  if (it != c.sizes.end()) return it->second;
  if (c.sizes.size() >= kMaxTextEntries) c.sizes.clear();
  TextDc dc(GetFont(fontId));
  RECT rc{0, 0, maxWidth > 0 ? maxWidth : 100000, 0};
  UINT format = DrawTextFormat(kAlignLeft, text);
  format &= ~static_cast<UINT>(DT_END_ELLIPSIS);
  ::DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &rc, format | DT_CALCRECT);
  SIZE size{rc.right - rc.left, rc.bottom - rc.top};
  c.sizes.emplace(std::move(key), size);
  return size;
}

RECT TextArea(const std::wstring& text, const RECT& box, const std::wstring& fontId, unsigned align) {
  RECT area = box;
  // A box lower than one line of text still shows the whole line, centred on the box when asked.
  SIZE one = MeasureText(text, fontId, area.right - area.left);
  int boxH = area.bottom - area.top;
  if (one.cy > boxH) {
    if (align & kAlignVCenter) area.top -= (one.cy - boxH) / 2;
    area.bottom = area.top + one.cy;
  }
  return area;
}

RECT ImageArea(const ImageRef& ref, const RECT& rc) {
  if (!ref.hasDest) return rc;
  return RECT{rc.left + Scale(ref.dest[0]), rc.top + Scale(ref.dest[1]), rc.left + Scale(ref.dest[2]),
              rc.top + Scale(ref.dest[3])};
}

Canvas::Canvas(uint32_t* bits, int width, int height)
    : bits_(bits), width_(width), height_(height), clip_{0, 0, width, height} {}

void Canvas::SetClip(const RECT& clip) { clip_ = Intersection(clip, RECT{0, 0, width_, height_}); }

void Canvas::Clear() {
  if (IsEmpty(clip_)) return;
  for (int y = clip_.top; y < clip_.bottom; ++y) {
    memset(bits_ + static_cast<size_t>(y) * width_ + clip_.left, 0,
           static_cast<size_t>(clip_.right - clip_.left) * 4);
  }
}

void Canvas::FillRect(const RECT& rc, uint32_t argb, SIZE round) {
  if ((argb >> 24) == 0 || IsEmpty(rc)) return;
  RECT visible = Intersection(rc, clip_);
  if (IsEmpty(visible)) return;
  if (round.cx <= 0 || round.cy <= 0) {
    const uint32_t p = Premultiply(argb);
    for (int y = visible.top; y < visible.bottom; ++y) {
      uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
      for (int x = visible.left; x < visible.right; ++x) row[x] = (p >> 24) == 255 ? p : Over(p, row[x]);
    }
    return;
  }
  const Drawn& shape =
      RoundedFill(FillKey{argb, static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top),
                          Scale(round.cx) * 2, Scale(round.cy) * 2});
  Composite(bits_, width_, clip_, shape, rc.left, rc.top);
}

void Canvas::DrawBorder(const RECT& rc, const int widths[4], uint32_t argb) {
  FillRect(RECT{rc.left, rc.top, rc.left + widths[0], rc.bottom}, argb);
  FillRect(RECT{rc.left, rc.top, rc.right, rc.top + widths[1]}, argb);
  FillRect(RECT{rc.right - widths[2], rc.top, rc.right, rc.bottom}, argb);
  FillRect(RECT{rc.left, rc.bottom - widths[3], rc.right, rc.bottom}, argb);
}

void Canvas::DrawImagePart(const ImageRef& ref, const RECT& rc, double fraction) {
  if (ref.file.empty() || fraction <= 0) return;
  if (fraction > 1) fraction = 1;
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int drawW = static_cast<int>(w * fraction + 0.5);
  if (drawW <= 0 || h <= 0) return;
  if (IsEmpty(Intersection(RECT{rc.left, rc.top, rc.left + drawW, rc.bottom}, clip_))) return;
  const CachedImage& img = LoadSkinImage(ref.file);
  if (!img.bitmap) return;
  int srcW = static_cast<int>(img.bitmap->GetWidth());
  int srcH = static_cast<int>(img.bitmap->GetHeight());
  int partW = static_cast<int>(srcW * (static_cast<double>(drawW) / w) + 0.5);
  if (partW <= 0) return;
  if (const Drawn* d = DrawnPart(ref.file, img, PartKey{ref.file, 0, 0, partW, srcH, drawW, h})) {
    Composite(bits_, width_, clip_, *d, rc.left, rc.top);
  }
}

void Canvas::DrawImage(const ImageRef& ref, const RECT& rc, bool skipCenter) {
  if (ref.file.empty()) return;
  RECT dst = ImageArea(ref, rc);
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  if (dw <= 0 || dh <= 0 || IsEmpty(Intersection(dst, clip_))) return;
  const CachedImage& img = LoadSkinImage(ref.file);
  if (!img.bitmap) return;
  int sw = static_cast<int>(img.bitmap->GetWidth()), sh = static_cast<int>(img.bitmap->GetHeight());

  auto part = [&](int dx, int dy, int dwp, int dhp, int sx, int sy, int swp, int shp) {
    if (dwp <= 0 || dhp <= 0 || swp <= 0 || shp <= 0) return;
    if (IsEmpty(Intersection(RECT{dx, dy, dx + dwp, dy + dhp}, clip_))) return;
    if (const Drawn* d = DrawnPart(ref.file, img, PartKey{ref.file, sx, sy, swp, shp, dwp, dhp})) {
      Composite(bits_, width_, clip_, *d, dx, dy);
    }
  };
  if (!ref.hasCorner) {
    part(dst.left, dst.top, dw, dh, 0, 0, sw, sh);
    return;
  }
  // Source corners are in 1x pixels; a 2x image has them doubled. Destination corners follow the scale.
  int k = img.doubled ? 2 : 1;
  int sl = ref.corner[0] * k, st = ref.corner[1] * k, sr = ref.corner[2] * k, sb = ref.corner[3] * k;
  int dl = Scale(ref.corner[0]), dt = Scale(ref.corner[1]), dr = Scale(ref.corner[2]),
      db = Scale(ref.corner[3]);
  if (sl + sr >= sw || st + sb >= sh || dl + dr > dw || dt + db > dh) {
    part(dst.left, dst.top, dw, dh, 0, 0, sw, sh);
    return;
  }
  int xs[3] = {dst.left, dst.left + dl, dst.right - dr}, ws[3] = {dl, dw - dl - dr, dr};
  int ys[3] = {dst.top, dst.top + dt, dst.bottom - db}, hs[3] = {dt, dh - dt - db, db};
  int sxs[3] = {0, sl, sw - sr}, sws[3] = {sl, sw - sl - sr, sr};
  int sys[3] = {0, st, sh - sb}, shs[3] = {st, sh - st - sb, sb};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (skipCenter && r == 1 && c == 1) continue;
      part(xs[c], ys[r], ws[c], hs[r], sxs[c], sys[r], sws[c], shs[r]);
    }
  }
}

void Canvas::DrawString(const std::wstring& text, const RECT& box, const std::wstring& fontId, uint32_t argb,
                        unsigned align) {
  if (text.empty() || (argb >> 24) == 0) return;
  RECT area = TextArea(text, box, fontId, align);
  int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;
  RECT visible = Intersection(area, clip_);
  if (IsEmpty(visible)) return;
  const std::vector<uint8_t>* mask = TextMask(TextKey{fontId, text, w, h, align});
  if (mask == nullptr) return;

  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, gr = (argb >> 8) & 0xFF, b = argb & 0xFF;
  for (int y = visible.top; y < visible.bottom; ++y) {
    const uint8_t* m = mask->data() + static_cast<size_t>(y - area.top) * w;
    uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
    for (int x = visible.left; x < visible.right; ++x) {
      uint32_t cov = m[x - area.left];
      if (cov == 0) continue;
      uint32_t sa = a * cov / 255;
      if (sa == 0) continue;
      uint32_t src = (sa << 24) | ((r * sa / 255) << 16) | ((gr * sa / 255) << 8) | (b * sa / 255);
      row[x] = Over(src, row[x]);
    }
  }
}

}  // namespace ui
