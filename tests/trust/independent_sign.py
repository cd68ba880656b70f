#!/usr/bin/env python3
"""A second, separately written signer for the verifier's tests.

  independent_sign.py KEYDIR OUTDIR

Builds its own small PE images (PE32, PE32+, a native PE32 with the header block at 128 and an
"INIT" section) and signs them in the three formats, written from the format descriptions alone
and sharing no code with sign_pe.py, so that a misreading in one signer does not hide in both.
It reads the throwaway keys of KEYDIR (<role>.key.txt: "n d" in hex) and the DigestInfo header
from KEYDIR/test_keys.txt. Every file name is listed in verifier_independent_test.cpp with the
verdict it must get.
"""
import hashlib
import os
import struct
import sys

TRAILER_LEN = 664
HEADER_BLOCK_MAGIC = 0x82C8851F


def read_key(keydir, role):
    with open(os.path.join(keydir, role + ".key.txt")) as f:
        n, d = (int(x, 16) for x in f.read().split())
    return n, d


def read_prefix(keydir):
    with open(os.path.join(keydir, "test_keys.txt")) as f:
        for line in f:
            if line.startswith("DIGEST_INFO_PREFIX "):
                return bytes.fromhex(line.split()[1])
    raise SystemExit("no DIGEST_INFO_PREFIX in test_keys.txt")


def rsa_sign(key, message):
    """Private operation over 00 01 FF..FF 00 message (at least eight FF bytes)."""
    n, d = key
    k = (n.bit_length() + 7) // 8
    pad = k - 3 - len(message)
    assert pad >= 8
    block = bytes([0, 1]) + bytes([0xFF]) * pad + bytes([0]) + message
    return pow(int.from_bytes(block, "big"), d, n).to_bytes(k, "big")


class Image:
    """Header offsets of a PE image held as a bytearray."""

    def __init__(self, data):
        self.b = bytearray(data)
        self.lfanew = struct.unpack_from("<I", self.b, 60)[0]
        magic = struct.unpack_from("<H", self.b, self.lfanew + 24)[0]
        self.plus = magic == 0x20B
        opt = self.lfanew + 24
        self.checksum_at = opt + 64
        self.security_at = opt + (144 if self.plus else 128)

    def set_security(self, offset, size):
        struct.pack_into("<II", self.b, self.security_at, offset, size)

    def pe_checksum(self):
        """Sum of the little-endian words (CheckSum field skipped), folded to 16 bits, plus size."""
        data = bytes(self.b) + (b"\0" if len(self.b) % 2 else b"")
        total = 0
        for i in range(0, len(data), 2):
            if self.checksum_at <= i < self.checksum_at + 4:
                continue
            total += data[i] + 256 * data[i + 1]
        while total > 0xFFFF:
            total = (total & 0xFFFF) + (total >> 16)
        return total + len(self.b)

    def fix_checksum(self):
        struct.pack_into("<I", self.b, self.checksum_at, self.pe_checksum())

    def align8(self):
        self.b += bytes(-len(self.b) % 8)


