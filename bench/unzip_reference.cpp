// The essential work of extracting a payload container ("Buin", as tools/pack_payload.py writes it),
// for bench/unzip-benchmark.sh to measure the setup against: per entry one LzmaDecode into a new
// block of the entry's size, the x86 filter, zlib's CRC-32 and one write of a new file. Nothing
// else: no logging, no folder creation (the benchmark's payload is flat), no checks beyond the
// decoder's status and the CRC.
//   unzip_reference.exe [--with-start] PAYLOAD.BIN OUT_DIR       exit code 0 on success
// --with-start first makes the start that the setup's entry makes in every mode, extract-only too:
// COM on the thread, the desktop's window procedure once, the common controls, and the lookup of
// another setup's window. Its system DLLs are loaded only then, so the plain run stays free of them.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <lzma/7zTypes.h>
#include <lzma/Bra.h>
#include <lzma/LzmaDec.h>
#include <zlib.h>

namespace {

void* Alloc(ISzAllocPtr, size_t size) { return std::malloc(size); }
void Free(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc kAlloc = {Alloc, Free};

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int Fail(const char* what, unsigned index) {
  std::fprintf(stderr, "unzip_reference: %s (entry %u)\n", what, index);
  return 1;
}

// Loads a DLL from the system folder and looks a function up in it; null when either is missing.
template <class Fn>
Fn SystemFunction(const wchar_t* dll, const char* name) {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 1 + wcslen(dll) >= MAX_PATH) return nullptr;
  wcscat(path, L"\\");
  wcscat(path, dll);
  HMODULE module = LoadLibraryW(path);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

bool SetupStart() {
  auto coInitialize = SystemFunction<HRESULT(WINAPI*)(void*)>(L"ole32.dll", "CoInitialize");
  auto defWindowProc =
      SystemFunction<LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM)>(L"user32.dll", "DefWindowProcW");
  auto findWindow =
      SystemFunction<HWND(WINAPI*)(const wchar_t*, const wchar_t*)>(L"user32.dll", "FindWindowW");
  auto initControls =
      SystemFunction<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>(L"comctl32.dll", "InitCommonControlsEx");
  if (!coInitialize || !defWindowProc || !findWindow || !initControls) return false;
  coInitialize(nullptr);
  defWindowProc(nullptr, 0, 0, 0);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  initControls(&controls);
  findWindow(L"OndrelSetupWndClass", nullptr);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool withStart = argc == 4 && std::wcscmp(argv[1], L"--with-start") == 0;
  if (argc != 3 && !withStart) {
    std::fprintf(stderr, "usage: unzip_reference [--with-start] PAYLOAD.BIN OUT_DIR\n");
    return 2;
  }
  if (withStart) {
    if (!SetupStart()) return Fail("the start's system functions are missing", 0);
    ++argv;
  }
  // Mapped, as the setup's payload is mapped with its executable.
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("cannot open the payload", 0);
  DWORD size = GetFileSize(file, nullptr);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const uint8_t* base =
      mapping ? static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) : nullptr;
  if (base == nullptr || size < 12 || Le32(base) != 0x6E697542) return Fail("not a payload container", 0);

  const uint32_t count = Le32(base + 4);
  const uint8_t* record = base + 8;
  const uint8_t* records[128];
  if (count > 128) return Fail("too many entries", count);
  for (uint32_t i = 0; i < count; ++i) {
    records[i] = record;
    record += Le32(record);
  }
  const uint8_t* data = record + 4;  // behind the directory's CRC-32
  const std::wstring folder = std::wstring(argv[2]) + L"\\";

  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = records[i];
    const uint32_t packed = Le32(r + 4), unpacked = Le32(r + 8), crc = Le32(r + 12);
    const char* name = reinterpret_cast<const char*>(r + 24);
    const uint8_t* area = data;
    data += packed;
    if (area[0] != 1) return Fail("not LZMA with the x86 filter", i);

    uint8_t* block = static_cast<uint8_t*>(std::malloc(unpacked ? unpacked : 1));
    if (block == nullptr) return Fail("no memory", i);
    SizeT produced = unpacked, consumed = packed - 6;
    ELzmaStatus status;
    SRes res = LzmaDecode(block, &produced, area + 6, &consumed, area + 1, LZMA_PROPS_SIZE, LZMA_FINISH_END,
                          &status, &kAlloc);
    if (res != SZ_OK || status != LZMA_STATUS_FINISHED_WITH_MARK || produced != unpacked)
      return Fail("decode", i);
    UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    z7_BranchConvSt_X86_Dec(block, unpacked, 0, &state);
    if (crc32(0, block, unpacked) != crc) return Fail("CRC-32", i);

    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH)) return Fail("name", i);
    HANDLE out = CreateFileW((folder + wide).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (out == INVALID_HANDLE_VALUE || !WriteFile(out, block, unpacked, &written, nullptr) ||
        written != unpacked) {
      return Fail("write", i);
    }
    CloseHandle(out);
    std::free(block);
  }
  return 0;
}
