// The kit's scaling of skin image parts against GDI+'s bilinear scaling under Wine, the way the kit
// drew them before (InterpolationModeBilinear, PixelOffsetModeHalf, WrapModeTileFlipXY, into a
// premultiplied bitmap): the parts the windows draw at 100, 150 and 200 %, from the shipped skin's
// own images, agree within one step per channel.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/image_scale.h"
#include "ui/kit/skin_archive.h"

namespace {

const std::string kTheme = "resources/themes/default/";

// An image decoded by GDI+ and drawn into premultiplied pixels, as the kit decodes it.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Decoded Decode(const std::vector<uint8_t>& png) {
  Decoded out;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, png.size());
  if (mem == nullptr) return out;
  memcpy(GlobalLock(mem), png.data(), png.size());
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
    GlobalFree(mem);
    return out;
  }
  {
    Gdiplus::Bitmap decoded(stream);
    if (decoded.GetLastStatus() == Gdiplus::Ok) {
      out.width = static_cast<int>(decoded.GetWidth());
      out.height = static_cast<int>(decoded.GetHeight());
      out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
      Gdiplus::Bitmap copy(out.width, out.height, out.width * 4, PixelFormat32bppPARGB,
                           reinterpret_cast<BYTE*>(out.pixels.data()));
      Gdiplus::Graphics g(&copy);
      g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
      g.DrawImage(&decoded, 0, 0, out.width, out.height);
    }
  }
  stream->Release();
  return out;
}

// GDI+'s scaling of a part, as the kit did it.
std::vector<uint32_t> ScaledByGdiplus(Decoded& image, const ui::PixelRect& part, int width, int height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  Gdiplus::Bitmap source(image.width, image.height, image.width * 4, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(image.pixels.data()));
  Gdiplus::Bitmap target(width, height, width * 4, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(out.data()));
  Gdiplus::Graphics g(&target);
  g.SetInterpolationMode(Gdiplus::InterpolationModeBilinear);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attrs;
  attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  EXPECT_EQ(g.DrawImage(&source, Gdiplus::Rect(0, 0, width, height), part.x, part.y, part.width, part.height,
                        Gdiplus::UnitPixel, &attrs),
            Gdiplus::Ok);
  return out;
}

int LargestChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    largest = std::max(largest, std::abs(d));
  }
  return largest;
}

struct Part {
  ui::PixelRect from;
  int width, height;
};

int Scale(int pixels, int percent) { return MulDiv(pixels, percent, 100); }

// The parts the kit draws an image at w x h (96-DPI pixels) in: the whole image, or with corners
// (l, t, r, b; kept unscaled, in 1x pixels) its nine slices.
std::vector<Part> PartsOf(const Decoded& image, const int* corner, int w, int h, int percent) {
  const int dw = Scale(w, percent), dh = Scale(h, percent);
  if (corner == nullptr) return {Part{{0, 0, image.width, image.height}, dw, dh}};
  const int sl = corner[0], st = corner[1], sr = corner[2], sb = corner[3];
  const int dl = Scale(sl, percent), dt = Scale(st, percent), dr = Scale(sr, percent),
            db = Scale(sb, percent);
  const int sxs[3] = {0, sl, image.width - sr}, sws[3] = {sl, image.width - sl - sr, sr};
  const int sys[3] = {0, st, image.height - sb}, shs[3] = {st, image.height - st - sb, sb};
  const int dws[3] = {dl, dw - dl - dr, dr}, dhs[3] = {dt, dh - dt - db, db};
  std::vector<Part> parts;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) parts.push_back(Part{{sxs[c], sys[r], sws[c], shs[r]}, dws[c], dhs[r]});
  }
  return parts;
}

