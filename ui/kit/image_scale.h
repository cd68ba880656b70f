// Bilinear scaling of premultiplied 32-bit pixels: how the kit brings a skin image part to the size it
// is drawn at (a 1x image above 100 %, a 2x image at 150 %, the stretched middle of a nine-slice).
// The arithmetic is the one the skin's pixels were drawn and checked with when GDI+ scaled them under
// Wine (bilinear, half-pixel offset): the same pixels, within one step per channel, at a fraction of
// the time (the 1200 x 836 background at 200 % took GDI+ about 0.4 s).
#pragma once

#include <cstdint>

namespace ui {

// An image's pixels: premultiplied ARGB (0xAARRGGBB), rows top-down, `stride` pixels apart.
struct PixelImage {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// A rectangle of an image's pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Scales the part `from` of the image to width x height pixels into out (width * height pixels,
// premultiplied, rows of `width`).
// Destination pixel (x, y) samples the source at (from.x + x * from.width / width, from.y + y *
// from.height / height): the pixel there and its right, lower and lower-right neighbours, weighted
// by the fractions in steps of 1/255. Neighbours come from the whole image, so a part's last column
// and row blend with the pixels next to the part; past the image's edge its last pixel repeats.
// Colours mix in proportion to their alpha (a transparent pixel lends none of its colour), first
// along each row, then between the rows, each step truncated to 8 bits.
// False, with out untouched, when a size is not positive or the part is not inside the image.
bool ScaleBilinear(const PixelImage& image, const PixelRect& from, int width, int height, uint32_t* out);

}  // namespace ui
