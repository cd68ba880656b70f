// The names of payload entries: which ones the setup accepts, and the path each is written to.
// Platform-neutral. A name is checked as the UTF-16 text that the file will really get, after the
// UTF-8 conversion, so a converter that drops or replaces bytes cannot turn it into another name.
#pragma once

#include <string>
#include <vector>

// The entry name as UTF-16 (UTF-32 outside Windows); false when it is not valid UTF-8.
bool DecodePayloadName(const char* name, std::wstring* wide);

// A name is safe when it is valid UTF-8 and its UTF-16 text is not empty, holds no character that
// Windows refuses in a file name (':', which also names drives and alternate streams, '<', '>',
// '"', '|', '?', '*' and the controls 0x01-0x1F), and every component between separators is
// neither empty (no leading or trailing separator, no two in a row: Windows would fold them into
// one and write another entry's file) nor longer than 255 UTF-16 units, nor a name that Windows
// would read as another: none that ends in a dot or a blank (which also rules out "." and ".."),
// none that names a device (CON, NUL.txt, com1, ...) and neither COM0 nor LPT0, which Windows'
// naming rules reserve as well. '/' separates components as on Windows.
bool IsSafePayloadName(const char* name);

// What two names compare by on Windows: upper-cased as NTFS does, with '/' read as '\'. Two entries
// with the same key would be written to one file.
std::wstring PayloadNameKey(const std::wstring& wide);

// True when the entries of these keys (PayloadNameKey of safe names) cannot all be written: two of
// them name one file, or one names a file that another needs as its folder ("a" and "a\b.txt").
bool PayloadNameKeysCollide(std::vector<std::wstring> keys);

// folder joined with the entry's name (PathJoin's rule): a heap string for free(), or NULL when the
// name is not safe or the heap is exhausted.
wchar_t* PayloadEntryPath(const wchar_t* folder, const char* name);
