#include "ui/kit/image_scale.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ui {
namespace {

// Where one destination column (or row) samples: a source index, its neighbour (the same index at
// the image's edge) and the neighbour's weight in 1/255.
struct Tap {
  int near;
  int far;
  uint32_t weight;
};

// size destination pixels over count source pixels from start, in an image extent pixels long.
std::vector<Tap> Taps(int start, int count, int size, int extent) {
  std::vector<Tap> taps(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) {
    const int64_t scaled = static_cast<int64_t>(i) * count;
    const int64_t rest = scaled % size;
    Tap& t = taps[static_cast<size_t>(i)];
    t.near = start + static_cast<int>(scaled / size);
    t.far = std::min(t.near + 1, extent - 1);
    // rest / size in 255ths, rounded half up.
    t.weight = static_cast<uint32_t>((rest * 510 + size) / (2 * static_cast<int64_t>(size)));
  }
  return taps;
}

// Premultiplied -> straight colour, truncated; a colour above its alpha stays at 255.
uint32_t Straight(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    out |= std::min(((p >> shift) & 0xFF) * 255 / a, 255u) << shift;
  }
  return out;
}

// Straight -> premultiplied colour, rounded.
uint32_t Premultiplied(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) out |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
  return out;
}

// Two straight colours, q with the weight w/255, each in proportion to its alpha; a mix whose
// alpha comes below one step is transparent.
uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
  if (w == 0) return p;
  const uint32_t pa = p >> 24, qa = q >> 24;
  uint32_t out = 0;
  if ((pa & qa) == 255) {
    for (int shift = 0; shift < 24; shift += 8) {
      out |= ((((p >> shift) & 0xFF) * (255 - w) + ((q >> shift) & 0xFF) * w) / 255) << shift;
    }
    return out | 0xFF000000u;
  }
  const uint32_t pw = pa * (255 - w), qw = qa * w, sum = pw + qw;
  if (sum < 255) return 0;
  out = (sum / 255) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    out |= ((((p >> shift) & 0xFF) * pw + ((q >> shift) & 0xFF) * qw) / sum) << shift;
  }
  return out;
}

}  // namespace

bool ScaleBilinear(const PixelImage& image, const PixelRect& from, int width, int height, uint32_t* out) {
  if (image.pixels == nullptr || out == nullptr || width <= 0 || height <= 0 || from.width <= 0 ||
      from.height <= 0 || image.stride < image.width || from.x < 0 || from.y < 0 ||
      from.x > image.width - from.width || from.y > image.height - from.height) {
    return false;
  }
  const std::vector<Tap> cols = Taps(from.x, from.width, width, image.width);
  const std::vector<Tap> rows = Taps(from.y, from.height, height, image.height);
  // The source columns and rows the part reads: its own and the ones right of and below it.
  const int left = from.x, right = std::min(from.x + from.width, image.width - 1);
  const int top = from.y, bottom = std::min(from.y + from.height, image.height - 1);
  const size_t w = static_cast<size_t>(width);

  // Each source row the part reads, mixed along the row to the destination's width once (made on
  // first use: a part scaled down skips rows).
  std::vector<uint32_t> mixedRows(static_cast<size_t>(bottom - top + 1) * w);
  std::vector<bool> made(static_cast<size_t>(bottom - top + 1), false);
  std::vector<uint32_t> straight(static_cast<size_t>(right - left + 1));
  auto mixedRow = [&](int y) -> const uint32_t* {
    const size_t index = static_cast<size_t>(y - top);
    uint32_t* mixed = &mixedRows[index * w];
    if (made[index]) return mixed;
    made[index] = true;
    const uint32_t* src = image.pixels + static_cast<size_t>(y) * image.stride;
    for (int x = left; x <= right; ++x) straight[static_cast<size_t>(x - left)] = Straight(src[x]);
    for (size_t x = 0; x < w; ++x) {
      const Tap& c = cols[x];
      mixed[x] = Mix(straight[static_cast<size_t>(c.near - left)],
                     straight[static_cast<size_t>(c.far - left)], c.weight);
    }
    return mixed;
  };

  for (int y = 0; y < height; ++y) {
    const Tap& r = rows[static_cast<size_t>(y)];
    const uint32_t* upper = mixedRow(r.near);
    const uint32_t* lower = mixedRow(r.far);
    uint32_t* dst = out + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) dst[x] = Premultiplied(Mix(upper[x], lower[x], r.weight));
  }
  return true;
}

}  // namespace ui
