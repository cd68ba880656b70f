// A file's version resource, read from the file mapped as an image (it is never loaded, so none of
// its code runs), in the layout VerQueryValueW reads.
#pragma once

#include <windows.h>

// The buffer size ReadVersionInfo needs for the file's version resource (the block rounded up to
// 4 bytes, doubled, plus 4), read from the file mapped as an image. 0 with last error
// ERROR_INVALID_DATA for a file that is not a valid image or has a damaged block, 0 with last error
// 0 when it has no version resource. *handle is set to 0.
DWORD ReadVersionInfoSize(const wchar_t* path, DWORD* handle);
// Copies the version block into buffer followed by "FE2X", as VerQueryValueW expects.
bool ReadVersionInfo(const wchar_t* path, DWORD handle, DWORD size, void* buffer);
