#include <windows.h>
#include <shlobj.h>

#include <string>

#include <build_settings.h>

#include "install/engine_log.h"
#include "install/extract_files.h"
#include "install/install_rules.h"
#include "install/install_steps_win.h"
#include "install/setup_host.h"
#include "util/installer_api_win.h"
#include "util/path_util_win.h"
#include "util/product_names.h"
#include "util/product_state_win.h"
#include "util/handles_win.h"

namespace {

std::wstring inInstallDir(const wchar_t* name) {
  UniqueHeapString joined(PathJoin(getInstallDir(), name));
  return joined ? std::wstring(joined.get()) : std::wstring();
}

bool isExistingFolder(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool writeLink(const wchar_t* folder, const std::wstring& fileName, const std::wstring& target,
               const wchar_t* arguments) {
  UniqueHeapString link(PathJoin(folder, fileName.c_str()));
  if (!link) return false;
  if (!CreateShellLink(link.get(), target.c_str(), arguments, nullptr, 0)) {
    logEngine(L"createShortcuts link[%ls] failed", link.get());
    return false;
  }
  return true;
}

// The folder walk behind getDirectorySize; path has no trailing separator.
uint64_t sumFolder(const std::wstring& folder) {
  std::wstring pattern = folder + L"\\*";
  WIN32_FIND_DATAW found;
  UniqueFind search(FindFirstFileW(pattern.c_str(), &found));
  if (!search) return 0;
  uint64_t total = 0;
  do {
    const wchar_t* name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      total += sumFolder(folder + L"\\" + name);
    } else {
      total += (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  } while (FindNextFileW(search.get(), &found));
  return total;
}

}  // namespace

uint64_t getDirectorySize(const wchar_t* folder) {
  if (!folder || !*folder) return 0;
  std::wstring root(folder);
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  return sumFolder(root);
}

void createShortcuts() {
  const SetupHost& app = setupHost();
  ShortcutNames names =
      makeShortcutNames(app.GetText(L"STRID_ONDREL_NAME"), app.GetText(L"STRID_ONDREL_UNINST_ONLY"));
  if (names.usedFallbackName) logEngine(L"createShortcuts no product name, using [Ondrel]");
  std::wstring program = inInstallDir(product::kProductProgram);
  std::wstring uninstaller = inInstallDir(product::kUninstallProgram);
  if (program.empty() || uninstaller.empty()) return;

  UniqueHeapString programs(GetShellFolder(CSIDL_PROGRAMS, false));
  if (programs) {
    UniqueHeapString menu(PathJoin(programs.get(), product::kProductName));
    if (menu && !isExistingFolder(menu.get())) CreateDirectoryTree(menu.get());
    if (menu && isExistingFolder(menu.get())) {
      writeLink(menu.get(), names.programLink, program, L"--from=start");
      if (names.uninstallLink.empty()) {
        logEngine(L"createShortcuts no uninstall word, uninstall shortcut skipped");
      } else {
        writeLink(menu.get(), names.uninstallLink, uninstaller, nullptr);
      }
    }
  }

  UniqueHeapString desktop(GetShellFolder(CSIDL_DESKTOP, false));
  if (desktop) writeLink(desktop.get(), names.programLink, program, L"--from=lnk");
}

bool writeUninstallEntry(HKEY root) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  UniqueHeapString key(UninstallKeyPath(product::kProductName));
  if (!key) return false;
  const std::wstring dir = getInstallDir();
  const std::wstring version = GetFileVersionString(GetSetupPath());
  const std::wstring icon = inInstallDir(product::kTrayProgram);
  const std::wstring uninstaller = inInstallDir(product::kUninstallProgram);

  bool ok = true;
  auto text = [&](const wchar_t* name, const std::wstring& data) {
    ok = RegWriteString(root, key.get(), name, data.c_str()) && ok;
  };
  text(L"DisplayIcon", icon);
  text(L"DisplayName", uninstallDisplayName(true, version));
  text(L"DisplayVersion", version);
  if (!IsVistaOrLater()) text(L"DisplayName", uninstallDisplayName(false, version));
  ok =
      RegWriteDword(root, key.get(), L"EstimatedSize", estimatedSizeKiB(getDirectorySize(dir.c_str()))) && ok;
  text(L"InstallDate", formatInstallDate(now.wYear, now.wMonth, now.wDay));
  text(L"InstallLocation", dir);
  text(L"Publisher", ONDREL_WIDEN(ONDREL_PUBLISHER_URL));
  text(L"UninstallString", quotedUninstallString(uninstaller));
  return ok && !icon.empty() && !uninstaller.empty();
}

bool writeAppPath() {
  const std::wstring tray = inInstallDir(product::kTrayProgram);
  const std::wstring dir = getInstallDir();
  bool program =
      !tray.empty() && RegWriteString(HKEY_CURRENT_USER, product::kAppPathKey, nullptr, tray.c_str());
  bool path = RegWriteString(HKEY_CURRENT_USER, product::kAppPathKey, L"Path", dir.c_str());
  return program && path;
}

void writeChannelValues(const std::wstring& channel) {
  if (channel.empty()) return;
  if (GetChannel().empty()) SetChannel(channel.c_str());
  SetNewChannel(channel.c_str());
}
