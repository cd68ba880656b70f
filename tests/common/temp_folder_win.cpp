/*
 * Builds a folder name from process id and serial, clears what is there and creates it anew; the
 * destructor removes it through the same RemoveTree. That function works depth first, as Windows
 * removes only empty folders.
 */
#include "tests/common/temp_folder_win.h"

#include <windows.h>

namespace test_support {

TempFolder::TempFolder(const std::wstring& tag) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  static LONG serial = 0;
  path_ = std::wstring(temp) + L"ondrel-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(InterlockedIncrement(&serial));
  RemoveTree(path_);
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = folder + L"\\" + name;
      const DWORD attributes = found.dwFileAttributes;
      // Tested before the plain folder case, because a link to a folder carries both attributes
      // and recursing would delete the files of its target.
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Only the link goes; its attributes are left alone, as they may be its target's.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveDirectoryW(full.c_str());
        } else {
          DeleteFileW(full.c_str());
        }
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search handle must be closed before the folder is removed, as it keeps the folder open.
    FindClose(search);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace test_support
