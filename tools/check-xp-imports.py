#!/usr/bin/env python3
"""Checks that a Windows executable imports nothing that Windows XP lacks.

    tools/check-xp-imports.py FILE.exe [more files]

Reads the import table with objdump and fails on:
  - any DLL outside the set that XP ships (api-ms-win-* sets, ucrtbase, vcruntime, ...);
  - any function listed in tools/xp-missing-imports.txt (functions added in Vista or later that the C
    and C++ runtimes, winpthreads or libcrypto are known to reach for);
  - psapi's K32* exports of kernel32 and the CRT's *_s functions, which XP's msvcrt.dll lacks.
Our own code is compiled with _WIN32_WINNT=0x0501, so the headers do not even declare newer functions;
what this check guards against is the libraries linked into the setup.
"""
import pathlib
import re
import subprocess
import sys

XP_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
    "ole32.dll", "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll", "ws2_32.dll",
    "wininet.dll", "iphlpapi.dll", "netapi32.dll", "psapi.dll", "version.dll", "crypt32.dll",
    "winmm.dll", "gdiplus.dll", "msimg32.dll", "ntdll.dll", "imagehlp.dll", "userenv.dll",
    "setupapi.dll", "wintrust.dll", "rpcrt4.dll", "secur32.dll", "uxtheme.dll",
}


def imports(path):
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(path)], check=True,
                         capture_output=True, text=True).stdout
    dll = None
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            yield dll, None
            continue
        m = re.match(r"\s+[0-9a-f]+\s+(\d+)\s+(\S+)$", line)
        if dll and m:
            yield dll, m.group(2)


def main():
    missing_file = pathlib.Path(__file__).with_name("xp-missing-imports.txt")
    missing = {l.split("#")[0].strip() for l in missing_file.read_text().splitlines()} - {""}
    bad = []
    for exe in sys.argv[1:]:
        count = 0
        for dll, fn in imports(exe):
            if fn is None:
                if dll not in XP_DLLS:
                    bad.append(f"{exe}: imports {dll}, which Windows XP does not ship")
                continue
            count += 1
            if fn in missing or fn.startswith("K32") or (dll == "msvcrt.dll" and fn.endswith("_s")):
                bad.append(f"{exe}: {dll}!{fn} does not exist on Windows XP")
        print(f"{exe}: {count} imported functions checked")
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
