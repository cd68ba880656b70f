#!/usr/bin/env python3
"""Checks that a Windows executable imports nothing that Windows XP lacks.

    tools/check-xp-imports.py [--setup] FILE.exe [more files]

Reads the import table with objdump, and the delay-import descriptors from the file itself (the
mingw linker does not list them in the PE header's delay-import directory), and fails on:
  - any DLL outside the set that XP ships (api-ms-win-* sets, ucrtbase, vcruntime, ...);
  - any function listed in tools/xp-missing-imports.txt (functions added in Vista or later that the C
    and C++ runtimes, winpthreads or libcrypto are known to reach for);
  - psapi's K32* exports of kernel32 and the CRT's *_s functions, which XP's msvcrt.dll lacks.
With --setup (the shipped setup) it also fails on a static import from any DLL outside the core set
below: the setup is started from the download folder, and the loader resolves static imports before
any of its code can keep a planted DLL of a system name out; every other DLL must be delay-loaded.
Our own code is compiled with _WIN32_WINNT=0x0501, so the headers do not even declare newer functions;
what this check guards against is the libraries linked into the setup.
"""
import pathlib
import re
import struct
import subprocess
import sys

XP_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
    "ole32.dll", "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll", "ws2_32.dll",
    "wininet.dll", "iphlpapi.dll", "netapi32.dll", "psapi.dll", "version.dll", "crypt32.dll",
    "winmm.dll", "gdiplus.dll", "msimg32.dll", "ntdll.dll", "imagehlp.dll", "userenv.dll",
    "setupapi.dll", "wintrust.dll", "rpcrt4.dll", "secur32.dll", "uxtheme.dll",
}

# The only DLLs the shipped setup may import statically.
SETUP_STATIC_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "msvcrt.dll", "shlwapi.dll", "comdlg32.dll",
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


def delay_imports(path):
    """(dll, None) for each delay-import descriptor, then (dll, function) for each name it imports.

    Descriptors (32 bytes, attributes 1: RVA-based) are found by scanning the sections at 4-byte
    steps for one whose DLL name, module handle, IAT and name table all lie in the image and whose
    name table leads to hint/name entries."""
    data = pathlib.Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    nsections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + opt_size
    sections = []
    for i in range(nsections):
        vsize, va, rsize, raw = struct.unpack_from("<4I", data, table + 40 * i + 8)
        sections.append((va, max(vsize, rsize), raw, rsize))

    def offset(rva):
        for va, size, raw, rsize in sections:
            if va <= rva < va + size:
                return raw + (rva - va) if rva - va < rsize else None
        return None

    def text(rva):
        at = offset(rva)
        if at is None:
            return None
        end = data.find(b"\0", at, at + 256)
        name = data[at:end] if end > at else b""
        return name.decode("ascii") if re.fullmatch(rb"[A-Za-z0-9_.@?$]+", name) else None

    for va, size, raw, rsize in sections:
        for at in range(raw, raw + rsize - 32 + 1, 4):
            attrs, name_rva, hmod_rva, iat_rva, int_rva = struct.unpack_from("<5I", data, at)
            if attrs != 1 or not name_rva or not int_rva:
                continue
            dll = text(name_rva)
            if not dll or not dll.lower().endswith(".dll") or None in (offset(hmod_rva), offset(iat_rva)):
                continue
            entry = offset(int_rva)
            names = []
            while entry is not None and entry + 4 <= len(data):
                thunk = struct.unpack_from("<I", data, entry)[0]
                if thunk == 0:
                    break
                fn = None if thunk & 0x80000000 else text(thunk + 2)
                if fn is None:
                    names = None
                    break
                names.append(fn)
                entry += 4
            if names is None or entry is None:
                continue
            yield dll.lower(), None
            for fn in names:
                yield dll.lower(), fn


def main():
    args = sys.argv[1:]
    setup = "--setup" in args
    files = [a for a in args if a != "--setup"]
    missing_file = pathlib.Path(__file__).with_name("xp-missing-imports.txt")
    missing = {l.split("#")[0].strip() for l in missing_file.read_text().splitlines()} - {""}
    bad = []
    for exe in files:
        count = 0
        delayed = []
        for kind, listing in (("imports", imports(exe)), ("delay-loads", delay_imports(exe))):
            for dll, fn in listing:
                if fn is None:
                    if dll not in XP_DLLS:
                        bad.append(f"{exe}: {kind} {dll}, which Windows XP does not ship")
                    if kind == "imports" and setup and dll not in SETUP_STATIC_DLLS:
                        bad.append(f"{exe}: imports {dll} statically; only "
                                   f"{', '.join(sorted(SETUP_STATIC_DLLS))} may be")
                    if kind == "delay-loads":
                        delayed.append(dll)
                    continue
                count += 1
                if fn in missing or fn.startswith("K32") or (dll == "msvcrt.dll" and fn.endswith("_s")):
                    bad.append(f"{exe}: {dll}!{fn} does not exist on Windows XP")
        print(f"{exe}: {count} imported functions checked; delay-loaded: {', '.join(delayed) or 'none'}")
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
