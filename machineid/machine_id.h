// The two machine identifiers, as the rest of the setup asks for them.
//
//   m   32 hexadecimal digits (lower case when computed; a cached value keeps its stored case).
//   m2  44 characters: 40-digit identifier, flags byte and check byte, all in hex.
//
// Both are cached in HKLM "Software\TavrinGuard\Updrift" (32-bit view), a key shared with the
// maker's security suite. Any thread may call either function. Neither raises exceptions except
// the string type's out-of-memory exception.
#pragma once

#include <cstddef>

// Writes m with its terminator into out, cut to fit count characters (count 1 writes only the
// terminator). Returns 0 when out is missing or count is 0, else 1, also when no hardware fact was
// found (then m is the digest of a fixed text and is not stored).
int GetMachineIdM(wchar_t* out, std::size_t count);

// Writes m2 with its terminator into out. Returns an HRESULT: E_INVALIDARG when out is missing or
// count is below 50 (kMachineIdM2BufferChars), E_FAIL when no m2 could be made (the next call tries
// again), else S_OK. m2 is computed at most once per process and then answered from memory.
long GetMachineIdM2(wchar_t* out, std::size_t count);

// Buffer sizes the callers use, in characters with the terminator.
constexpr std::size_t kMachineIdMBufferChars = 260;
constexpr std::size_t kMachineIdM2BufferChars = 50;
