// The product's names, files, registry keys and window classes, and the names of the maker's
// components that more than one folder looks for: each spelled once, here. Platform-neutral.
//
// Keys the setup writes keep the spelling they are created with; keys it only reads are matched
// without regard to case by the registry, but are spelled as they are documented.
#pragma once

namespace product {

// The product: its name (Start-menu folder, uninstall entry, default install folder under the
// application-data folder, window title) and its programs in the install folder.
inline constexpr wchar_t kProductName[] = L"Ondrel";
inline constexpr wchar_t kProductProgram[] = L"Ondrel.exe";
inline constexpr wchar_t kTrayProgram[] = L"OndrelTray.exe";
inline constexpr wchar_t kUninstallProgram[] = L"uninst.exe";

// Under HKEY_CURRENT_USER: the product's key (its default value is the program's path), its
// configuration, its uninstall entry and the tray program's application path.
inline constexpr wchar_t kProductKey[] = L"Software\\TavrinPackDesk\\ondrel";
inline constexpr wchar_t kOndrelConfigKey[] = L"Software\\TavrinPackDesk\\ondrel\\Config";
inline constexpr wchar_t kUninstallKeyRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr wchar_t kOndrelUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel";
inline constexpr wchar_t kAppPathKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OndrelTray.exe";
// Under HKEY_LOCAL_MACHINE: where the maker's programs record their folders.
inline constexpr wchar_t kMachineAppPathsRoot[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The setup's windows: the setup window's class is also the single-instance test.
inline constexpr wchar_t kSetupWndClassName[] = L"OndrelSetupWndClass";
inline constexpr wchar_t kMessageBoxClassName[] = L"OndrelMessageBox_Class";

// The log tags of the install engine, the extract-only mode and the UI kit.
inline constexpr wchar_t kSetupHelperLogTag[] = L"Ondrel - SetupHelper";
inline constexpr wchar_t kUnzipLogTag[] = L"Ondrel - runUnzip";
inline constexpr wchar_t kUiKitLogTag[] = L"Ondrel - UiKit";

// The maker's security suite: its main program (its application path names the suite's folder)
// and the folder name it installs to.
inline constexpr wchar_t kSuiteProgram[] = L"tavringuard.exe";
inline constexpr wchar_t kSuiteFolderName[] = L"TavrinGuard";

// The machine-identifier cache under HKEY_LOCAL_MACHINE (32-bit view), shared with the suite: m
// reads and writes it through the ANSI shell functions (and creates it with this spelling), m2
// through the wide registry functions.
inline constexpr char kMachineIdCacheKeyA[] = "Software\\TavrinGuard\\Updrift";
inline constexpr wchar_t kMachineIdCacheKey[] = L"Software\\TavrinGuard\\Updrift";

}  // namespace product
