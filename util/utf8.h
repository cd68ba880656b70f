// The one UTF-8 codec of the project (UTF-16 on Windows; outside Windows, where wchar_t holds UTF-32,
// the same functions convert UTF-32, and a pair of surrogate units still reads as one code point).
// Platform-neutral.
//
// One set of rules. A UTF-8 sequence is valid when it is whole and is the shortest form of a code
// point up to U+10FFFF that is not a surrogate: an overlong form, an encoded surrogate, a value past
// U+10FFFF, a stray continuation byte and a sequence cut short all fail. A wide text is valid when
// every surrogate is paired (and, outside Windows, no value lies past U+10FFFF).
//
// The step functions report each failure; what happens then is the caller's policy. Two policies
// are here because several callers share them: strict (the first failure fails the whole text) and
// replacing (the unit where a failure starts becomes U+FFFD and decoding goes on with the next unit).
#pragma once

#include <cstddef>
#include <string>

// The code point at the start of [bytes, bytes + count) and its length; false when no valid
// sequence starts there (count 0 included).
bool DecodeUtf8Step(const unsigned char* bytes, size_t count, char32_t* codePoint, size_t* length);
// The code point at the start of [text, text + count) and its length in units; false for an
// unpaired surrogate, a value past U+10FFFF and count 0.
bool DecodeWideStep(const wchar_t* text, size_t count, char32_t* codePoint, size_t* length);
// Append a code point (not a surrogate, at most U+10FFFF).
void AppendUtf8(std::string* out, char32_t codePoint);
void AppendWide(std::wstring* out, char32_t codePoint);

// Strict: false, and out unspecified, at the first failure.
bool Utf8ToUtf16Strict(const char* bytes, size_t count, std::wstring* out);
bool Utf16ToUtf8Strict(const std::wstring& text, std::string* out);
// False when the text holds an unpaired surrogate (or a value past U+10FFFF): such a text cannot
// pass through UTF-8 unchanged.
bool IsWellFormedUtf16(const std::wstring& text);

// Replacing: every failure becomes one U+FFFD.
std::string Utf16ToUtf8(const std::wstring& text);
std::wstring Utf8ToUtf16(const std::string& text);
std::wstring Utf8ToUtf16(const char* bytes, size_t count);
