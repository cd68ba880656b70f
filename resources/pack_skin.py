#!/usr/bin/env python3
"""Packs the skin tree (lang/ and themes/ below this folder) into the zip the setup embeds.

Entry names start with "resources/", folders get their own entries, and every entry carries the
same fixed time, so the archive only changes when a file does.

  pack_skin.py SOURCE_DIR OUTPUT_ZIP
"""
import os
import sys
import zipfile

FIXED_TIME = (2024, 1, 1, 0, 0, 0)
PACKED_FOLDERS = ("lang", "themes")


def entries(source):
    for top in PACKED_FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(source, top)):
            dirs.sort()
            rel = os.path.relpath(folder, source).replace(os.sep, "/")
            yield rel + "/", None
            for name in sorted(files):
                yield rel + "/" + name, os.path.join(folder, name)


def main():
    source, output = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    tmp = output + ".tmp"
    with zipfile.ZipFile(tmp, "w") as zf:
        for name, path in entries(source):
            info = zipfile.ZipInfo("resources/" + name, FIXED_TIME)
            if path is None:
                info.external_attr = 0o40755 << 16 | 0x10
                zf.writestr(info, b"")
                continue
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                zf.writestr(info, f.read())
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