class ImageScaleAgainstGdiplus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    std::ifstream in(ONDREL_SKIN_ZIP_PATH, std::ios::binary);
    bytes_ = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(zip_.Open(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), ""));
  }
  static void TearDownTestSuite() {
    zip_.Close();
    Gdiplus::GdiplusShutdown(token_);
  }

  static Decoded Image(const std::string& path) {
    std::vector<uint8_t> png;
    EXPECT_TRUE(zip_.Read(path, &png)) << path;
    Decoded d = Decode(png);
    EXPECT_GT(d.width, 0) << path << " does not decode";
    return d;
  }

  // Every part scaled both ways. Each channel of each pixel within 1, but for one fault of Wine's
  // GDI+: for some ratios it leaves the first row (column) of a part that does not start at the
  // image's top (left) edge empty. Such a line is counted and left out.
  void ExpectSameAsGdiplus(const std::string& path, Decoded& image, const std::vector<Part>& parts) {
    for (const Part& p : parts) {
      if (p.width <= 0 || p.height <= 0) continue;
      if (p.width == p.from.width && p.height == p.from.height) continue;  // copied, not scaled
      SCOPED_TRACE(path + " part " + std::to_string(p.from.x) + "," + std::to_string(p.from.y) + " " +
                   std::to_string(p.from.width) + "x" + std::to_string(p.from.height) + " -> " +
                   std::to_string(p.width) + "x" + std::to_string(p.height));
      std::vector<uint32_t> ours(static_cast<size_t>(p.width) * p.height, 0);
      const ui::PixelImage source{image.pixels.data(), image.width, image.height, image.width};
      ASSERT_TRUE(ui::ScaleBilinear(source, p.from, p.width, p.height, ours.data()));
      const std::vector<uint32_t> theirs = ScaledByGdiplus(image, p.from, p.width, p.height);
      auto at = [&](int x, int y) { return theirs[static_cast<size_t>(y) * p.width + x]; };
      bool firstRowDropped = p.from.y > 0, firstColumnDropped = p.from.x > 0;
      for (int x = 0; x < p.width; ++x) firstRowDropped = firstRowDropped && at(x, 0) == 0;
      for (int y = 0; y < p.height; ++y) firstColumnDropped = firstColumnDropped && at(0, y) == 0;
      droppedLines_ += firstRowDropped + firstColumnDropped;
      int worst = 0;
      for (int y = firstRowDropped ? 1 : 0; y < p.height; ++y) {
        for (int x = firstColumnDropped ? 1 : 0; x < p.width; ++x) {
          worst =
              std::max(worst, LargestChannelDifference(ours[static_cast<size_t>(y) * p.width + x], at(x, y)));
        }
      }
      EXPECT_LE(worst, 1);
      ++compared_;
    }
  }

  static ULONG_PTR token_;
  static std::string bytes_;
  static ui::SkinArchive zip_;
  int compared_ = 0;
  int droppedLines_ = 0;
};

ULONG_PTR ImageScaleAgainstGdiplus::token_ = 0;
std::string ImageScaleAgainstGdiplus::bytes_;
ui::SkinArchive ImageScaleAgainstGdiplus::zip_;

TEST_F(ImageScaleAgainstGdiplus, ImagesWithoutADoubleSizeVariantAtEveryScale) {
  const int shadow[4] = {5, 3, 5, 7}, tips[4] = {6, 6, 6, 6};
  struct Use {
    const char* image;
    const int* corner;
    int w, h;  // as drawn, 96-DPI pixels
  } uses[] = {
      {"SetupWnd/bk.png", nullptr, 600, 418},
      {"shadow/bk_shadow.png", shadow, 610, 428},  // the setup window with its shadow
      {"shadow/bk_shadow.png", shadow, 390, 170},  // the message box
      {"SetupWnd/tips.png", tips, 100, 20},
      {"SetupWnd/tips.png", tips, 137, 20},
      {"SetupWnd/tips.png", tips, 211, 20},
      {"public/progress/progress_green_bg.png", nullptr, 508, 6},
  };
  for (int percent : {100, 150, 200}) {
    SCOPED_TRACE(percent);
    for (const Use& u : uses) {
      Decoded image = Image(kTheme + u.image);
      ExpectSameAsGdiplus(u.image, image, PartsOf(image, u.corner, u.w, u.h, percent));
    }
    // The progress fill: the image's left share as wide as the value (42 %) leaves of the bar.
    Decoded fill = Image(kTheme + "public/progress/progress_green_fg.png");
    const int bar = Scale(508, percent), drawn = static_cast<int>(bar * 0.42 + 0.5);
    const int share = static_cast<int>(fill.width * (static_cast<double>(drawn) / bar) + 0.5);
    ExpectSameAsGdiplus("progress fill", fill, {Part{{0, 0, share, fill.height}, drawn, Scale(6, percent)}});
  }
  EXPECT_GT(compared_, 50);
  std::printf("%d parts compared; GDI+ left %d first lines empty\n", compared_, droppedLines_);
}

TEST_F(ImageScaleAgainstGdiplus, DoubleSizeImagesAt150Percent) {
  for (const std::string& name : zip_.EntryNames()) {
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    if (!png || name.find("/2x/") == std::string::npos) continue;
    Decoded image = Image(name);
    // Above 100 % a 2x image is drawn at percent / 200 of its size.
    const int w = MulDiv(image.width, 150, 200), h = MulDiv(image.height, 150, 200);
    ExpectSameAsGdiplus(name, image, {Part{{0, 0, image.width, image.height}, w, h}});
  }
  EXPECT_GT(compared_, 20);
}

}  // namespace
