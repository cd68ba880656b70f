// Wide texts from fuzz input, shared by the targets over strings. A NUL byte ends a piece; a byte
// 0xF8 to 0xFF takes the next two bytes as one UTF-16 code unit (little-endian), which reaches
// surrogates and every other non-Latin-1 unit; any other byte is that character. So mutations of
// plain ASCII seeds stay readable and still reach the whole code-unit range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::wstring> WidePieces(const uint8_t* data, size_t size, size_t most) {
  std::vector<std::wstring> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0) {
      if (pieces.size() == most) break;
      pieces.emplace_back();
    } else if (b >= 0xF8 && size - i > 2) {
      pieces.back() += static_cast<wchar_t>(data[i + 1] | data[i + 2] << 8);
      i += 2;
    } else {
      pieces.back() += static_cast<wchar_t>(b);
    }
  }
  return pieces;
}
