#include "install/extract_files.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "install/engine_log.h"
#include "install/install_status.h"
#include "install/install_steps_win.h"
#include "install/setup_helper.h"
#include "install/setup_host.h"
#include "util/heap_string.h"
#include "util/installer_api_win.h"
#include "util/product_names.h"
#include "util/unique_resource.h"
#include "util/utf8.h"

namespace {

constexpr int kPayloadResourceId = 205;

wchar_t installDir[kInstallDirMax + 1];
PayloadArchive payloadArchive;

bool isExistingFolder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Copies text into installDir; a text that does not fit leaves installDir as it was.
bool storeInstallDir(const wchar_t* text) {
  const size_t length = WideLength(text);
  if (length > kInstallDirMax) return false;
  wmemcpy(installDir, text, length);
  installDir[length] = L'\0';
  return true;
}

// The failed extraction's report: 4 for a fresh install, 7 for an update, with the status as error.
void reportExtractFailure(InstallStatus status) {
  postInstallStatus(status);
  setupHost().ReportStatus(isUpdateMode() ? REPORT_UPDATE_FAILED : REPORT_INST_FAILED, status);
}

// The file in use is moved aside to "<path>.bak" (deleted at the next restart) and written again.
// The moves' results are not looked at: the second write decides.
bool rewriteFileInUse(const wchar_t* path, const uint8_t* data, DWORD size) {
  UniqueHeapString bak(WideConcat3(path, L".bak", nullptr));
  if (!bak) return false;
  MoveFileExW(path, bak.get(), MOVEFILE_REPLACE_EXISTING);
  if (GetFileAttributesW(bak.get()) != INVALID_FILE_ATTRIBUTES) {
    MoveFileExW(bak.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return WriteWholeFile(path, data, size);
}

// The extract-only target: the option's folder, else the setup's path without its extension and
// with a final backslash. False when it does not fit installDir (nothing is cut to fit).
bool unzipTarget(wchar_t (&target)[kInstallDirMax + 1]) {
  std::wstring option = setupHost().GetOption(L"unzip");
  if (!option.empty()) {
    if (!IsWellFormedUtf16(option)) {
      logEngineTagged(product::kUnzipLogTag, L"runUnzip target folder is not valid UTF-16[%ls]",
                      option.c_str());
      return false;
    }
    // "M:" names drive M's current folder, but joined with an entry's name it would become the
    // drive's root ("M:\name"): the folder is taken as Windows reads it.
    if (option.size() == 2 && option[1] == L':') {
      wchar_t full[kInstallDirMax + 1];
      const DWORD n = GetFullPathNameW(option.c_str(), kInstallDirMax + 1, full, nullptr);
      if (n == 0) {
        logEngineTagged(product::kUnzipLogTag, L"runUnzip target folder unknown[%ls] error[%d]",
                        option.c_str(), static_cast<int>(GetLastError()));
        return false;
      }
      if (n > kInstallDirMax) {
        logEngineTagged(product::kUnzipLogTag, L"runUnzip target folder too long[%ls]", option.c_str());
        return false;
      }
      option = full;
    }
    if (option.size() > kInstallDirMax) {
      logEngineTagged(product::kUnzipLogTag, L"runUnzip target folder too long[%ls]", option.c_str());
      return false;
    }
    wmemcpy(target, option.c_str(), option.size() + 1);
    return true;
  }
  const DWORD n = GetModuleFileNameW(nullptr, target, kInstallDirMax + 1);
  if (n == 0 || n > kInstallDirMax) {
    logEngineTagged(product::kUnzipLogTag, L"runUnzip setup path unknown or too long");
    return false;
  }
  PathRemoveExtensionW(target);
  if (!PathAddBackslashW(target)) {
    logEngineTagged(product::kUnzipLogTag, L"runUnzip target folder too long[%ls\\]", target);
    return false;
  }
  return true;
}

}  // namespace

const wchar_t* getInstallDir() {
  if (!installDir[0]) initInstallDir();
  return installDir;
}

bool setInstallDir(const wchar_t* folder) {
  if (!folder) return true;
  if (!storeInstallDir(folder)) {
    logEngine(L"setInstallDir folder too long[%ls]", folder);
    return false;
  }
  return true;
}

bool initInstallDir() {
  installDir[0] = L'\0';
  UniqueHeapString appPath(RegReadString(HKEY_CURRENT_USER, product::kAppPathKey, L"Path"));
  if (appPath && appPath.get()[0] && isExistingFolder(appPath.get()) && storeInstallDir(appPath.get())) {
    return true;
  }
  UniqueHeapString appData(GetShellFolder(CSIDL_APPDATA, false));
  wchar_t folder[MAX_PATH];
  if (!appData || WideLength(appData.get()) >= MAX_PATH) {
    logEngine(L"initInstallDir no application-data folder");
    return false;
  }
  wcscpy(folder, appData.get());
  // PathAppendW fails rather than cut a result that would not fit MAX_PATH.
  if (!PathAppendW(folder, product::kProductName) || !storeInstallDir(folder)) {
    logEngine(L"initInstallDir default folder too long[%ls]", appData.get());
    return false;
  }
  return true;
}

const PayloadArchive& getPayloadArchive() { return payloadArchive; }

bool openEmbeddedFilesArchive() {
  const RcDataBlock resource = LoadRcData(kPayloadResourceId);
  if (!resource.data) {
    postInstallStatus(INST_STATUS_ERROR_NO_EMBEDDED_FILE);
    return false;
  }
  if (!ParsePayloadArchive(resource.data, resource.size, &payloadArchive)) {
    postInstallStatus(INST_STATUS_ERROR_EMBEDDED_FILE);
    return false;
  }
  return true;
}

bool extractInstallerFiles() {
  const wchar_t* folder = getInstallDir();
  if (!CreateDirectoryTree(folder)) {
    logEngine(L"extractInstallerFiles create dir[%ls] error", folder);
    reportExtractFailure(INST_STATUS_ERROR_CREATE_DIR);
    logEngine(L"extractInstallerFiles create dir error");
    return false;
  }
  advanceProgressStep();
  return extractFiles(payloadArchive, folder);
}

bool extractFiles(const PayloadArchive& archive, const wchar_t* folder) {
  for (uint32_t i = 0; i < archive.count; ++i) {
    const PayloadEntry& entry = archive.entries[i];
    UniquePayloadBlock data(PayloadBlock{nullptr, ExtractPayloadEntry(&archive, i, nullptr)});
    if (!data) {
      logEngine(L"extractFiles unzip error");
      reportExtractFailure(INST_STATUS_ERROR_UNZIP);
      return false;
    }
    // The name was checked as this UTF-16 text when the payload was parsed.
    UniqueHeapString path(PayloadEntryPath(folder, entry.name));
    UniqueHeapString parent(path ? PathParent(path.get()) : nullptr);
    if (!parent) {
      logEngine(L"extractFiles out of memory for entry %u", i);
      reportExtractFailure(INST_STATUS_ERROR_WRITE_FILE);
      return false;
    }
    if (!CreateDirectoryTree(parent.get())) {
      logEngine(L"extractFiles create dir[%ls] error", parent.get());
      reportExtractFailure(INST_STATUS_ERROR_CREATE_DIR);
      return false;
    }
    bool written = WriteWholeFile(path.get(), data.get().bytes, entry.unpackedSize);
    // Kept right after each write: the logging in between must not change what is reported.
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    if (!written) {
      logEngine(L"extractFiles write file[%ls] error[%d]", path.get(), static_cast<int>(error));
      if (error == ERROR_SHARING_VIOLATION) {
        logEngine(L"extractFiles write file[%ls] error[%d], try rename", path.get(), static_cast<int>(error));
        written = rewriteFileInUse(path.get(), data.get().bytes, entry.unpackedSize);
        if (!written) error = GetLastError();
      }
    }
    if (!written) {
      logEngine(L"extractFiles write file[%ls] error[%d]", path.get(), static_cast<int>(error));
      reportExtractFailure(INST_STATUS_ERROR_WRITE_FILE);
      return false;
    }
    advanceProgressStep();
  }
  return true;
}

bool runUnzip() {
  setupHost().SetReportEnabled(false);
  wchar_t target[kInstallDirMax + 1];
  if (!unzipTarget(target)) return false;
  storeInstallDir(target);
  initProgress();
  if (!openEmbeddedFilesArchive()) {
    logEngineTagged(product::kUnzipLogTag, L"runUnzip openEmbeddedFilesArchive false");
    return false;
  }
  if (!extractInstallerFiles()) {
    logEngineTagged(product::kUnzipLogTag, L"runUnzip extractInstallerFiles false");
    return false;
  }
  return true;
}
