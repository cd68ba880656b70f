// Helpers that the end-to-end tests of the built setup share: the product's per-user registry
// keys, shell folders, whole-file reads, and running a copied setup to its exit code.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

// The per-user keys an install writes; every test removes them before and after it runs. Inline,
// so a test file's own constants built from them are initialized after them.
inline const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel";
inline const std::wstring kAppPathKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OndrelTray.exe";
inline const std::wstring kProductKey = L"Software\\TavrinPackDesk\\ondrel";

// The path of a shell folder of this user (empty when Wine has none).
std::wstring shellFolder(int csidl);

// Removes the product's three per-user keys from HKEY_CURRENT_USER.
void deleteProductKeys();

// The whole file, shared with writers and deleters so a running setup's log can be read; empty
// when it cannot be opened.
std::string readBytes(const std::wstring& path);

// The whole file read as UTF-16 without a byte-order check (the setup's logs).
std::wstring readUtf16File(const std::wstring& path);

// The first line of a text file (the generated key files name their key there).
std::string firstLine(const char* path);

// Starts exe with args, waits up to two minutes (a failed wait is a test failure) and answers the
// exit code, or 0xFFFFFFFF when it could not start or end.
DWORD runToExit(const std::wstring& exe, const std::wstring& args);

// The same, printing the wall time under the label `what` to the test's output.
DWORD runToExitTimed(const std::wstring& exe, const std::wstring& args, const char* what);

}  // namespace e2e
