// Helpers that the end-to-end tests of the built setup share: the product's per-user registry
// keys, shell folders, the setup's UTF-16 logs, and running a copied setup with its wall time.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

// The per-user keys an install writes; every test removes them before and after it runs. Inline,
// so a test file's own constants built from them are initialized after them.
inline const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel";
inline const std::wstring kAppPathKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OndrelTray.exe";
inline const std::wstring kProductKey = L"Software\\TavrinPackDesk\\ondrel";

// The path of a shell folder of this user (empty when Wine has none).
std::wstring shellFolder(int csidl);

// Removes the product's three per-user keys from HKEY_CURRENT_USER.
void deleteProductKeys();

// The whole file read as UTF-16 without a byte-order check (the setup's logs).
std::wstring readUtf16File(const std::wstring& path);

// Runs exe with args to its end (test_support::RunToExit), printing the wall time under the label
// `what` to the test's output.
DWORD runToExitTimed(const std::wstring& exe, const std::wstring& args, const char* what);

}  // namespace e2e
