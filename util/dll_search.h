// Where the setup's DLLs come from. The setup runs elevated from the download folder, where other
// downloads land, and Windows looks for a DLL that is not a KnownDLL in the program's folder first:
// a DLL of a system name planted there must never be loaded. The build imports only the core
// system DLLs the ordinary way; every other one is delay-loaded, and the delay-load hook of
// dll_search_win.cpp loads it by its full path (LoadSystemLibrary).
#pragma once

// Restricts every later DLL search of the process, the loader's own searches for the imports of
// DLLs included, to the system folder (SetDefaultDllDirectories, where the system has it: not on
// Windows XP or on Windows 7 without its loader update). The first step of the process.
void RestrictDllSearchToSystemFolder();

// True where the system has the loader's search flags (LOAD_LIBRARY_SEARCH_SYSTEM32 and the like):
// kernel32 exports AddDllDirectory. Found out once.
bool HasDllSearchFlags();

// Load by their full paths the system DLLs that system components load later by bare name, so
// that those loads find them in memory also where the search is not restricted (Windows XP, a
// Windows 7 without the update, and delay loads that some system DLLs resolve outside the
// restriction). Kept loaded until the process ends.
//   - before the common controls start: the theme DLLs they load (uxtheme, dwmapi);
void PreloadCommonControlsLibraries();
//   - before GDI+ starts: the imaging DLLs it loads to decode the skin's images (WindowsCodecs,
//     propsys).
void PreloadDrawingLibraries();
//   - before the folder picker opens: the drawing DLL that the theme DLL loads by its delay import
//     while the picker draws (msimg32).
void PreloadFolderPickerLibraries();
//   - before WinINet opens its first connection: what its TLS path loads by bare name, WinINet's
//     delay imports of the certificate and security DLLs (crypt32 with its bcrypt, secur32), and,
//     where the search cannot be restricted, the security packages that secur32 loads by bare name
//     (kerberos, msv1_0, schannel). A DLL that the system folder lacks is skipped.
void PreloadSecureConnectionLibraries();
