// C-style UTF-16 heap strings and path pieces for the install engine.
//
// Every string returned here is a NUL-terminated block of the C heap that the caller releases with
// free(). A NULL argument reads as the empty string unless a function says otherwise; functions that
// return strings return NULL when the heap is exhausted. Backslash and slash both count as path
// separators; a separator inserted here is always a backslash. Nothing here keeps state or throws.
#pragma once

#include <cstdarg>
#include <cstddef>

// calloc(count, size).
void* ZeroAlloc(size_t count, size_t size);
// A new block holding a copy of the bytes, or NULL.
void* MemDup(const void* bytes, size_t count);

// Character count; 0 for NULL.
size_t WideLength(const wchar_t* s);
// A copy; NULL for NULL.
wchar_t* WideDup(const wchar_t* s);
// A copy of the first n characters (at most the whole string); NULL for NULL.
wchar_t* WideDupN(const wchar_t* s, size_t n);
// Same pointer (two NULLs included) is equal; one NULL is unequal; else exact comparison.
bool WideEquals(const wchar_t* a, const wchar_t* b);
// Same pointer is true; one NULL is false; an empty prefix always matches; case-sensitive.
bool WideStartsWith(const wchar_t* s, const wchar_t* prefix);
// Frees *owned, then stores a copy of source (NULL for NULL).
void WideAssign(wchar_t** owned, const wchar_t* source);
// a, b and c back to back; NULL parts count as empty.
wchar_t* WideConcat3(const wchar_t* a, const wchar_t* b, const wchar_t* c);

// printf-style formatting into a new string. On Windows the format follows the Microsoft runtime
// (%s is a wide string); %ls means a wide string everywhere.
wchar_t* FormatAlloc(const wchar_t* format, ...);
wchar_t* FormatAllocV(const wchar_t* format, va_list args);

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\" followed by the product key name.
wchar_t* UninstallKeyPath(const wchar_t* productKey);

// The position after the last separator of path, or path itself when it has none.
const wchar_t* PathFileNamePart(const wchar_t* path);
// The parent folder: "." without a separator, the root for "C:\x", "\x" or "\\server".
wchar_t* PathParent(const wchar_t* path);
// first + "\" + second (+ "\" + third), inserting no separator after one already present and
// dropping one leading separator of the following part.
wchar_t* PathJoin(const wchar_t* first, const wchar_t* second, const wchar_t* third = nullptr);
