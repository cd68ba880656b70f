#include "util/installer_api_win.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>

#include "util/handles_win.h"

wchar_t* MultiByteToWide(const char* bytes, UINT codePage, int count) {
  if (!bytes) return nullptr;
  const int n = count == 0 ? 0 : MultiByteToWideChar(codePage, 0, bytes, count, nullptr, 0);
  if (n <= 0) return static_cast<wchar_t*>(calloc(1, sizeof(wchar_t)));
  UniqueHeapString out(static_cast<wchar_t*>(calloc(size_t(n) + 1, sizeof(wchar_t))));
  if (!out) return nullptr;
  MultiByteToWideChar(codePage, 0, bytes, count, out.get(), n);
  return out.release();
}

wchar_t* Utf8ToWide(const char* bytes, int count) { return MultiByteToWide(bytes, CP_UTF8, count); }

namespace {

bool IsExistingFolder(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path, GetFileExInfoStandard, &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool CreateDirectoryTree(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  {
    UniqueHeapString parent(PathParent(folder));
    if (parent && !WideEquals(parent.get(), folder) && !IsExistingFolder(parent.get())) {
      CreateDirectoryTree(parent.get());
    }
  }
  if (CreateDirectoryW(folder, nullptr)) return true;
  // "Already exists" is also the answer for a file of that name, which is no folder to write into.
  return GetLastError() == ERROR_ALREADY_EXISTS && IsExistingFolder(folder);
}

bool WriteWholeFile(const wchar_t* path, const void* bytes, DWORD count) {
  UniqueFile file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;  // the open's error stays the last error for the caller
  DWORD written = 0;
  const BOOL ok = WriteFile(file.get(), count ? bytes : "", count, &written, nullptr);
  return ok && written == count;
}

namespace {

constexpr DWORD kAnyServer =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

}  // namespace

bool CreateShellLink(const wchar_t* linkPath, const wchar_t* target, const wchar_t* arguments,
                     const wchar_t* description, int iconIndex) {
  if (!linkPath || !target) return false;
  // Its result is not looked at, and COM is left on every way out: the callers' threads are
  // single-threaded apartments or have no COM, so the pair stays balanced.
  ScopedComApartment com(COINIT_APARTMENTTHREADED, ScopedComApartment::kLeaveAlways);
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, kAnyServer, IID_IShellLinkW, link.put_void())))
    return false;
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return false;
  if (FAILED(link->SetPath(target))) return false;
  if (UniqueHeapString folder{PathParent(target)}) link->SetWorkingDirectory(folder.get());
  link->SetIconLocation(target, iconIndex);
  if (arguments) link->SetArguments(arguments);
  if (description) link->SetDescription(description);
  return SUCCEEDED(file->Save(linkPath, TRUE));
}

wchar_t* GetShellFolder(int csidl, bool create) {
  wchar_t path[MAX_PATH] = {};
  const int flags = csidl | (create ? CSIDL_FLAG_CREATE : 0);
  if (SHGetFolderPathW(nullptr, flags, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return nullptr;
  return WideDup(path);
}

bool IsVistaOrLater() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = 6;
  const DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION, mask) != FALSE;
}

RcDataBlock LoadRcData(int id) {
  RcDataBlock block = {};
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!info) return block;
  HGLOBAL handle = LoadResource(self, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) return block;
  block.handle = handle;
  block.size = SizeofResource(self, info);
  block.data = data;
  return block;
}

namespace {

// One read of a value as text. The buffer has room for the data rounded up to whole characters
// and one zeroed character more, so odd-length or unterminated data still ends in a NUL.
LONG ReadStringOnce(HKEY root, const wchar_t* subkey, const wchar_t* value, REGSAM access, wchar_t** out) {
  UniqueHkey key;
  LONG status = RegOpenKeyExW(root, subkey, 0, access, key.put());
  if (status != ERROR_SUCCESS) return status;
  DWORD size = 0;
  status = RegQueryValueExW(key.get(), value, nullptr, nullptr, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  const size_t chars = size_t(size) / 2 + (size % 2) + 1;
  UniqueHeapString buffer(static_cast<wchar_t*>(calloc(chars, sizeof(wchar_t))));
  if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD got = size;
  status = RegQueryValueExW(key.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.get()), &got);
  if (status != ERROR_SUCCESS) return status;
  *out = buffer.release();
  return ERROR_SUCCESS;
}

}  // namespace

wchar_t* RegReadString(HKEY root, const wchar_t* subkey, const wchar_t* value) {
  if (!root) return nullptr;
  wchar_t* text = nullptr;
  const LONG status = ReadStringOnce(root, subkey, value, KEY_READ, &text);
  if (status == ERROR_FILE_NOT_FOUND && root == HKEY_LOCAL_MACHINE) {
    // A 32-bit process on 64-bit Windows also finds values kept only in the 64-bit view.
    ReadStringOnce(root, subkey, value, KEY_READ | KEY_WOW64_64KEY, &text);
  }
  return text;
}

bool RegWriteDword(HKEY root, const wchar_t* subkey, const wchar_t* value, DWORD data) {
  return SHSetValueW(root, subkey, value, REG_DWORD, &data, sizeof(data)) == ERROR_SUCCESS;
}

bool RegWriteString(HKEY root, const wchar_t* subkey, const wchar_t* value, const wchar_t* data) {
  if (!data) data = L"";
  const DWORD bytes = static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t));
  return SHSetValueW(root, subkey, value, REG_SZ, data, bytes) == ERROR_SUCCESS;
}
