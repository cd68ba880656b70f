// Image strings of the layouts: a bare relative path ("./bk.png", "..\public\a.png") or blank
// separated key='value' pairs: file (the path), corner l,t,r,b (borders kept, the middle stretched)
// and dest l,t,r,b (the rectangle inside the control the image is drawn into).
#pragma once

#include <string>

namespace ui {

struct ImageRef {
  std::string file;  // archive path, resolved against the window's skin folder; empty: no image
  int corner[4] = {0, 0, 0, 0};
  bool hasCorner = false;
  int dest[4] = {0, 0, 0, 0};
  bool hasDest = false;
};

// Parses an image string; a relative path starts in skinFolder ("resources/themes/default/SetupWnd/"),
// and ".." leads up from there. False for a string with no file.
bool ParseImageRef(const std::wstring& text, const std::string& skinFolder, ImageRef* out);

// The archive path of an image's double-size variant: "a/b/logo.png" -> "a/b/2x/logo.png".
std::string DoubleSizePath(const std::string& path);

}  // namespace ui
