// UTF-16 <-> UTF-8 conversion for the boundary with narrow-string libraries. On Linux, where wchar_t
// holds UTF-32, the same functions convert UTF-32; unpaired surrogates and invalid bytes become U+FFFD.
#pragma once

#include <cstddef>
#include <string>

std::string Utf16ToUtf8(const std::wstring& text);
std::wstring Utf8ToUtf16(const std::string& text);

// The same decoding without replacements: false, and out unspecified, when the bytes are not valid
// UTF-8 (a stray or missing continuation byte, an overlong form, an encoded surrogate, a value past
// U+10FFFF).
bool Utf8ToUtf16Strict(const char* bytes, size_t count, std::wstring* out);

// False when the text holds an unpaired surrogate (or, outside Windows, a value that is no code
// point): such a text cannot pass through UTF-8 unchanged.
bool IsWellFormedUtf16(const std::wstring& text);
