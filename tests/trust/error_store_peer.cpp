// A second module of ours in the test process: carries its own copy of the error store and
// shares the store with the executable through the named mutex and the published block.
#include <windows.h>

#include "trust/error_store.h"

extern "C" {
__declspec(dllexport) uint32_t __cdecl PeerSetLibraryError(uint32_t code) { return SetLibraryError(code); }
__declspec(dllexport) ThreadLastErrorInfo* __cdecl PeerRecord() { return GetThreadLastErrorRecord(); }
__declspec(dllexport) int __cdecl PeerAttached() { return ErrorStoreAttached() ? 1 : 0; }
}
