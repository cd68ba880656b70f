// Drawing for the kit's controls: a premultiplied 32-bit canvas (the layered window's pixels),
// images from the skin archive (the "2x" variant above 100 % scale), fills, borders and text.
// Text is drawn with GDI into a coverage mask and blended in, so the alpha channel stays right and
// the system's font substitutions apply.
// What does not change at one scale is made once and kept: every image part at the size it is drawn
// (decoded, scaled and premultiplied), rounded fills, text masks and text sizes. Drawing composites
// those into the canvas, inside its clip rectangle, so a redraw of one control's area costs only
// that area.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/kit/image_ref.h"

namespace ui {

class Canvas {
 public:
  // bits: width x height pixels, top-down, premultiplied ARGB; owned by the caller. The clip is the
  // whole canvas.
  Canvas(uint32_t* bits, int width, int height);

  // Every drawing call below changes only pixels inside the clip (kept inside the canvas).
  void SetClip(const RECT& clip);
  const RECT& Clip() const { return clip_; }
  // Makes the clip transparent.
  void Clear();
  void FillRect(const RECT& rc, uint32_t argb, SIZE round = {0, 0});
  // Borders of the given widths (l,t,r,b) inside rc.
  void DrawBorder(const RECT& rc, const int widths[4], uint32_t argb);
  // An image into a control's rectangle: its dest rectangle when given (96-DPI pixels inside rc),
  // else the whole of rc; corners drawn unstretched.
  // skipCenter leaves a nine-slice image's middle out (the shadow's, which content covers).
  void DrawImage(const ImageRef& ref, const RECT& rc, bool skipCenter = false);
  // Draws the image's left `fraction` (0..1) horizontally into rc (the progress fill).
  void DrawImagePart(const ImageRef& ref, const RECT& rc, double fraction);
  void DrawString(const std::wstring& text, const RECT& box, const std::wstring& fontId, uint32_t argb,
                  unsigned align);

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t Pixel(int x, int y) const { return bits_[y * width_ + x]; }

 private:
  uint32_t* bits_;
  int width_;
  int height_;
  RECT clip_;
};

// The text's size in pixels with a font of global.xml at the current scale; maxWidth <= 0: no limit.
SIZE MeasureText(const std::wstring& text, const std::wstring& fontId, int maxWidth);
// The rectangle DrawString fills for this text in box: the box, grown to one line's height when it
// is lower than that.
RECT TextArea(const std::wstring& text, const RECT& box, const std::wstring& fontId, unsigned align);
// The rectangle DrawImage draws an image into inside a control's rectangle (its dest, else rc).
RECT ImageArea(const ImageRef& ref, const RECT& rc);
// An image's size in pixels as drawn (a 2x variant counts at its own size); {0,0} when missing.
SIZE ImageSize(const ImageRef& ref);
// Whether the archive holds the image (used for the 2x choice and by the skin checks).
bool ImageExists(const std::string& path);
// The face a font name of global.xml stands for ("system" -> the system's UI face).
std::wstring FontFace(const std::wstring& name);
// Frees the cached images, fonts, fills and texts (before GDI+ stops, or when the scale changes).
void ReleaseRenderCaches();

// Tests: how often the caches had to make something since the process started.
struct RenderWork {
  unsigned imagesDecoded = 0;  // PNG decodes
  unsigned partsMade = 0;      // image parts scaled (or copied) to the size they are drawn at
  unsigned fillsMade = 0;      // rounded fills rendered
  unsigned textMasks = 0;      // texts rendered into a coverage mask
};
RenderWork RenderWorkForTesting();

}  // namespace ui
