#!/usr/bin/env python3
"""Copies a PE file with every access permission taken from its resource section, so that the loader
maps those pages without any access: a damaged image whose version resource cannot be read.

    unreadable_rsrc.py IN OUT
"""
import struct
import sys

# Execute, read and write: without any of them the pages get no access.
IMAGE_SCN_MEM_ACCESS = 0xE0000000

data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional_size = struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional_size
for i in range(sections):
    at = table + 40 * i
    if data[at:at + 8].rstrip(b"\0") == b".rsrc":
        flags = struct.unpack_from("<I", data, at + 36)[0]
        struct.pack_into("<I", data, at + 36, flags & ~IMAGE_SCN_MEM_ACCESS)
        break
else:
    sys.exit("no .rsrc section in " + sys.argv[1])
open(sys.argv[2], "wb").write(data)
