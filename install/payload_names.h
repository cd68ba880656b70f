// The names of payload entries: which ones the setup accepts, and the path each is written to.
// Platform-neutral. A name is checked as the UTF-16 text that the file will really get, after the
// UTF-8 conversion, so a converter that drops or replaces bytes cannot turn it into another name.
#pragma once

#include <string>

// The entry name as UTF-16 (UTF-32 outside Windows); false when it is not valid UTF-8.
bool DecodePayloadName(const char* name, std::wstring* wide);

// A name is safe when it is valid UTF-8 and its UTF-16 text is not empty, not rooted (no leading '\'
// or '/'), holds no ':' (drives and alternate streams), and has no component that Windows would
// read as another name: none that ends in a dot or a blank (which also rules out "." and "..") and
// none that names a device (CON, NUL.txt, com1, ...). '/' separates components as on Windows.
bool IsSafePayloadName(const char* name);

// What two names compare by on Windows: upper-cased as NTFS does, with '/' read as '\'. Two entries
// with the same key would be written to one file.
std::wstring PayloadNameKey(const std::wstring& wide);

// folder joined with the entry's name (PathJoin's rule): a heap string for free(), or NULL when the
// name is not safe or the heap is exhausted.
wchar_t* PayloadEntryPath(const wchar_t* folder, const char* name);
