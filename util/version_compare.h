// Dotted decimal version strings ("1.2.3.4", any number of parts).
#pragma once

#include <cstdint>
#include <string>

// > 0 when first is the higher version, < 0 when lower, 0 when equal. Parts are compared
// numerically (C unsigned conversion, saturating at 4294967295); the shorter list is extended with
// zeros, so "1.2" equals "1.2.0.0". The result is the first differing difference, clamped to 32 bits
// with the sign of the comparison.
int32_t CompareVersions(const std::wstring& first, const std::wstring& second);

// The C runtime's unsigned base-10 conversion of one part, with 32-bit unsigned long semantics:
// leading white space and a sign accepted, stops at the first non-digit, no digits gives 0,
// out of range gives 4294967295, a minus sign negates modulo 2^32.
uint32_t ParseVersionPart(const wchar_t* begin, const wchar_t* end);
