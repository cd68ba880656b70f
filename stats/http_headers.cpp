#include "stats/http_headers.h"

#include <cwctype>

namespace HttpLib {

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

std::wstring Trim(const std::wstring& s, size_t begin, size_t end) {
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

}  // namespace

std::wstring JoinHeaderValues(const std::vector<std::wstring>& values, const std::wstring& separator) {
  std::wstring out;
  for (const std::wstring& v : values) {
    out += v;
    out += separator;
  }
  while (!out.empty() && separator.find(out.back()) != std::wstring::npos) out.pop_back();
  return out;
}

std::wstring BuildRequestHeaders(const HeaderMap& headers) {
  std::wstring block;
  for (const auto& entry : headers) {
    if (!block.empty()) block += L'\n';
    block += entry.first;
    block += L':';
    block += JoinHeaderValues(entry.second, L",");
  }
  return block;
}

bool ParseHeaderLine(const std::wstring& line, HeaderMap& headers) {
  if (line.empty()) return false;
  size_t colon = line.find(L':');
  if (colon == std::wstring::npos || colon == 0 || colon == line.size() - 1) return false;
  std::wstring name = Trim(line, 0, colon);
  std::wstring value = Trim(line, colon + 1, line.size());
  if (name.empty() || value.empty()) return false;
  headers[name].push_back(value);
  return true;
}

void ParseRawHeaders(const std::wstring& raw, HeaderMap& headers) {
  size_t start = 0;
  for (;;) {
    size_t nl = raw.find(L'\n', start);
    if (nl == std::wstring::npos) {
      ParseHeaderLine(raw.substr(start), headers);
      return;
    }
    ParseHeaderLine(raw.substr(start, nl - start), headers);
    start = nl + 1;
  }
}

}  // namespace HttpLib
