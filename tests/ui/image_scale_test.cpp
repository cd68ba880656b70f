// The kit's bilinear scaling of premultiplied pixels: where each destination pixel samples, which
// neighbours it blends with, and how colours and alpha mix (checked against GDI+ on the skin's own
// images by image_scale_gdiplus_test.cpp).
#include "ui/kit/image_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kA = 0xFF0064C8u;  // opaque (0, 100, 200)
constexpr uint32_t kB = 0xFFFF0064u;  // opaque (255, 0, 100)
constexpr uint32_t kC = 0xFF102030u;
// kA and kB mixed half and half (weight 128/255), each channel truncated.
constexpr uint32_t kHalfAB = 0xFF803195u;
constexpr uint32_t kHalfBC = 0xFF871049u;

struct Size {
  int width, height;
};

struct Case {
  const char* what;
  std::vector<uint32_t> image;
  Size imageSize;
  ui::PixelRect part;
  Size out;
  std::vector<uint32_t> expected;
};

std::vector<uint32_t> Scaled(const Case& c) {
  std::vector<uint32_t> out(static_cast<size_t>(c.out.width) * c.out.height, 0xDEADBEEFu);
  const ui::PixelImage image{c.image.data(), c.imageSize.width, c.imageSize.height, c.imageSize.width};
  EXPECT_TRUE(ui::ScaleBilinear(image, c.part, c.out.width, c.out.height, out.data()));
  return out;
}

TEST(ScaleBilinear, SamplesFromEachPixelsTopLeftCornerAndRepeatsTheImagesLastPixel) {
  const Case cases[] = {
      // The pixel, half-way to the next, the next, then the edge repeats.
      {"a row doubled", {kA, kB}, {2, 1}, {0, 0, 2, 1}, {4, 1}, {kA, kHalfAB, kB, kB}},
      {"a column doubled", {kA, kB}, {1, 2}, {0, 0, 1, 2}, {1, 4}, {kA, kHalfAB, kB, kB}},
      {"three to two: 0 and 1.5", {kA, kB, kC}, {3, 1}, {0, 0, 3, 1}, {2, 1}, {kA, kHalfBC}},
      // 4 -> 3 samples 0, 4/3 and 8/3: weights 85 and 170 (of 255) on the right-hand neighbour.
      {"four grey levels to three",
       {0xFF000000u, 0xFF333333u, 0xFF666666u, 0xFF999999u},
       {4, 1},
       {0, 0, 4, 1},
       {3, 1},
       {0xFF000000u, 0xFF444444u, 0xFF888888u}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scaled(c), c.expected) << c.what;
}

TEST(ScaleBilinear, APartsLastColumnAndRowBlendWithThePixelsBeyondIt) {
  const Case cases[] = {
      {"the column right of it", {kA, kB, kC}, {3, 1}, {0, 0, 2, 1}, {4, 1}, {kA, kHalfAB, kB, kHalfBC}},
      {"the row below the part", {kC, kA, kB}, {1, 3}, {0, 1, 1, 1}, {1, 2}, {kA, kHalfAB}},
      {"a part at the image's edge", {kC, kA, kB}, {3, 1}, {1, 0, 2, 1}, {4, 1}, {kA, kHalfAB, kB, kB}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scaled(c), c.expected) << c.what;
}

TEST(ScaleBilinear, ColoursMixInProportionToTheirAlpha) {
  constexpr uint32_t kRed = 0xFFFF0000u, kBlack = 0xFF000000u, kHalfWhite = 0x80808080u;
  constexpr uint32_t kWhiteAndBlack = 0xBF3F3F3Fu;
  const Case cases[] = {
      // Red beside transparent black mixes to red at about half alpha (premultiplied 7F of 7F), not
      // to a darker red.
      {"a transparent neighbour", {kRed, 0u}, {2, 1}, {0, 0, 2, 1}, {4, 1}, {kRed, 0x7F7F0000u, 0u, 0u}},
      // Half-transparent white beside opaque black: the alpha mixes to BF, of which white, weighted
      // by its alpha, has a third: premultiplied 3F (kWhiteAndBlack).
      {"translucent, opaque",
       {kHalfWhite, kBlack},
       {2, 1},
       {0, 0, 2, 1},
       {4, 1},
       {kHalfWhite, kWhiteAndBlack, kBlack, kBlack}},
      {"two transparent pixels", {0u, 0u}, {2, 1}, {0, 0, 2, 1}, {3, 1}, {0u, 0u, 0u}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scaled(c), c.expected) << c.what;
}

TEST(ScaleBilinear, RefusesPartsOutsideTheImageAndEmptySizes) {
  const std::vector<uint32_t> pixels(4 * 3, kA);
  const ui::PixelImage image{pixels.data(), 4, 3, 4};
  struct {
    const char* what;
    ui::PixelRect part;
    int width, height;
  } cases[] = {
      {"part past the right edge", {2, 0, 3, 3}, 4, 4}, {"part past the bottom", {0, 1, 4, 3}, 4, 4},
      {"part left of the image", {-1, 0, 2, 2}, 4, 4},  {"empty part", {0, 0, 0, 3}, 4, 4},
      {"no destination width", {0, 0, 4, 3}, 0, 4},     {"negative destination height", {0, 0, 4, 3}, 4, -1},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> out(16, 0x12345678u);
    EXPECT_FALSE(ui::ScaleBilinear(image, c.part, c.width, c.height, out.data())) << c.what;
    EXPECT_EQ(out, std::vector<uint32_t>(16, 0x12345678u)) << c.what << ": out was written";
  }
}

}  // namespace
