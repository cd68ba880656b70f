// Scratch state for the install engine's tests under Wine: the registry roots redirected to a
// throw-away key, temporary folders, the stand-in programs and what they recorded.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process map onto two keys below the real
// HKCU\Software\OndrelEngineTest\<pid>, removed again at the end.
class ScratchRegistry {
 public:
  // The process id keeps parallel runs apart, and the first delete clears what an earlier process
  // with the same id may have left. Both keys must be created before the first override, because
  // create() goes through HKEY_CURRENT_USER, which has to mean the real root at that point.
  ScratchRegistry() {
    base_ = L"Software\\OndrelEngineTest\\" + std::to_wstring(GetCurrentProcessId());
    SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
    cu_ = create(base_ + L"\\cu");
    lm_ = create(base_ + L"\\lm");
    EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, cu_), ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, lm_), ERROR_SUCCESS);
  }
  ~ScratchRegistry() {
    // The overrides go first. While they hold, base_ would be looked up below the scratch key
    // itself and the final delete would miss the real tree.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(cu_);
    RegCloseKey(lm_);
    SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
  }
  // A copy would close the same handles and delete the same tree twice.
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

 private:
  static HKEY create(const std::wstring& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
  }
  std::wstring base_;
  HKEY cu_ = nullptr;
  HKEY lm_ = nullptr;
};

struct RegValue {
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;

  // Registry text may be stored with or without its NUL, so trailing ones are dropped: "Ondrel"
  // kept as 14 bytes is read as 7 characters and returned as 6.
  std::wstring text() const {
    std::wstring s(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
  }
  // Data that is not exactly 4 bytes long gives 0, so a caller that must tell a stored 0 from a
  // missing value has to look at present.
  DWORD dword() const {
    DWORD v = 0;
    if (data.size() == sizeof(v)) memcpy(&v, data.data(), sizeof(v));
    return v;
  }
};

// A null name reads the key's default value. A missing key or value returns with present false,
// while an empty value counts as present.
inline RegValue readValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  RegValue v;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  // The first query asks for the size, the second fetches the data, and the vector is then cut to
  // what was really delivered.
  if (RegQueryValueExW(k, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    if (RegQueryValueExW(k, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
      v.data.resize(size);
      v.present = true;
    }
  }
  RegCloseKey(k);
  return v;
}

// SHSetValueW creates the key when it is missing. A failed assertion leaves just this helper, and
// the calling test goes on with the failure recorded.
inline void writeText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  ASSERT_EQ(SHSetValueW(root, key.c_str(), name, REG_SZ, text.c_str(),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A fresh folder under %TEMP%, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const wchar_t* tag) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Shared by all instances in the process, so two folders with the same tag still get different
    // names, ending in -1 and -2 for example.
    static LONG counter = 0;
    path_ = std::wstring(temp) + L"ondrel-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    removeTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::wstring& path() const { return path_; }
  // Joins the path and creates nothing.
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  // Works from the bottom up, because RemoveDirectoryW takes empty folders only. Failures are not
  // reported, so a file still in use leaves its folder behind.
  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = dir + L"\\" + name;
        // A junction or folder link is removed as a link. Descending into it would delete files
        // that lie outside the temporary folder.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          removeTree(full);
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveDirectoryW(full.c_str());
        } else {
          // DeleteFileW refuses read-only files, so the attribute is cleared first.
          SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(search, &found));
      // The search handle has to be closed before the folder it walks can be removed.
      FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
  }

 private:
  std::wstring path_;
};

inline void writeFile(const std::wstring& path, size_t bytes, char fill = 'x') {
  std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
  // Creates all missing levels. The result is ignored because the folder often exists already; a
  // real failure shows when the file is opened.
  SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << "cannot create " << std::string(path.begin(), path.end());
  std::vector<char> data(bytes, fill);
  // Stays 0 for an empty file, where the write is skipped, so the final comparison holds there
  // too.
  DWORD written = 0;
  if (bytes) WriteFile(f, data.data(), static_cast<DWORD>(bytes), &written, nullptr);
  CloseHandle(f);
  ASSERT_EQ(written, bytes);
}

// A folder of that name does not count as a file.
inline bool fileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::wstring ownFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  PathRemoveFileSpecW(self);
  return self;
}

// The stand-in program built beside the tests: it appends its command line to
// "<its path>.started.txt" and, with --stay=MS, keeps running that long.
inline std::wstring recorderExe() { return ownFolder() + L"\\engine_recorder.exe"; }

inline void installRecorder(const std::wstring& as) {
  std::wstring parent = as.substr(0, as.find_last_of(L'\\'));
  SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
  // FALSE lets the copy replace an existing file. The copy's own path decides where its starts are
  // recorded, so each name has a separate record.
  ASSERT_TRUE(CopyFileW(recorderExe().c_str(), as.c_str(), FALSE))
      << "copy to " << std::string(as.begin(), as.end()) << " error " << GetLastError();
}

// The command lines the stand-in at exe recorded, one per start.
inline std::vector<std::wstring> recordedStarts(const std::wstring& exe) {
  std::vector<std::wstring> lines;
  HANDLE f = CreateFileW((exe + L".started.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return lines;
  std::string bytes;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof(buf), &n, nullptr) && n) bytes.append(buf, n);
  CloseHandle(f);
  size_t start = 0;
  // Only lines closed by CR LF count. A line caught half written is left for the next read:
  // "a\r\nb" yields just "a".
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = bytes.substr(start, end - start);
    int wide = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring w(wide, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &w[0], wide);
    lines.push_back(w);
  }
  return lines;
}

// Waits (bounded) until the stand-in at exe has recorded at least count starts.
inline std::vector<std::wstring> waitForStarts(const std::wstring& exe, size_t count, DWORD limitMs = 20000) {
  // Counts the sleeps, 400 of 50 ms for the default limit. When the time is up it returns what is
  // there, so callers must check the number of lines themselves.
  for (DWORD waited = 0;; waited += 50) {
    std::vector<std::wstring> lines = recordedStarts(exe);
    if (lines.size() >= count || waited >= limitMs) return lines;
    Sleep(50);
  }
}

inline HANDLE startProgram(const std::wstring& exe, const std::wstring& args) {
  std::wstring line = L"\"" + exe + L"\" " + args;
  // CreateProcessW may write into the command line, so it gets a writable copy with its own NUL.
  std::vector<wchar_t> cmd(line.begin(), line.end());
  cmd.push_back(0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // Failure is recorded in the running test and returned as null. On success the caller owns the
  // process handle and must close it.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << std::string(exe.begin(), exe.end()) << " error " << GetLastError();
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// The words of a command line as a program reads them.
inline std::vector<std::wstring> splitCommandLine(const std::wstring& line) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> words;
  // A failed split leaves argv null and gives an empty list. The strings share one block with the
  // array, so a single LocalFree releases them.
  for (int i = 0; argv && i < argc; ++i) words.push_back(argv[i]);
  if (argv) LocalFree(argv);
  return words;
}

inline std::string narrow(const std::wstring& w) {
  // The explicit length leaves out the NUL, so n is the exact UTF-8 size: "é" is one wide
  // character and two bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

}  // namespace enginetest
