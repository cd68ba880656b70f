// The install engine's rules that need no Windows: the argument strings handed to the tray program
// and to the security suite's module updater, the suite edition decision, the shortcut file names,
// the uninstall entry's date and size, and the list of product programs stopped before an install.
#pragma once

#include <cstdint>
#include <string>

// The product's programs stopped before an install, in this order, relative to the install folder.
extern const wchar_t* const kProductPrograms[];
extern const int kProductProgramCount;

// "/from=setup", then " /silent", " /show", " /update" when they apply, then " /assoc=" with ".pdf,"
// and/or ".epub,.mobi" when any association was requested.
std::wstring buildTrayArguments(bool silent, bool show, bool update, bool assocPdf, bool assocEbook);

// The module updater's argument string. The channel (empty: "ondrel_setup") ends up inside a quoted
// argument, so it is escaped by the standard command-line rules: a '"' or a trailing backslash in it
// cannot close the quote early and add arguments of its own.
std::wstring buildUpdaterArguments(bool silent, const std::wstring& channel);

// Text placed between double quotes so that CommandLineToArgvW and the C runtime read it back
// unchanged: every '"' becomes \" and the backslashes in front of a '"' or of the closing quote are
// doubled.
std::wstring escapeForQuotedArgument(const std::wstring& text);

// What probeSecuritySuite found on the machine. suiteDirKnown is false when the suite's folder
// could not be read (then nothing else matters).
struct SuiteFacts {
  bool suiteDirKnown = false;
  bool inAntivirusDir = false;     // the setup lies inside the antivirus folder
  bool antivirusDirKnown = false;  // the antivirus folder is not empty
  bool fixer = false;              // the suite's vulnerability fixer
  bool themeTool = false;          // the antivirus theme tool (only looked for with a known folder)
  bool protectLib = false;         // H
  bool plugin1 = false;            // M1
  bool plugin2 = false;            // M2
  bool versionLib1 = false;        // M3
  bool versionLib2 = false;        // M4
};
// The suite's edition code; 1 means the suite takes over product installs.
int decideSuiteEdition(const SuiteFacts& facts);
constexpr int kSuiteEditionTakesOverInstalls = 1;

// The Start-menu and desktop shortcut file names from the language file's product name and
// uninstall word. An empty product name falls back to "Ondrel"; an empty uninstall word would give
// the uninstall shortcut the program shortcut's name, so then it has none (uninstallLink empty).
struct ShortcutNames {
  std::wstring programLink;    // "<name>.lnk"
  std::wstring uninstallLink;  // "<word><name>.lnk", empty when the shortcut is skipped
  bool usedFallbackName = false;
};
ShortcutNames makeShortcutNames(const std::wstring& productName, const std::wstring& uninstallWord);

// "%04d%02d%02d".
std::wstring formatInstallDate(int year, int month, int day);

// "EstimatedSize": the folder's bytes in KiB, rounded down, capped at the largest DWORD.
uint32_t estimatedSizeKiB(uint64_t bytes);

// The uninstall entry's "DisplayName": "Ondrel", before Windows Vista followed by a blank and the
// setup's version.
std::wstring uninstallDisplayName(bool vistaOrLater, const std::wstring& version);

// "UninstallString": the uninstaller's full path in double quotes, so a blank in the folder cannot
// make Windows start a different program.
std::wstring quotedUninstallString(const std::wstring& uninstallerPath);
