#include "ui/kit/image_ref.h"

#include "ui/kit/skin_archive.h"
#include "ui/kit/theme.h"
#include "util/utf8.h"

namespace ui {
namespace {

// Splits "file='x' corner='1,2,3,4'" into its pairs; false when the text is not of that form.
bool NextPair(const std::wstring& text, size_t* pos, std::wstring* key, std::wstring* value) {
  size_t i = *pos;
  while (i < text.size() && text[i] == L' ') ++i;
  if (i >= text.size()) return false;
  size_t eq = text.find(L'=', i);
  if (eq == std::wstring::npos || eq + 1 >= text.size()) return false;
  wchar_t quote = text[eq + 1];
  if (quote != L'\'' && quote != L'"') return false;
  size_t close = text.find(quote, eq + 2);
  if (close == std::wstring::npos) return false;
  *key = text.substr(i, eq - i);
  *value = text.substr(eq + 2, close - eq - 2);
  *pos = close + 1;
  return true;
}

}  // namespace

bool ParseImageRef(const std::wstring& text, const std::string& skinFolder, ImageRef* out) {
  *out = ImageRef();
  std::wstring file;
  if (text.find(L'=') == std::wstring::npos) {
    file = text;
  } else {
    size_t pos = 0;
    std::wstring key, value;
    while (NextPair(text, &pos, &key, &value)) {
      if (key == L"file") file = value;
      else if (key == L"corner") out->hasCorner = ParseIntList(value, out->corner, 4);
      else if (key == L"dest") out->hasDest = ParseIntList(value, out->dest, 4);
    }
  }
  size_t b = 0, e = file.size();
  while (b < e && file[b] == L' ') ++b;
  while (e > b && file[e - 1] == L' ') --e;
  file = file.substr(b, e - b);
  if (file.empty()) return false;
  // Entry names are looked up as the archive stores them, in UTF-8.
  out->file = NormalizeSkinPath(skinFolder + "/" + Utf16ToUtf8(file));
  return true;
}

std::string DoubleSizePath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "2x/" + path;
  return path.substr(0, slash + 1) + "2x/" + path.substr(slash + 1);
}

}  // namespace ui
