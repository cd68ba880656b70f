// How Windows reads the components of a relative name, for the names the setup writes under a
// folder it chose (payload entries, the log folder). Platform-neutral.
#pragma once

#include <cstddef>

// Backslash and slash both separate components, as they do for Windows.
inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Windows strips trailing dots and blanks from a component, so "..", ". ." and "... " all climb to
// the parent folder.
bool IsClimbingComponent(const wchar_t* component, size_t length);

// A character that Windows refuses in a file name: the controls below 0x20 and < > : " | ? *
// (the separators aside).
bool IsRefusedNameChar(wchar_t c);

// A component whose last character is a dot or a blank: Windows would store it under another name.
bool EndsWithDotOrBlank(const wchar_t* component, size_t length);

// A component that Windows opens as a device: CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with the
// superscript digits 1, 2 and 3), CONIN$ or CONOUT$, in any case, alone or followed by an extension
// ("NUL.txt", "nul .tar.gz").
bool IsReservedDeviceName(const wchar_t* component, size_t length);

// The character that names compare by when case is ignored: the upper case of a UTF-16 code unit
// (ASCII and the single-character upper cases of the Basic Multilingual Plane, as NTFS compares
// names); every other character, surrogates included, stands for itself.
wchar_t UpcaseNameChar(wchar_t c);
