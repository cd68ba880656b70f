#!/usr/bin/env python3
"""Makes the payload tests' fixtures: a small product folder and containers packed from it.

  make_payload_fixtures.py PACK_TOOL OUT_DIR

OUT_DIR/src/ is the folder (nested folders, an empty file, a Chinese name, bytes full of x86 calls
and jumps); OUT_DIR/<case>.bin are its containers, good.bin valid with every method, the rest
damaged one way each (see CASES).
"""
import os
import random
import shutil
import subprocess
import sys

# The methods of good.bin; the damaged ones use the same source and methods.
METHODS = ["--default-method", "lzma", "--method", "*.exe=x86", "--method", "*.dll=x86",
           "--method", "*.txt=stored", "--method", "stored/*=stored"]

CASES = {
    "good": [],
    "header_crc": ["--damage", "header-crc"],
    "entry_crc": ["--damage", "entry-crc=2"],
    "stored_flip": ["--damage", "flip-data=%STORED%"],
    "lzma_flip": ["--damage", "flip-data=%X86%"],
    "bad_method": ["--damage", "bad-method=2"],
    "no_end_marker": ["--damage", "truncate-stream=%X86%"],
    "trailing_byte": ["--damage", "trailing-byte"],
    "missing_byte": ["--damage", "missing-byte"],
    "count_129": ["--damage", "count=129"],
    "record_nul": ["--damage", "record-nul=1"],
    "name_parent": ["--rename", "readme.txt=..\\..\\escaped.txt"],
    "name_rooted": ["--rename", "readme.txt=\\escaped.txt"],
    "name_drive": ["--rename", "readme.txt=C:escaped.txt"],
    # Names Windows would write somewhere else or not at all.
    "name_device": ["--rename", "readme.txt=sub\\NUL.txt"],
    "name_trailing": ["--rename", "readme.txt=trail. "],
    "name_case_twin": ["--rename", "config\\empty.ini=CONFIG\\Settings.INI"],
    # Names Windows would fold into another entry's name, or refuses to create. The empty component
    # comes after config\settings.ini, which Windows would overwrite with it.
    "name_empty_component": ["--rename", "stored\\noise.bin=config\\\\settings.ini"],
    "name_trailing_separator": ["--rename", "readme.txt=notes\\"],
    "name_refused_char": ["--rename", "readme.txt=what?.txt"],
    "name_control_char": ["--rename", "readme.txt=bell\x07.txt"],
    # 256 UTF-16 units in 768 bytes of UTF-8.
    "name_long_component": ["--rename", "readme.txt=" + "\u6587" * 256],
    # A file that another entry needs as its folder, before it and after it.
    "name_file_then_folder": ["--rename", "readme.txt=config"],
    "name_folder_then_file": ["--rename", "stored\\noise.bin=Utils"],
    "name_com0": ["--rename", "readme.txt=COM0"],
    "name_lpt0": ["--rename", "readme.txt=Utils\\lpt0.txt"],
    # Not UTF-8: a converter that drops the byte 0xFF would read ".\xFF." as "..".
    "name_not_utf8": ["--rename", "readme.txt=.\udcff.\\escaped.txt"],
}


def x86_like(rng, size):
    """Bytes with many CALL (E8) and JMP (E9) opcodes, so the x86 filter really changes them."""
    out = bytearray()
    while len(out) < size:
        r = rng.random()
        if r < 0.3:
            out += bytes([0xE8 if rng.random() < 0.7 else 0xE9]) + rng.randrange(0, 1 << 20).to_bytes(4, "little")
        elif r < 0.6:
            out += bytes([0x55, 0x8B, 0xEC, 0x83, 0xEC, rng.randrange(256)])
        else:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
    return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(tool, out):
    rng = random.Random(20261218)
    src = os.path.join(out, "src")
    shutil.rmtree(src, ignore_errors=True)
    write(os.path.join(src, "Ondrel.exe"), x86_like(rng, 200_000))
    write(os.path.join(src, "Utils", "helper.dll"), x86_like(rng, 30_000) + b"\xE8\x01\x02")
    write(os.path.join(src, "readme.txt"), "Ondrel fixture.\r\n".encode() * 20)
    write(os.path.join(src, "config", "settings.ini"), b"[main]\r\nkey=value\r\n" * 50)
    write(os.path.join(src, "config", "empty.ini"), b"")
    write(os.path.join(src, "stored", "empty.bin"), b"")
    write(os.path.join(src, "stored", "noise.bin"), bytes(rng.randrange(256) for _ in range(5000)))
    write(os.path.join(src, "deep", "a", "b", "c", "leaf.dat"), b"leaf " * 300)
    write(os.path.join(src, "文档", "说明.txt"), "欢迎使用。\r\n".encode())

    # Entry indexes in the packer's order (sorted walk), for the damage that names one.
    names = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        names += [os.path.relpath(os.path.join(root, n), src).replace(os.sep, "\\") for n in sorted(files)]
    index = {"%STORED%": str(names.index("readme.txt")), "%X86%": str(names.index("Ondrel.exe"))}
    with open(os.path.join(out, "names.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(names) + "\n")

    for case, extra in CASES.items():
        args = [a.replace("%STORED%", index["%STORED%"]).replace("%X86%", index["%X86%"]) for a in extra]
        subprocess.run([sys.executable, tool, "pack", src, os.path.join(out, case + ".bin")] + METHODS + args,
                       check=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
