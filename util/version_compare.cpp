#include "util/version_compare.h"

#include <cwctype>
#include <vector>

uint32_t ParseVersionPart(const wchar_t* begin, const wchar_t* end) {
  const wchar_t* p = begin;
  while (p < end && iswspace(static_cast<wint_t>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == L'+' || *p == L'-')) {
    negative = *p == L'-';
    ++p;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; p < end && *p >= L'0' && *p <= L'9'; ++p) {
    if (!overflow) {
      value = value * 10 + static_cast<uint32_t>(*p - L'0');
      if (value > UINT32_MAX) overflow = true;
    }
  }
  if (overflow) return UINT32_MAX;
  const uint32_t v = static_cast<uint32_t>(value);
  return negative ? 0u - v : v;
}

namespace {

std::vector<uint32_t> SplitVersion(const std::wstring& text) {
  std::vector<uint32_t> parts;
  const wchar_t* p = text.c_str();
  const wchar_t* end = p + text.size();
  for (;;) {
    const wchar_t* dot = p;
    while (dot < end && *dot != L'.') ++dot;
    parts.push_back(ParseVersionPart(p, dot));
    if (dot == end) break;
    p = dot + 1;
  }
  return parts;
}

}  // namespace

int32_t CompareVersions(const std::wstring& first, const std::wstring& second) {
  const std::vector<uint32_t> a = SplitVersion(first);
  const std::vector<uint32_t> b = SplitVersion(second);
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x == y) continue;
    const int64_t diff = x - y;
    if (diff > INT32_MAX) return INT32_MAX;
    if (diff < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(diff);
  }
  return 0;
}
