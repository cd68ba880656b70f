#!/usr/bin/env python3
"""Makes a delay-import library from a mingw-w64 import library.

    tools/make-delay-import.py --tool-prefix i686-w64-mingw32- IMPORT_LIB DLL_NAME OUT.a

Every function that IMPORT_LIB imports by name from DLL_NAME is listed in a module-definition file
(the stdcall decoration kept for the symbol, the import name as the DLL exports it), and dlltool
turns that into OUT.a with --output-delaylib. A program linked against OUT.a instead of IMPORT_LIB
calls the same functions, but the DLL is loaded when the first of them is called, through the
delay-load helper and its notify hook, not by the loader at process start.
"""
import argparse
import pathlib
import re
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def import_names(objdump, lib):
    """member -> the name its .idata$6 section holds (after the two-byte hint)."""
    names = {}
    member = None
    data = bytearray()

    def flush():
        if member is not None and len(data) > 2:
            names[member] = bytes(data[2:]).split(b"\0", 1)[0].decode("ascii")

    for line in run([objdump, "-s", "-j", ".idata$6", lib]).splitlines():
        m = re.match(r"^(\S+):\s+file format ", line)
        if m:
            flush()
            member, data = m.group(1), bytearray()
            continue
        m = re.match(r"^ [0-9a-f]{4,} ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if m and member is not None:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    flush()
    return names


def thunks(nm, lib):
    """member -> the code symbol of its import thunk."""
    out = {}
    for line in run([nm, "-A", lib]).splitlines():
        m = re.match(r"^.*?:([^:]+):[0-9a-f]+ T (\S+)$", line)
        if m:
            out[m.group(1)] = m.group(2)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool-prefix", default="i686-w64-mingw32-")
    p.add_argument("import_lib")
    p.add_argument("dll_name")
    p.add_argument("output")
    a = p.parse_args()
    names = import_names(a.tool_prefix + "objdump", a.import_lib)
    code = thunks(a.tool_prefix + "nm", a.import_lib)
    lines = []
    for member, symbol in sorted(code.items()):
        name = names.get(member)
        if name is None:
            continue  # a helper object of the library, not an import
        decorated = symbol[1:] if symbol.startswith("_") else symbol
        if re.sub(r"@\d+$", "", decorated) != name:
            print(f"{a.import_lib}: {symbol} imports {name}; left out", file=sys.stderr)
            continue
        lines.append(decorated)
    if not lines:
        print(f"{a.import_lib}: no imports found", file=sys.stderr)
        return 1
    out = pathlib.Path(a.output)
    out.parent.mkdir(parents=True, exist_ok=True)
    deffile = out.with_suffix(".def")
    deffile.write_text(f"LIBRARY {a.dll_name}\nEXPORTS\n" + "".join(f"  {l}\n" for l in lines))
    # --kill-at: the DLL exports each stdcall function under its bare name.
    run([a.tool_prefix + "dlltool", "--kill-at", "--dllname", a.dll_name, "--input-def", str(deffile),
         "--output-delaylib", str(out)])
    # GNU ld drops the code section of an import member whose thunk symbol nobody calls (code that
    # declares the function dllimport calls through __imp_ directly). In a delay-import member
    # that section also holds the stub that the IAT slot points at until the first call, so the
    # slot would read 0. As a non-code section of another name ld keeps it; the linker script still
    # places .text$* in the executable .text section.
    run([a.tool_prefix + "objcopy", "--rename-section", ".text=.text$delayload,contents,alloc,load,readonly,data",
         str(out)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
