#!/usr/bin/env python3
"""Writes the setup's payload container ("Buin") from a folder, and reads one back.

  pack_payload.py pack SRC_DIR OUT [--method GLOB=METHOD]... [--default-method METHOD]
                       [--rename OLD=NEW]... [--damage KIND[=ARG]]...
  pack_payload.py list PAYLOAD
  pack_payload.py unpack PAYLOAD DEST_DIR

Layout (little-endian):
  "Buin", entry count, the entry records, CRC-32 of everything before it, then the data areas.
  Record: length L (25..1024), packed size, unpacked size, CRC-32 of the file, FILETIME, UTF-8 name
  with backslashes, NUL (the record's last byte).
  Data area: method byte (0xFF stored, 0 LZMA, 1 x86 filter then LZMA), then for 0 and 1 the five LZMA
  property bytes and a raw LZMA stream that ends with the end marker.

METHOD is one of stored, lzma, x86 (default: x86, as in the product's own payload). GLOB matches the
entry's name with forward or back slashes ("*.txt", "Utils/*"); the last matching --method wins.

--damage makes broken containers for tests; each KIND is applied in the order given:
  header-crc            the directory's CRC-32 no longer matches
  entry-crc=I           entry I's recorded CRC-32 is wrong (the directory CRC is recomputed)
  flip-data=I           one byte of entry I's stored bytes or LZMA stream is changed
  bad-method=I          entry I's method byte becomes 2
  truncate-stream=I     entry I's LZMA stream loses its end marker (its packed size shrinks to match)
  trailing-byte         one byte is appended after the last data area
  missing-byte          the last byte of the last data area is removed
  count=N               the entry count field says N (the directory CRC is recomputed)
  record-nul=I          entry I's record no longer ends with a 0 byte (the directory CRC is recomputed)
--rename stores the file OLD (its name in the folder, with backslashes) under the name NEW, which may be
anything, including names that leave the target folder; bytes that are no UTF-8 come through as
Python's surrogate escapes (a command-line argument carries them so).
"""

import argparse
import fnmatch
import lzma
import os
import struct
import sys
import zlib

MAGIC = b"Buin"
MAX_ENTRIES = 128
METHOD_STORED = 0xFF
METHOD_LZMA = 0
METHOD_LZMA_X86 = 1
METHODS = {"stored": METHOD_STORED, "lzma": METHOD_LZMA, "x86": METHOD_LZMA_X86}

# lc 3, lp 0, pb 2, dictionary 16 MiB: the properties byte (pb * 5 + lp) * 9 + lc = 0x5D.
LZMA_LC, LZMA_LP, LZMA_PB = 3, 0, 2
LZMA_DICT = 16 << 20
LZMA_PROPS = bytes([(LZMA_PB * 5 + LZMA_LP) * 9 + LZMA_LC]) + struct.pack("<I", LZMA_DICT)

# Seconds between 1601-01-01 and 1970-01-01, for FILETIME.
EPOCH_DIFF = 11644473600


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def compress(data, method):
    if method == METHOD_STORED:
        return bytes([METHOD_STORED]) + data
    lzma1 = {"id": lzma.FILTER_LZMA1, "dict_size": LZMA_DICT, "lc": LZMA_LC, "lp": LZMA_LP,
             "pb": LZMA_PB, "preset": 9 | lzma.PRESET_EXTREME if len(data) < (1 << 20) else 9}
    filters = [lzma1] if method == METHOD_LZMA else [{"id": lzma.FILTER_X86}, lzma1]
    # The raw LZMA1 encoder always ends its stream with the end marker, which the reader requires.
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
    return bytes([method]) + LZMA_PROPS + stream