def make_image(plus=False, native=False, header_block=False, first_section=b".text"):
    """Headers, a code section and a resource section with a 128-byte RT_RCDATA 864 entry."""
    lfanew = 0x118 if header_block else 0xC0
    opt_size = 240 if plus else 224
    raw_text, raw_rsrc = 0x400, 0x800
    rva_text, rva_rsrc = 0x1000, 0x2000
    b = bytearray(raw_rsrc + 0x200)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 60, lfanew)
    for i in range(64, lfanew):
        b[i] = (i * 13 + 5) & 0xFF          # DOS stub bytes, all signed
    if header_block:
        struct.pack_into("<I", b, 128, HEADER_BLOCK_MAGIC)
    b[lfanew:lfanew + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", b, lfanew + 4, 0x8664 if plus else 0x14C, 2, 0x5F000000, 0, 0, opt_size,
                     0x2102)
    opt = lfanew + 24
    struct.pack_into("<H", b, opt, 0x20B if plus else 0x10B)
    struct.pack_into("<II", b, opt + 32, 0x1000, 0x200)
    struct.pack_into("<II", b, opt + 56, 0x3000, 0x400)
    struct.pack_into("<H", b, opt + 68, 1 if native else 2)
    dirs = opt + (112 if plus else 96)
    struct.pack_into("<I", b, dirs - 4, 16)
    struct.pack_into("<II", b, dirs + 8 * 2, rva_rsrc, 0x200)      # resource directory
    sec = opt + opt_size
    b[sec:sec + 8] = first_section.ljust(8, b"\0")
    struct.pack_into("<IIII", b, sec + 8, 0x400, rva_text, 0x400, raw_text)
    b[sec + 40:sec + 48] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", b, sec + 48, 0x200, rva_rsrc, 0x200, raw_rsrc)
    for i in range(0x400):
        b[raw_text + i] = (i * 31 + 7) & 0xFF
    r = raw_rsrc

    def directory(at, ident, target):
        struct.pack_into("<HH", b, r + at + 12, 0, 1)
        struct.pack_into("<II", b, r + at + 16, ident, target)

    directory(0x00, 10, 0x80000000 | 0x20)
    directory(0x20, 864, 0x80000000 | 0x40)
    directory(0x40, 0x409, 0x60)
    struct.pack_into("<II", b, r + 0x60, rva_rsrc + 0x80, 128)
    for i in range(0x100, 0x200):
        b[r + i] = (i * 3) & 0xFF           # resource data after the signature slot
    img = Image(b)
    img.fix_checksum()
    return img


def add_trailer(img, keys, prefix, zero_header_block=False, authenticode=0):
    """Appends the 664-byte trailer, then optionally a certificate table of another type behind it."""
    if authenticode:
        img.align8()
    slot = len(img.b)
    rec = bytearray(TRAILER_LEN)
    struct.pack_into("<I", rec, 0, 0x63576C6F)
    name = "independent.dll".encode("utf-16-le")
    rec[4:4 + len(name)] = name
    struct.pack_into("<HHII", rec, 132, 1, 0, 1234567890, 0)
    struct.pack_into("<I", rec, 660, 0x6232383D)
    img.b += rec
    if authenticode:
        table = len(img.b)
        img.b += struct.pack("<IHH", authenticode, 0x0200, 2) + bytes(range(authenticode - 8))
        img.align8()
        img.set_security(table, len(img.b) - table)
    signed = bytearray(img.b[:slot + TRAILER_LEN])
    for at, n in ((img.checksum_at, 4), (img.security_at, 8), (slot + 144, 512)):
        signed[at:at + n] = bytes(n)
    if zero_header_block:
        signed[128:272] = bytes(144)
    img.b[slot + 144:slot + 656] = rsa_sign(keys["trailer"], prefix + hashlib.sha256(signed).digest())
    img.fix_checksum()
    return slot


def entry(kind, value):
    return struct.pack("<HH", kind, 4 + len(value)) + value


def add_certificate(img, keys, cls=2, tail_entries=None, other_after=0, revision=0x0100):
    """Appends a certificate table: the 0xF000 certificate, then optionally one of another type."""
    if tail_entries is None:
        tail_entries = [entry(5, "independent\0".encode("utf-16-le")), entry(8, struct.pack("<Q", 99))]
    tail = b"".join(tail_entries)
    img.align8()
    table = len(img.b)
    length = 8 + 4 + 128 + len(tail)
    img.b += struct.pack("<IHH", length, revision, 0xF000) + struct.pack("<HH", cls, 132) + bytes(128) + tail
    custom_end = len(img.b)
    img.align8()
    custom_span = (table, len(img.b) - table)
    if other_after:
        img.b += struct.pack("<IHH", other_after, 0x0200, 2) + bytes((i * 5) & 0xFF for i in range(other_after - 8))
        img.align8()
    img.set_security(table, len(img.b) - table)
    # Signed: the file without CheckSum, security entry and the custom certificate, then the tail.
    cut = sorted([(img.checksum_at, 4), (img.security_at, 8), custom_span])
    message = bytearray()
    p = 0
    for at, n in cut:
        message += img.b[p:at]
        p = at + n
    message += img.b[p:]
    message += tail
    role = "machine_bound" if cls == 1 else "certificate"
    img.b[table + 12:table + 140] = rsa_sign(keys[role], hashlib.md5(bytes(message)).digest())
    img.fix_checksum()
    return table, custom_end


