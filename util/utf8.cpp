#include "util/utf8.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kWide16 = sizeof(wchar_t) == 2;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char32_t Unit(wchar_t c) { return static_cast<uint32_t>(c) & (kWide16 ? 0xFFFF : 0xFFFFFFFF); }

}  // namespace

bool DecodeUtf8Step(const unsigned char* bytes, size_t count, char32_t* codePoint, size_t* length) {
  if (count == 0) return false;
  const unsigned char b = bytes[0];
  const int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
  if (extra < 0 || static_cast<size_t>(extra) > count - 1) return false;
  char32_t value = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return false;
    value = (value << 6) | (bytes[k] & 0x3F);
  }
  static const char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  if (value < kShortest[extra] || value > 0x10FFFF || IsSurrogate(value)) return false;
  *codePoint = value;
  *length = static_cast<size_t>(extra) + 1;
  return true;
}

bool DecodeWideStep(const wchar_t* text, size_t count, char32_t* codePoint, size_t* length) {
  if (count == 0) return false;
  const char32_t c = Unit(text[0]);
  // A pair of surrogates is one code point also where wchar_t is wider: texts built from UTF-16
  // units (the tests and fuzz targets outside Windows) read as they would on Windows.
  if (IsHighSurrogate(c) && count > 1 && IsLowSurrogate(Unit(text[1]))) {
    *codePoint = 0x10000 + ((c - 0xD800) << 10) + (Unit(text[1]) - 0xDC00);
    *length = 2;
    return true;
  }
  if (IsSurrogate(c) || c > 0x10FFFF) return false;
  *codePoint = c;
  *length = 1;
  return true;
}

void AppendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendWide(std::wstring* out, char32_t cp) {
  if (kWide16 && cp >= 0x10000) {
    cp -= 0x10000;
    *out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    *out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    *out += static_cast<wchar_t>(cp);
  }
}

bool Utf8ToUtf16Strict(const char* bytes, size_t count, std::wstring* out) {
  out->clear();
  out->reserve(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count;) {
    char32_t cp = 0;
    size_t length = 0;
    if (!DecodeUtf8Step(p + i, count - i, &cp, &length)) return false;
    AppendWide(out, cp);
    i += length;
  }
  return true;
}

bool Utf16ToUtf8Strict(const std::wstring& text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!DecodeWideStep(text.data() + i, text.size() - i, &cp, &length)) return false;
    AppendUtf8(out, cp);
    i += length;
  }
  return true;
}

bool IsWellFormedUtf16(const std::wstring& text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!DecodeWideStep(text.data() + i, text.size() - i, &cp, &length)) return false;
    i += length;
  }
  return true;
}

std::string Utf16ToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!DecodeWideStep(text.data() + i, text.size() - i, &cp, &length)) {
      cp = kReplacement;
      length = 1;
    }
    AppendUtf8(&out, cp);
    i += length;
  }
  return out;
}

std::wstring Utf8ToUtf16(const char* bytes, size_t count) {
  std::wstring out;
  out.reserve(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count;) {
    char32_t cp = 0;
    size_t length = 0;
    if (!DecodeUtf8Step(p + i, count - i, &cp, &length)) {
      cp = kReplacement;
      length = 1;
    }
    AppendWide(&out, cp);
    i += length;
  }
  return out;
}

std::wstring Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }
