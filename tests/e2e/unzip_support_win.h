// Real files, real setups and a stand-in setup window for the payload extraction tests under Wine.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "install/install_status.h"
#include "tests/common/run_program_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/utf8_text_win.h"
#include "util/product_names.h"

namespace unziptest {

// The shared helpers these tests call, by their short names.
using test_support::Narrow;
using test_support::PathExists;
using test_support::ReadFileBytes;
using test_support::ReadFileBytesOrFail;
using test_support::RemoveTree;
using test_support::RunOptions;
using test_support::RunToExit;
using test_support::TempFolder;
using test_support::Widen;
using test_support::WriteFileBytes;

// A file's bytes, as test_support's whole-file readers answer them.
using Bytes = std::string;

// Every file below folder, by its path relative to it ('\' separated), with its bytes.
inline void ListTree(const std::wstring& folder, const std::wstring& prefix,
                     std::map<std::wstring, Bytes>* out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListTree(folder + L"\\" + name, prefix + name + L"\\", out);
    } else {
      (*out)[prefix + name] = ReadFileBytesOrFail(folder + L"\\" + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

inline std::map<std::wstring, Bytes> Tree(const std::wstring& folder) {
  std::map<std::wstring, Bytes> out;
  ListTree(folder, L"", &out);
  return out;
}

// The two trees hold the same files with the same bytes.
inline void ExpectSameTree(const std::wstring& want, const std::wstring& got) {
  const std::map<std::wstring, Bytes> a = Tree(want);
  const std::map<std::wstring, Bytes> b = Tree(got);
  ASSERT_FALSE(a.empty()) << Narrow(want);
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) {
      ADD_FAILURE() << "missing " << Narrow(name) << " in " << Narrow(got);
    } else {
      EXPECT_TRUE(it->second == bytes) << Narrow(name) << " differs";
    }
  }
  for (const auto& entry : b) EXPECT_TRUE(a.count(entry.first)) << "extra file " << Narrow(entry.first);
}

// A window of the setup's class in this process: what another setup would post to its window.
class FakeSetupWindow {
 public:
  FakeSetupWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = product::kSetupWndClassName;
    RegisterClassW(&wc);
    // Hidden, top-level: FindWindowW finds it, nothing is shown.
    hwnd_ = CreateWindowExW(0, product::kSetupWndClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd_, nullptr);
  }
  ~FakeSetupWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  FakeSetupWindow(const FakeSetupWindow&) = delete;
  FakeSetupWindow& operator=(const FakeSetupWindow&) = delete;
  HWND hwnd() const { return hwnd_; }

  // Takes the install messages that arrived so far, in order.
  void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_INSTALL_PROGRESS) progress.push_back(static_cast<int>(msg.lParam));
      if (msg.message == WM_INSTALL_STATUS) statuses.push_back(static_cast<int>(msg.lParam));
    }
  }
  void Clear() {
    Drain();
    progress.clear();
    statuses.clear();
  }
  // RunToExit's options that keep this queue drained while the program runs and posts to it.
  RunOptions Draining() {
    RunOptions options;
    options.whileWaiting = [this] { Drain(); };
    return options;
  }

  std::vector<int> progress;
  std::vector<int> statuses;

 private:
  HWND hwnd_ = nullptr;
};

// One resource of an image: type, name (ids or strings), language and bytes.
struct ImageResource {
  std::wstring type, name;
  WORD typeId = 0, nameId = 0, language = 0;
  Bytes data;
  LPCWSTR typeKey() const { return typeId ? MAKEINTRESOURCEW(typeId) : type.c_str(); }
  LPCWSTR nameKey() const { return nameId ? MAKEINTRESOURCEW(nameId) : name.c_str(); }
};

struct ResourceWalk {
  HMODULE image;
  std::vector<ImageResource>* out;
  ImageResource current;
};

inline void SetKey(LPCWSTR key, std::wstring* text, WORD* id) {
  if (IS_INTRESOURCE(key)) {
    *id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(key));
  } else {
    *text = key;
  }
}

inline BOOL CALLBACK CollectLanguage(HMODULE image, LPCWSTR type, LPCWSTR name, WORD language,
                                     LONG_PTR param) {
  auto* walk = reinterpret_cast<ResourceWalk*>(param);
  ImageResource r = walk->current;
  r.language = language;
  HRSRC info = FindResourceExW(image, type, name, language);
  HGLOBAL loaded = info ? LoadResource(image, info) : nullptr;
  const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  if (bytes) r.data.assign(bytes, bytes + SizeofResource(image, info));
  walk->out->push_back(r);
  return TRUE;
}

inline BOOL CALLBACK CollectName(HMODULE image, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  auto* walk = reinterpret_cast<ResourceWalk*>(param);
  walk->current.name.clear();
  walk->current.nameId = 0;
  SetKey(name, &walk->current.name, &walk->current.nameId);
  EnumResourceLanguagesW(image, type, name, CollectLanguage, param);
  return TRUE;
}

inline BOOL CALLBACK CollectType(HMODULE image, LPWSTR type, LONG_PTR param) {
  auto* walk = reinterpret_cast<ResourceWalk*>(param);
  walk->current = ImageResource();
  SetKey(type, &walk->current.type, &walk->current.typeId);
  EnumResourceNamesW(image, type, CollectName, param);
  return TRUE;
}

// Copies the built setup to path with its payload resource replaced by payload, or without one
// (NULL). The copy's resources are written afresh: every other resource as it was, then the payload.
inline void CopySetupWithPayload(const std::wstring& setup, const std::wstring& path, const Bytes* payload) {
  ASSERT_TRUE(CopyFileW(setup.c_str(), path.c_str(), FALSE)) << Narrow(setup) << " " << GetLastError();
  std::vector<ImageResource> resources;
  HMODULE image = LoadLibraryExW(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  ResourceWalk walk{image, &resources, {}};
  EnumResourceTypesW(image, CollectType, reinterpret_cast<LONG_PTR>(&walk));
  FreeLibrary(image);
  ASSERT_FALSE(resources.empty());

  HANDLE update = BeginUpdateResourceW(path.c_str(), TRUE);
  ASSERT_NE(update, nullptr) << GetLastError();
  for (ImageResource& r : resources) {
    if (r.typeId == 10 /* RT_RCDATA */ && r.nameId == 205) continue;
    EXPECT_TRUE(UpdateResourceW(update, r.typeKey(), r.nameKey(), r.language, r.data.data(),
                                static_cast<DWORD>(r.data.size())));
  }
  if (payload) {
    EXPECT_TRUE(UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(205),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                const_cast<char*>(payload->data()), static_cast<DWORD>(payload->size())));
  }
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
}

// The log of a setup named exeName whose "xLogConfig.ini" (written by EnableLog) sends its lines to
// "%APPDATA%\<dirName>\Logs\<exeName>.log": each line's "[tag] message" part, in order.
inline std::wstring LogFolder(const std::wstring& dirName) {
  wchar_t appData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
  return std::wstring(appData) + L"\\" + dirName;
}

inline std::wstring LogPath(const std::wstring& dirName, const std::wstring& exeName) {
  return LogFolder(dirName) + L"\\Logs\\" + exeName + L".log";
}

inline void EnableLog(const std::wstring& folder, const std::wstring& exeName, const std::wstring& dirName) {
  std::string ini = "[" + Narrow(exeName) + "]\r\nlog=2\r\nLogDirName=" + Narrow(dirName) + "\r\n";
  EXPECT_TRUE(WriteFileBytes(folder + L"\\xLogConfig.ini", ini));
  RemoveTree(LogFolder(dirName));
}

inline std::vector<std::wstring> LogLines(const std::wstring& dirName, const std::wstring& exeName) {
  const Bytes raw = ReadFileBytes(LogPath(dirName, exeName));
  std::vector<std::wstring> lines;
  std::wstring text(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L"\r\n", at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(at, end - at);
    size_t tag = line.find(L" [");
    if (tag != std::wstring::npos) lines.push_back(line.substr(tag + 1));
    at = end + 2;
  }
  return lines;
}

}  // namespace unziptest
