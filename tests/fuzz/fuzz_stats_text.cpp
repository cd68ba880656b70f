// The statistics' text handling under libFuzzer: response header blocks as the server sends them,
// and the percent-encoding of values, which must leave nothing but unreserved characters, "|" and
// escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "stats/http_headers.h"
#include "stats/stat_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two code units per character, as the client reads header text from WinINet.
  std::wstring text;
  text.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));

  HttpLib::HeaderMap headers;
  HttpLib::ParseRawHeaders(text, headers);
  for (const auto& entry : headers) {
    if (entry.first.empty() || entry.second.empty()) abort();
    for (const std::wstring& value : entry.second) {
      if (value.empty()) abort();
    }
  }
  HttpLib::BuildRequestHeaders(headers);

  std::wstring encoded = EncodeQueryValue(text);
  for (size_t i = 0; i < encoded.size(); ++i) {
    wchar_t c = encoded[i];
    const bool unreserved = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                            (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' || c == L'_' || c == L'~' ||
                            c == L'|';
    if (!unreserved && c != L'%') abort();
    if (c == L'%' && (i + 2 >= encoded.size() || !iswxdigit(encoded[i + 1]) || !iswxdigit(encoded[i + 2])))
      abort();
  }
  return 0;
}