def sign_resource(img, keys):
    """Fills the RCDATA 864 data with a signature over the bytes before the resource directory."""
    directory = 0x800
    signed = bytearray(img.b[:directory])
    for at, n in ((img.checksum_at, 4), (img.security_at, 8)):
        signed[at:at + n] = bytes(n)
    img.b[directory + 0x80:directory + 0x100] = rsa_sign(keys["resource"], hashlib.md5(bytes(signed)).digest())
    img.fix_checksum()


def flipped(img, at, refresh_checksum=True):
    out = Image(img.b)
    out.b[at] ^= 0x20
    if refresh_checksum:
        out.fix_checksum()
    return out


def main():
    keydir, outdir = sys.argv[1], sys.argv[2]
    keys = {role: read_key(keydir, role) for role in ("certificate", "machine_bound", "resource", "trailer")}
    prefix = read_prefix(keydir)
    os.makedirs(outdir, exist_ok=True)

    def save(name, img):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(bytes(img.b))

    # Trailer on PE32 and PE32+; its record fields other than the signature are signed too.
    for name, plus in (("trailer_pe32", False), ("trailer_pe32plus", True)):
        img = make_image(plus=plus)
        slot = add_trailer(img, keys, prefix)
        save(name + ".dll", img)
        save(name + "_stamp_flip.dll", flipped(img, slot + 136))
        save(name + "_security_flip.dll", flipped(img, img.security_at + 2))
    img = make_image()
    add_trailer(img, keys, prefix, authenticode=48)
    save("trailer_then_authenticode.dll", img)

    # Native PE32 with the header block: zeroed in the digest only when an "INIT" section exists.
    img = make_image(native=True, header_block=True, first_section=b"INIT")
    add_trailer(img, keys, prefix, zero_header_block=True)
    save("trailer_init.dll", img)
    save("trailer_init_block_flip.dll", flipped(img, 200))
    save("trailer_init_stub_flip.dll", flipped(img, 100))
    img = make_image(native=True, header_block=True, first_section=b"INITX")
    add_trailer(img, keys, prefix)
    save("trailer_initx.dll", img)
    save("trailer_initx_block_flip.dll", flipped(img, 200))
    img = make_image(plus=True, native=True, header_block=True, first_section=b"INIT")
    add_trailer(img, keys, prefix)
    save("trailer_init_pe32plus.dll", img)

    # Custom certificates.
    for name, plus in (("cert_pe32", False), ("cert_pe32plus", True)):
        img = make_image(plus=plus)
        table, custom_end = add_certificate(img, keys)
        save(name + ".dll", img)
        save(name + "_tail_flip.dll", flipped(img, custom_end - 3))
        save(name + "_image_flip.dll", flipped(img, 0x500))
    img = make_image()
    table, custom_end = add_certificate(img, keys, other_after=40)
    save("cert_then_authenticode.dll", img)
    save("cert_then_authenticode_flip.dll", flipped(img, len(img.b) - 5))
    img = make_image()
    add_certificate(img, keys, cls=1)
    save("cert_class1.dll", img)
    img = make_image()
    add_certificate(img, keys, tail_entries=[])
    save("cert_no_tail.dll", img)
    # Certificates that do not parse: a signature is present but cannot hold.
    img = make_image()
    add_certificate(img, keys, revision=0x0200)
    save("cert_revision_0200.dll", img)
    img = make_image()
    add_certificate(img, keys, tail_entries=[entry(4, "open".encode("utf-16-le"))])
    save("cert_text_without_nul.dll", img)

    # Resource signature on PE32 and PE32+.
    for name, plus in (("resource_pe32", False), ("resource_pe32plus", True)):
        img = make_image(plus=plus)
        sign_resource(img, keys)
        save(name + ".dll", img)
        save(name + "_stub_flip.dll", flipped(img, 70))
        save(name + "_after_dir_flip.dll", flipped(img, 0x800 + 0x180))


if __name__ == "__main__":
    main()
