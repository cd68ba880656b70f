// UTF-16 <-> UTF-8 conversion for the boundary with narrow-string libraries. On Linux, where wchar_t
// holds UTF-32, the same functions convert UTF-32; unpaired surrogates and invalid bytes become U+FFFD.
#pragma once

#include <string>

std::string Utf16ToUtf8(const std::wstring& text);
std::wstring Utf8ToUtf16(const std::string& text);
