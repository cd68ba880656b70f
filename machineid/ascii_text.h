// Character classes and comparisons with ASCII rules on unsigned bytes, whatever the C locale says
// about bytes above 0x7F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "util/le_bytes.h"

namespace machineid {

inline bool AsciiIsSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool AsciiIsPrint(unsigned c) { return c >= 0x20 && c <= 0x7E; }
inline bool AsciiIsDigit(unsigned c) { return c >= '0' && c <= '9'; }
inline unsigned AsciiLower(unsigned c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// The value of a hexadecimal digit, or -1.
inline int AsciiHexValue(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

template <typename S>
bool AsciiEqualsIgnoreCase(const S& a, const S& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(static_cast<std::make_unsigned_t<typename S::value_type>>(a[i])) !=
        AsciiLower(static_cast<std::make_unsigned_t<typename S::value_type>>(b[i])))
      return false;
  }
  return true;
}

template <typename S>
bool AsciiContainsIgnoreCase(const S& haystack, const S& needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (AsciiEqualsIgnoreCase(haystack.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

template <typename S>
bool AsciiStartsWithIgnoreCase(const S& text, const S& prefix) {
  return text.size() >= prefix.size() && AsciiEqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// TrimBlanks removes " " from both ends; TrimSpace removes ASCII white space.
inline std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}
inline std::string TrimSpace(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && AsciiIsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && AsciiIsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The text of a byte field up to its first NUL, never past size.
inline std::string TextInBytes(const std::uint8_t* p, std::size_t size) {
  std::size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// UTF-16LE registry data (as the W functions store it) and back, whatever wchar_t's width is.
inline std::wstring Utf16Text(const std::uint8_t* p, std::size_t bytes) {
  std::wstring out;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const wchar_t c = static_cast<wchar_t>(LoadLe16(p + i));
    if (c == L'\0') break;
    out.push_back(c);
  }
  return out;
}
inline std::vector<std::uint8_t> Utf16Bytes(const std::wstring& s) {
  std::vector<std::uint8_t> out;
  for (wchar_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// "%02X..." / "%02x..." of bytes.
inline std::string HexText(const std::uint8_t* p, std::size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace machineid
