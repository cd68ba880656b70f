// CompareVersions on three fuzzed version strings: the laws of an ordering (reflexive, antisymmetric,
// transitive), zero extension ("1.2" equals "1.2.0.0"), and each part's number against the C
// library's own unsigned conversion as a 32-bit unsigned long would give it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_text.h"
#include "util/version_compare.h"

namespace {

int Sign(int32_t v) { return (v > 0) - (v < 0); }

// wcstoul of one part with 32-bit unsigned long semantics, from glibc's 64-bit wcstoull: a magnitude
// beyond 32 bits saturates, a minus sign negates modulo 2^32.
uint32_t ReferencePart(const std::wstring& part) {
  errno = 0;
  const unsigned long long v = std::wcstoull(part.c_str(), nullptr, 10);
  if (errno == ERANGE) return UINT32_MAX;
  size_t i = 0;
  while (i < part.size() && std::iswspace(static_cast<wint_t>(part[i]))) ++i;
  const bool negative = i < part.size() && part[i] == L'-';
  const unsigned long long magnitude = negative ? 0ull - v : v;
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  return negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
}

std::vector<uint32_t> ReferenceParts(const std::wstring& text) {
  std::vector<uint32_t> parts;
  size_t begin = 0;
  for (;;) {
    const size_t dot = text.find(L'.', begin);
    parts.push_back(ReferencePart(text.substr(begin, dot == std::wstring::npos ? dot : dot - begin)));
    if (dot == std::wstring::npos) return parts;
    begin = dot + 1;
  }
}

// The sign CompareVersions must give: the parts compared as numbers, the shorter list zero-extended.
int ReferenceSign(const std::wstring& a, const std::wstring& b) {
  const std::vector<uint32_t> x = ReferenceParts(a), y = ReferenceParts(b);
  for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
    const uint32_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q ? 1 : -1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> v = WidePieces(data, size, 3);
  v.resize(3);
  // Parts end at an embedded NUL for the C library, as they would in the wide strings of the setup.
  for (std::wstring& s : v) {
    for (wchar_t& c : s) {
      if (c == L'\0') c = L' ';
    }
  }

  for (int i = 0; i < 3; ++i) {
    if (CompareVersions(v[i], v[i]) != 0) abort();
    if (CompareVersions(v[i], v[i] + L".0") != 0 || CompareVersions(v[i] + L".0.0", v[i]) != 0) abort();
    for (int j = 0; j < 3; ++j) {
      const int32_t ij = CompareVersions(v[i], v[j]);
      if (Sign(ij) != -Sign(CompareVersions(v[j], v[i]))) abort();
      if (Sign(ij) != ReferenceSign(v[i], v[j])) abort();
      // Zero extension changes no comparison.
      if (Sign(CompareVersions(v[i] + L".0", v[j])) != Sign(ij)) abort();
    }
  }
  const int ab = Sign(CompareVersions(v[0], v[1]));
  const int bc = Sign(CompareVersions(v[1], v[2]));
  const int ac = Sign(CompareVersions(v[0], v[2]));
  if (ab <= 0 && bc <= 0 && ac > 0) abort();
  if (ab >= 0 && bc >= 0 && ac < 0) abort();
  if (ab == 0 && bc == 0 && ac != 0) abort();
  return 0;
}
