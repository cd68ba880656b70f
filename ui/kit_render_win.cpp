#include "ui/kit_render.h"

#include <objidl.h>
#include <gdiplus.h>

#include <map>
#include <memory>
#include <vector>

#include "ui/kit.h"
#include "ui/kit_controls.h"
#include "ui/kit_log.h"
#include "util/win_handles.h"

namespace ui {
namespace {

struct CachedImage {
  std::unique_ptr<Gdiplus::Bitmap> bitmap;  // null: not in the archive or not decodable
  bool doubled = false;                     // the "2x" variant
};

struct RenderCaches {
  int percent = 0;
  std::map<std::string, CachedImage> images;
  std::map<std::wstring, UniqueFont> fonts;
};

RenderCaches& RawCaches() {
  static RenderCaches caches;
  return caches;
}

void ClearCaches(RenderCaches& c) {
  c.images.clear();
  c.fonts.clear();
}

// The caches for the current scale: images and fonts of another scale are dropped first.
RenderCaches& Caches() {
  RenderCaches& c = RawCaches();
  if (c.percent != DpiPercent()) {
    ClearCaches(c);
    c.percent = DpiPercent();
  }
  return c;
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
  if (FAILED(CreateStreamOnHGlobal(mem.get(), TRUE, stream.put()))) return nullptr;
  mem.release();  // the stream frees it
  std::unique_ptr<Gdiplus::Bitmap> result;
  {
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

Gdiplus::Color ToColor(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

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
  return (c.fonts[id] = std::move(font)).get();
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
  TextDc dc(GetFont(fontId));
  RECT rc{0, 0, maxWidth > 0 ? maxWidth : 100000, 0};
  UINT format = DrawTextFormat(kAlignLeft, text);
  format &= ~static_cast<UINT>(DT_END_ELLIPSIS);
  ::DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &rc, format | DT_CALCRECT);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

Canvas::Canvas(uint32_t* bits, int width, int height) : bits_(bits), width_(width), height_(height) {}

void Canvas::Clear() { memset(bits_, 0, static_cast<size_t>(width_) * height_ * 4); }

void Canvas::FillRect(const RECT& rc, uint32_t argb, SIZE round) {
  if ((argb >> 24) == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
  Gdiplus::Bitmap target(width_, height_, width_ * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(bits_));
  Gdiplus::Graphics g(&target);
  Gdiplus::SolidBrush brush(ToColor(argb));
  if (round.cx <= 0 || round.cy <= 0) {
    g.FillRectangle(&brush, static_cast<INT>(rc.left), static_cast<INT>(rc.top),
                    static_cast<INT>(rc.right - rc.left), static_cast<INT>(rc.bottom - rc.top));
    return;
  }
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::REAL x = static_cast<Gdiplus::REAL>(rc.left), y = static_cast<Gdiplus::REAL>(rc.top);
  Gdiplus::REAL w = static_cast<Gdiplus::REAL>(rc.right - rc.left), h = static_cast<Gdiplus::REAL>(rc.bottom - rc.top);
  Gdiplus::REAL dx = static_cast<Gdiplus::REAL>(Scale(round.cx) * 2), dy = static_cast<Gdiplus::REAL>(Scale(round.cy) * 2);
  if (dx > w) dx = w;
  if (dy > h) dy = h;
  Gdiplus::GraphicsPath path;
  path.AddArc(x, y, dx, dy, 180, 90);
  path.AddArc(x + w - dx, y, dx, dy, 270, 90);
  path.AddArc(x + w - dx, y + h - dy, dx, dy, 0, 90);
  path.AddArc(x, y + h - dy, dx, dy, 90, 90);
  path.CloseFigure();
  g.FillPath(&brush, &path);
}

void Canvas::DrawBorder(const RECT& rc, const int widths[4], uint32_t argb) {
  FillRect(RECT{rc.left, rc.top, rc.left + widths[0], rc.bottom}, argb);
  FillRect(RECT{rc.left, rc.top, rc.right, rc.top + widths[1]}, argb);
  FillRect(RECT{rc.right - widths[2], rc.top, rc.right, rc.bottom}, argb);
  FillRect(RECT{rc.left, rc.bottom - widths[3], rc.right, rc.bottom}, argb);
}

void Canvas::DrawImagePart(const ImageRef& ref, const RECT& rc, double fraction) {
  if (ref.file.empty() || fraction <= 0) return;
  const CachedImage& img = LoadSkinImage(ref.file);
  if (!img.bitmap) return;
  if (fraction > 1) fraction = 1;
  int w = rc.right - rc.left;
  int drawW = static_cast<int>(w * fraction + 0.5);
  if (drawW <= 0) return;
  int srcW = static_cast<int>(img.bitmap->GetWidth());
  int srcH = static_cast<int>(img.bitmap->GetHeight());
  Gdiplus::Bitmap target(width_, height_, width_ * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(bits_));
  Gdiplus::Graphics g(&target);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attrs;
  attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  Gdiplus::Rect dst(rc.left, rc.top, drawW, rc.bottom - rc.top);
  g.DrawImage(img.bitmap.get(), dst, 0, 0, static_cast<INT>(srcW * (static_cast<double>(drawW) / w) + 0.5),
              srcH, Gdiplus::UnitPixel, &attrs);
}

void Canvas::DrawImage(const ImageRef& ref, const RECT& rc, bool skipCenter) {
  if (ref.file.empty()) return;
  const CachedImage& img = LoadSkinImage(ref.file);
  if (!img.bitmap) return;
  RECT dst = rc;
  if (ref.hasDest) {
    dst = RECT{rc.left + Scale(ref.dest[0]), rc.top + Scale(ref.dest[1]), rc.left + Scale(ref.dest[2]),
               rc.top + Scale(ref.dest[3])};
  }
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  if (dw <= 0 || dh <= 0) return;
  int sw = static_cast<int>(img.bitmap->GetWidth()), sh = static_cast<int>(img.bitmap->GetHeight());

  Gdiplus::Bitmap target(width_, height_, width_ * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(bits_));
  Gdiplus::Graphics g(&target);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attrs;
  attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  auto part = [&](int dx, int dy, int dwp, int dhp, int sx, int sy, int swp, int shp) {
    if (dwp <= 0 || dhp <= 0 || swp <= 0 || shp <= 0) return;
    g.DrawImage(img.bitmap.get(), Gdiplus::Rect(dx, dy, dwp, dhp), sx, sy, swp, shp, Gdiplus::UnitPixel, &attrs);
  };
  if (!ref.hasCorner) {
    part(dst.left, dst.top, dw, dh, 0, 0, sw, sh);
    return;
  }
  // Source corners are in 1x pixels; a 2x image has them doubled. Destination corners follow the scale.
  int k = img.doubled ? 2 : 1;
  int sl = ref.corner[0] * k, st = ref.corner[1] * k, sr = ref.corner[2] * k, sb = ref.corner[3] * k;
  int dl = Scale(ref.corner[0]), dt = Scale(ref.corner[1]), dr = Scale(ref.corner[2]), db = Scale(ref.corner[3]);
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

void Canvas::BlendPixel(int x, int y, uint32_t src) {
  uint32_t& dst = bits_[y * width_ + x];
  uint32_t sa = src >> 24;
  if (sa == 0) return;
  uint32_t inv = 255 - sa;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    uint32_t v = s + (d * inv + 127) / 255;
    out |= (v > 255 ? 255 : v) << shift;
  }
  dst = out;
}

void Canvas::DrawString(const std::wstring& text, const RECT& box, const std::wstring& fontId, uint32_t argb,
                      unsigned align) {
  if (text.empty() || (argb >> 24) == 0) return;
  RECT area = box;
  // A box lower than one line of text still shows the whole line, centred on the box when asked.
  SIZE one = MeasureText(text, fontId, area.right - area.left);
  int boxH = area.bottom - area.top;
  if (one.cy > boxH) {
    if (align & kAlignVCenter) area.top -= (one.cy - boxH) / 2;
    area.bottom = area.top + one.cy;
  }
  int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;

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
    return;
  }
  {
    TextDc dc(GetFont(fontId));
    ScopedSelectObject target(dc.Get(), mask.get());
    memset(maskBits, 0, static_cast<size_t>(w) * h * 4);
    SetBkMode(dc.Get(), TRANSPARENT);
    SetTextColor(dc.Get(), RGB(255, 255, 255));
    RECT rc{0, 0, w, h};
    UINT format = DrawTextFormat(align, text);
    if (format & DT_SINGLELINE) {
      if (align & kAlignVCenter) format |= DT_VCENTER;
      else if (align & kAlignBottom) format |= DT_BOTTOM;
    } else if (align & (kAlignVCenter | kAlignBottom)) {
      SIZE all = MeasureText(text, fontId, w);
      int offset = h - all.cy;
      if (align & kAlignVCenter) offset /= 2;
      if (offset > 0) rc.top += offset;
    }
    ::DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &rc, format);
    GdiFlush();
  }
  uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, gr = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const uint32_t* m = static_cast<const uint32_t*>(maskBits);
  for (int y = 0; y < h; ++y) {
    int cy = area.top + y;
    if (cy < 0 || cy >= height_) continue;
    for (int x = 0; x < w; ++x) {
      int cx = area.left + x;
      if (cx < 0 || cx >= width_) continue;
      uint32_t px = m[y * w + x];
      uint32_t cov = ((px & 0xFF) + ((px >> 8) & 0xFF) + ((px >> 16) & 0xFF)) / 3;
      if (cov == 0) continue;
      uint32_t sa = a * cov / 255;
      uint32_t src = (sa << 24) | ((r * sa / 255) << 16) | ((gr * sa / 255) << 8) | (b * sa / 255);
      BlendPixel(cx, cy, src);
    }
  }
}

}  // namespace ui
