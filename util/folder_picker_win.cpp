// The folder picker. The Vista dialog's interfaces are declared only for Vista-level headers; they
// are reached through COM alone, so nothing here imports a function that Windows XP lacks.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x06000000

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "util/dll_search.h"
#include "util/system_info_win.h"
#include "util/handles_win.h"

namespace {

using SHCreateItemFromParsingNameFn = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);

std::wstring BrowseWithFileDialog(HWND owner, int csidl) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(
          CLSID_FileOpenDialog, nullptr,
          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
          IID_IFileOpenDialog, dialog.put_void())))
    return std::wstring();
  dialog->SetTitle(L"\u9009\u62e9\u6587\u4ef6\u5939");  // "Select folder"
  dialog->SetOptions(FOS_PICKFOLDERS);

  wchar_t start[MAX_PATH] = {};
  if (SHGetSpecialFolderPathW(nullptr, start, csidl, FALSE)) {
    // Looked up at run time: Windows XP lacks it.
    static HMODULE shell32 = LoadSystemLibrary(L"shell32.dll");
    auto createItem = LookupProc<SHCreateItemFromParsingNameFn>(shell32, "SHCreateItemFromParsingName");
    ComPtr<IShellItem> folder;
    if (createItem && SUCCEEDED(createItem(start, nullptr, IID_IShellItem, folder.put_void())))
      dialog->SetDefaultFolder(folder.get());
  }
  dialog->Show(owner);
  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put()))) return std::wstring();
  UniqueTaskMemory<wchar_t*> path;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path) return std::wstring();
  return path.get();
}

std::wstring BrowseWithFolderTree(HWND owner) {
  wchar_t display[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  if (UniqueTaskMemory<PIDLIST_ABSOLUTE> list{SHBrowseForFolderW(&info)})
    SHGetPathFromIDListW(list.get(), display);
  return display;
}

}  // namespace

std::wstring BrowseForFolder(HWND owner, int csidl) {
  PreloadFolderPickerLibraries();
  if (IsOsAtLeast(OS_CODE_VISTA)) return BrowseWithFileDialog(owner, csidl);
  return BrowseWithFolderTree(owner);
}
