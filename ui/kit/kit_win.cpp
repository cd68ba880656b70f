#include "ui/kit/kit_win.h"

#include <objidl.h>
#include <gdiplus.h>

#include <memory>

#include "ui/kit/kit_log.h"
#include "ui/kit/kit_render_win.h"
#include "util/handles_win.h"

namespace ui {
namespace {

// A started GDI+ (its token): GdiplusShutdown. Kept here, with the only user of GDI+'s header.
struct GdiplusTraits {
  using Type = ULONG_PTR;
  static Type Invalid() { return 0; }
  static bool IsValid(Type token) { return token != 0; }
  static void Close(Type token) { Gdiplus::GdiplusShutdown(token); }
};

struct KitState {
  std::vector<uint8_t> fileBytes;  // the skin zip when it came from a file
  std::string root;                // "resources/"
  std::string themeFolder;         // "resources/themes/default/"
  std::string languageFolder;      // "resources/lang/zh-CN/"
  CreateControlCallback callback = nullptr;
  bool adaptDpi = false;
  int displayPercent = 100;
  int testPercent = 0;
  bool showWithoutActivation = false;
  UniqueResource<GdiplusTraits> gdiplus;
};

KitState& State() {
  static KitState state;
  return state;
}

std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '_');
  return out;
}

std::string FolderOf(const std::wstring& path) {
  std::string folder = NormalizeSkinPath(Narrow(path));
  if (!folder.empty()) folder.push_back('/');
  return folder;
}

int QueryDisplayPercent() {
  int dpi = 0;
  {
    ScopedWindowDc screen(nullptr);
    if (!screen) return 100;
    dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  }
  if (dpi <= 0) return 100;
  return dpi * 100 / 96;
}

// SetProcessDPIAware exists from Vista on; looked up so the setup still starts on XP.
void MakeProcessDpiAware() {
  using Fn = BOOL(WINAPI*)();
  auto fn = LookupProc<Fn>(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware");
  if (fn != nullptr && !fn()) KitLog(L"SetProcessDPIAware failed, error %lu", GetLastError());
}

bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* out) {
  UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart >= (256 << 20)) return false;
  out->resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  return ReadFile(file.get(), out->data(), static_cast<DWORD>(out->size()), &got, nullptr) &&
         got == out->size();
}

}  // namespace

bool OpenSkinZip(const wchar_t* type, int id, const char* password) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (res == nullptr) {
    KitLog(L"OpenSkinZip: no resource %d of its type, error %lu", id, GetLastError());
    return false;
  }
  DWORD size = SizeofResource(module, res);
  HGLOBAL loaded = LoadResource(module, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) {
    KitLog(L"OpenSkinZip: resource %d cannot be loaded, error %lu", id, GetLastError());
    return false;
  }
  State().fileBytes.clear();
  if (!SkinArchive::Instance().Open(static_cast<const uint8_t*>(data), size, password ? password : "")) {
    KitLog(L"OpenSkinZip: resource %d (%lu bytes) is not a readable zip", id, size);
    return false;
  }
  return true;
}

bool OpenSkinZipFile(const std::wstring& path, const char* password) {
  SkinArchive::Instance().Close();
  KitState& s = State();
  if (!ReadFileBytes(path, &s.fileBytes)) {
    KitLog(L"OpenSkinZipFile: cannot read %ls, error %lu", path.c_str(), GetLastError());
    return false;
  }
  if (!SkinArchive::Instance().Open(s.fileBytes.data(), s.fileBytes.size(), password ? password : "")) {
    KitLog(L"OpenSkinZipFile: %ls is not a readable zip", path.c_str());
    return false;
  }
  return true;
}

bool StartKit(const std::wstring& root, CreateControlCallback callback, bool adaptDpi,
              const std::wstring& theme, const std::wstring& language) {
  KitState& s = State();
  s.root = FolderOf(root);
  s.themeFolder = FolderOf(root + L"\\" + theme);
  s.languageFolder = FolderOf(root + L"\\" + language);
  s.callback = callback;
  s.adaptDpi = adaptDpi;
  if (adaptDpi) MakeProcessDpiAware();
  s.displayPercent = adaptDpi ? QueryDisplayPercent() : 100;

  if (!s.gdiplus) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
      s.gdiplus.reset(token);
    } else {
      KitLog(L"StartKit: GDI+ did not start");
    }
  }

  bool ok = true;
  SkinArchive& zip = SkinArchive::Instance();
  std::vector<uint8_t> bytes;
  if (zip.Read(s.themeFolder + "global.xml", &bytes)) {
    std::string error;
    if (!Theme::Instance().Load(bytes.data(), bytes.size(), &error)) {
      KitLog(L"StartKit: global.xml does not parse: %hs", error.c_str());
      ok = false;
    }
  } else {
    KitLog(L"StartKit: no global.xml in the skin archive");
    ok = false;
  }
  if (zip.Read(s.languageFolder + "gdstrings.ini", &bytes)) {
    LanguageTable::GetInstance().Load(bytes.data(), bytes.size());
  } else {
    KitLog(L"StartKit: no gdstrings.ini in the skin archive");
    ok = false;
  }
  return ok;
}

void StopKit() {
  KitState& s = State();
  SkinArchive::Instance().Close();
  s.fileBytes.clear();
  s.fileBytes.shrink_to_fit();
  Theme::Instance().Clear();
  LanguageTable::GetInstance().Clear();
  ReleaseRenderCaches();
  s.gdiplus.reset();
}

const std::string& ThemeFolder() { return State().themeFolder; }

int DpiPercent() {
  const KitState& s = State();
  return s.testPercent > 0 ? s.testPercent : s.displayPercent;
}

int Scale(int pixels) { return MulDiv(pixels, DpiPercent(), 100); }

void SetDpiPercentForTesting(int percent) { State().testPercent = percent; }

CreateControlCallback GetCreateControlCallback() { return State().callback; }

void SetShowWithoutActivationForTesting(bool on) { State().showWithoutActivation = on; }

bool ShowWithoutActivation() { return State().showWithoutActivation; }

}  // namespace ui