def decompress(area, unpacked_size):
    method = area[0]
    if method == METHOD_STORED:
        return area[1:]
    if method not in (METHOD_LZMA, METHOD_LZMA_X86) or len(area) < 6:
        raise ValueError("bad method %d" % method)
    props = area[1:6]
    d = props[0]
    lzma1 = {"id": lzma.FILTER_LZMA1, "lc": d % 9, "lp": (d // 9) % 5, "pb": d // 45,
             "dict_size": struct.unpack("<I", props[1:5])[0]}
    filters = [lzma1] if method == METHOD_LZMA else [{"id": lzma.FILTER_X86}, lzma1]
    dec = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
    return dec.decompress(area[6:], max_length=unpacked_size + 1)


class Entry:
    def __init__(self, name, data, method, filetime):
        self.name = name
        self.data = data
        self.method = method
        self.filetime = filetime
        self.area = compress(data, method)
        self.crc = crc32(data)


def record_bytes(e):
    # surrogateescape: a test can give bytes that are no UTF-8 ("\udcff" is the byte 0xFF).
    name = e.name.encode("utf-8", "surrogateescape") + b"\0"
    length = 24 + len(name)
    if length > 1024:
        raise ValueError("entry name too long: %s" % e.name)
    return struct.pack("<IIIIQ", length, len(e.area), len(e.data), e.crc, e.filetime) + name


def container(entries, count=None):
    """Returns (bytes, record offsets, data offsets)."""
    head = bytearray(MAGIC + struct.pack("<I", len(entries) if count is None else count))
    rec_offsets = []
    for e in entries:
        rec_offsets.append(len(head))
        head += record_bytes(e)
    head += struct.pack("<I", crc32(bytes(head)))
    out = bytearray(head)
    data_offsets = []
    for e in entries:
        data_offsets.append(len(out))
        out += e.area
    return out, rec_offsets, data_offsets


def fix_header_crc(buf, rec_offsets, entries):
    end = rec_offsets[-1] + struct.unpack_from("<I", buf, rec_offsets[-1])[0] if entries else 8
    struct.pack_into("<I", buf, end, crc32(bytes(buf[:end])))


def apply_damage(entries, damages):
    count = None
    for kind, arg in damages:
        if kind == "count":
            count = int(arg)
        elif kind == "truncate-stream":
            e = entries[int(arg)]
            if e.method == METHOD_STORED:
                raise ValueError("truncate-stream needs an LZMA entry")
            # The end marker lives in the last few bytes of a raw LZMA1 stream.
            e.area = e.area[:-6]
    buf, rec_offsets, data_offsets = container(entries, count)
    for kind, arg in damages:
        if kind == "header-crc":
            end = len(buf) - sum(len(e.area) for e in entries) - 4
            struct.pack_into("<I", buf, end, struct.unpack_from("<I", buf, end)[0] ^ 0xFFFFFFFF)
        elif kind == "entry-crc":
            i = int(arg)
            off = rec_offsets[i] + 12
            struct.pack_into("<I", buf, off, struct.unpack_from("<I", buf, off)[0] ^ 1)
            fix_header_crc(buf, rec_offsets, entries)
        elif kind == "record-nul":
            i = int(arg)
            length = struct.unpack_from("<I", buf, rec_offsets[i])[0]
            buf[rec_offsets[i] + length - 1] = ord("x")
            fix_header_crc(buf, rec_offsets, entries)
        elif kind == "flip-data":
            i = int(arg)
            e = entries[i]
            if e.method == METHOD_STORED:
                if not e.data:
                    raise ValueError("flip-data needs a non-empty entry")
                pos = data_offsets[i] + 1 + len(e.data) // 2
            else:
                # Early in the stream, well before the end marker.
                pos = data_offsets[i] + 6 + min(8, len(e.area) - 7)
            buf[pos] ^= 0x55
        elif kind == "bad-method":
            buf[data_offsets[int(arg)]] = 2
        elif kind == "trailing-byte":
            buf.append(0)
        elif kind == "missing-byte":
            del buf[-1]
        elif kind in ("count", "truncate-stream"):
            pass
        else:
            raise ValueError("unknown damage %s" % kind)
    return bytes(buf)


def collect(src, default_method, method_rules, renames):
    files = []
    for root, dirs, names in os.walk(src):
        dirs.sort()
        for n in sorted(names):
            files.append(os.path.join(root, n))
    entries = []
    for path in files:
        rel = os.path.relpath(path, src).replace(os.sep, "\\")
        slash = rel.replace("\\", "/")
        method = default_method
        for pattern, m in method_rules:
            if fnmatch.fnmatchcase(slash, pattern.replace("\\", "/")):
                method = m
        with open(path, "rb") as f:
            data = f.read()
        ft = (int(os.stat(path).st_mtime) + EPOCH_DIFF) * 10_000_000
        entries.append(Entry(renames.pop(rel, rel), data, method, ft))
    if renames:
        raise ValueError("--rename of missing files: %s" % ", ".join(renames))
    if len(entries) > MAX_ENTRIES:
        raise ValueError("%d files, at most %d fit" % (len(entries), MAX_ENTRIES))
    return entries


def parse(buf):
    """Reads a container back; raises ValueError on a layout the setup would reject at parse time.

    The names are not checked: the setup's own rules for them (install/payload_names.h) decide."""
    if len(buf) < 8 or buf[:4] != MAGIC:
        raise ValueError("no container")
    (count,) = struct.unpack_from("<I", buf, 4)
    if count > MAX_ENTRIES:
        raise ValueError("count %d" % count)
    pos = 8
    recs = []
    for _ in range(count):
        if len(buf) - pos < 25:
            raise ValueError("record past end")
        length, packed, unpacked, crc, ft = struct.unpack_from("<IIIIQ", buf, pos)
        if length < 25 or length > 1024 or length > len(buf) - pos or buf[pos + length - 1] != 0:
            raise ValueError("bad record at %d" % pos)
        name = bytes(buf[pos + 24:pos + length]).split(b"\0", 1)[0].decode("utf-8", "surrogateescape")
        recs.append((name, packed, unpacked, crc, ft))
        pos += length
    if len(buf) - pos < 4 or struct.unpack_from("<I", buf, pos)[0] != crc32(bytes(buf[:pos])):
        raise ValueError("header CRC")
    pos += 4
    out = []
    for name, packed, unpacked, crc, ft in recs:
        if packed > len(buf) - pos:
            raise ValueError("data past end")
        out.append((name, unpacked, crc, bytes(buf[pos:pos + packed])))
        pos += packed
    if pos != len(buf):
        raise ValueError("%d bytes after the last entry" % (len(buf) - pos))
    return out


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("pack")
    p.add_argument("src")
    p.add_argument("out")
    p.add_argument("--default-method", choices=METHODS, default="x86")
    p.add_argument("--method", action="append", default=[], metavar="GLOB=METHOD")
    p.add_argument("--rename", action="append", default=[], metavar="OLD=NEW")
    p.add_argument("--damage", action="append", default=[], metavar="KIND[=ARG]")
    l = sub.add_parser("list")
    l.add_argument("payload")
    u = sub.add_parser("unpack")
    u.add_argument("payload")
    u.add_argument("dest")
    a = ap.parse_args(argv)

    if a.cmd == "pack":
        rules = []
        for r in a.method:
            pattern, _, m = r.rpartition("=")
            if m not in METHODS or not pattern:
                ap.error("bad --method %r" % r)
            rules.append((pattern, METHODS[m]))
        renames = {}
        for r in a.rename:
            old, sep, new = r.partition("=")
            if not sep:
                ap.error("bad --rename %r" % r)
            renames[old] = new
        damages = [(d.partition("=")[0], d.partition("=")[2]) for d in a.damage]
        entries = collect(a.src, METHODS[a.default_method], rules, renames)
        data = apply_damage(entries, damages)
        tmp = a.out + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, a.out)
        return 0

    with open(a.payload, "rb") as f:
        buf = f.read()
    names = {v: k for k, v in METHODS.items()}
    for name, unpacked, crc, area in parse(buf):
        if a.cmd == "list":
            print("%-6s %10d %10d %08x %s" % (names.get(area[0], "?%d" % area[0]) if area else "-",
                                              len(area), unpacked, crc, name))
            continue
        data = decompress(area, unpacked)
        if len(data) != unpacked or crc32(data) != crc:
            raise ValueError("entry %s does not verify" % name)
        path = os.path.join(a.dest, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (ValueError, OSError, lzma.LZMAError) as e:
        print("pack_payload: %s" % e, file=sys.stderr)
        sys.exit(1)
