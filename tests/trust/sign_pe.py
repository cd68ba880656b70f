#!/usr/bin/env python3
"""Test-time signing tool: throwaway keys and signed PE fixtures for the verifier's tests.

  sign_pe.py keys OUTDIR
      five fresh key pairs (OUTDIR/<role>.pem, and as "n d" hex in OUTDIR/<role>.key.txt) and OUTDIR/test_keys.txt, the key data file the test
      trees compile in.
  sign_pe.py trailer   KEYDIR IN OUT [--key-id N] [--authenticode-size N]
  sign_pe.py cert      KEYDIR IN OUT [--class N] [--expired]
  sign_pe.py resource  KEYDIR IN OUT
  sign_pe.py fixtures  KEYDIR IN OUTDIR      every fixture kind of the tests, from one real PE file
  sign_pe.py synth OUT                       a small PE32 with a 128-byte RCDATA 864 slot
  sign_pe.py authblob  KEYDIR FINGERPRINT_MD5_HEX [--operator T] [--issue T] [--expiry T]
      prints the hex SignData of a machine authorization record

No private key leaves the build tree.
"""
import argparse
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

ROLES = [("certificate", 1024, "CertificateKey"),
         ("machine_bound", 1024, "MachineBoundCertificateKey"),
         ("machine_auth", 1024, "MachineAuthorizationKey"),
         ("resource", 1024, "ResourceSignatureKey"),
         ("trailer", 4096, "TrailerKey")]
DIGEST_INFO_PREFIX = bytes.fromhex("302d300906052b0e03021a05000420")
TRAILER_SIZE = 664


def load_key(keydir, role):
    with open(os.path.join(keydir, role + ".pem"), "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def sign_raw(key, payload):
    """PKCS #1 v1.5 type-1 block around payload, then the raw private operation."""
    n = key.private_numbers().public_numbers.n
    d = key.private_numbers().d
    k = (n.bit_length() + 7) // 8
    block = b"\x00\x01" + b"\xff" * (k - 3 - len(payload)) + b"\x00" + payload
    return pow(int.from_bytes(block, "big"), d, n).to_bytes(k, "big")


def cmd_keys(outdir):
    os.makedirs(outdir, exist_ok=True)
    lines = ["# Throwaway test keys (generated at build time, never committed)"]
    for role, bits, name in ROLES:
        key = rsa.generate_private_key(public_exponent=65537, key_size=bits)
        with open(os.path.join(outdir, role + ".pem"), "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        pub = key.public_key().public_numbers()
        # The same private key as two hex numbers (n, d), for the C++ tests' own signing.
        with open(os.path.join(outdir, role + ".key.txt"), "w") as f:
            f.write("%x %x\n" % (pub.n, key.private_numbers().d))
        lines.append("%s %d %x %x" % (name, bits, pub.n, pub.e))
    lines.append("DIGEST_INFO_PREFIX " + DIGEST_INFO_PREFIX.hex())
    with open(os.path.join(outdir, "test_keys.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


class Pe:
    """The few PE header facts signing needs."""

    def __init__(self, data):
        self.data = bytearray(data)
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not MZ")
        self.lfanew = struct.unpack_from("<i", d, 0x3C)[0]
        if d[self.lfanew:self.lfanew + 4] != b"PE\0\0":
            raise ValueError("not PE")
        self.nsections, = struct.unpack_from("<H", d, self.lfanew + 6)
        self.opt_size, = struct.unpack_from("<H", d, self.lfanew + 20)
        magic, = struct.unpack_from("<H", d, self.lfanew + 24)
        self.pe32plus = magic == 0x20B
        self.checksum_off = self.lfanew + 88
        self.security_off = self.lfanew + 24 + (144 if self.pe32plus else 128)
        self.resource_dir_entry = self.lfanew + 24 + (128 if self.pe32plus else 112)
        self.section_table = self.lfanew + 24 + self.opt_size

    def security(self):
        return struct.unpack_from("<II", self.data, self.security_off)

    def set_security(self, off, size):
        struct.pack_into("<II", self.data, self.security_off, off, size)

    def sections(self):
        out = []
        for i in range(self.nsections):
            o = self.section_table + 40 * i
            name = bytes(self.data[o:o + 8])
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", self.data, o + 8)
            out.append((name, vsize, va, rawsize, rawptr))
        return out

    def rva_to_off(self, rva):
        hit = None
        for s in self.sections():
            if rva < s[2]:
                break
            hit = s
        if hit is None:
            raise ValueError("rva outside sections")
        return hit[4] + rva - hit[2]

    def resource_dir_offset(self):
        rva, size = struct.unpack_from("<II", self.data, self.resource_dir_entry)
        return self.rva_to_off(rva) if rva else None

    def find_resource(self, type_id, name_id):
        """(directory offset, data file offset, size) of the first language entry, or None."""
        base = self.resource_dir_offset()
        if base is None:
            return None

        def find(dir_off, want):
            named, ids = struct.unpack_from("<HH", self.data, dir_off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, dir_off + 16 + 8 * i)
                if name & 0x80000000:
                    continue
                if want == 0 or (name & 0xFFFF) == want:
                    return target
            return None

        t = find(base, type_id)
        if t is None or not t & 0x80000000:
            return None
        t = find(base + (t & 0x7FFFFFFF), name_id)
        if t is None or not t & 0x80000000:
            return None
        t = find(base + (t & 0x7FFFFFFF), 0)
        if t is None or t & 0x80000000:
            return None
        rva, size = struct.unpack_from("<II", self.data, base + t)
        return base, self.rva_to_off(rva), size

    def checksum(self):
        d = bytes(self.data)
        s = 0
        if len(d) % 2:
            d += b"\0"
        for i in range(0, len(d), 2):
            if self.checksum_off <= i < self.checksum_off + 4:
                continue
            s += d[i] | (d[i + 1] << 8)
            s = (s & 0xFFFF) + (s >> 16)
        s = (s & 0xFFFF) + (s >> 16)
        return (s & 0xFFFF) + len(self.data)

    def update_checksum(self):
        struct.pack_into("<I", self.data, self.checksum_off, self.checksum())


def strip_signatures(pe):
    """Drops an existing certificate table so the fixture starts from the image alone."""
    off, size = pe.security()
    if off and size and off + size == len(pe.data):
        del pe.data[off:]
    pe.set_security(0, 0)


def trailer_digest(pe, slot):
    d = bytearray(pe.data[:slot + TRAILER_SIZE])
    d[pe.checksum_off:pe.checksum_off + 4] = b"\0" * 4
    d[pe.security_off:pe.security_off + 8] = b"\0" * 8
    d[slot + 144:slot + 656] = b"\0" * 512
    return hashlib.sha256(bytes(d)).digest()


def sign_trailer(pe, keydir, key_id=1, authenticode_size=0):
    strip_signatures(pe)
    if authenticode_size:
        # The trailer (664 = 83 * 8 bytes) then ends where the aligned certificate table begins.
        while len(pe.data) % 8:
            pe.data += b"\0"
    slot = len(pe.data)
    rec = bytearray(TRAILER_SIZE)
    struct.pack_into("<I", rec, 0, 0x63576C6F)
    name = "fixture.dll".encode("utf-16-le")
    rec[4:4 + len(name)] = name
    struct.pack_into("<HHII", rec, 132, key_id, 0, 1700000000, 0)
    struct.pack_into("<I", rec, 660, 0x6232383D)
    pe.data += rec
    sig = sign_raw(load_key(keydir, "trailer"), DIGEST_INFO_PREFIX + trailer_digest(pe, slot))
    pe.data[slot + 144:slot + 656] = sig
    if authenticode_size:
        # A certificate table of another type behind the trailer, as an Authenticode signature would be.
        off = len(pe.data)
        body = bytes(authenticode_size - 8)
        pe.data += struct.pack("<IHH", authenticode_size, 0x0200, 0x0002) + body
        while len(pe.data) % 8:
            pe.data += b"\0"
        pe.set_security(off, len(pe.data) - off)
    pe.update_checksum()


def tlv(t, value):
    return struct.pack("<HH", t, len(value) + 4) + value


def cert_digest(pe, tail):
    d = bytes(pe.data)
    cert_off, cert_size = pe.security()
    ranges = [(pe.checksum_off, 4), (pe.security_off, 8)]
    s = 0
    while s < cert_size:
        length, rev, typ = struct.unpack_from("<IHH", d, cert_off + s)
        if typ == 0xF000:
            ranges.append((cert_off + s, (length + 7) & ~7))
        s += (length + 7) & ~7
    out = bytearray()
    p = 0
    for off, length in ranges:
        out += d[p:off]
        p = off + length
    out += d[p:]
    return hashlib.md5(bytes(out) + tail).digest()


def sign_cert(pe, keydir, cls=2, tlvs=None, keep_checksum=False, extra_cert_before=False, revision=0x0100,
              padding=b"", junk_custom=None):
    """junk_custom: "before" or "after" puts a second, unsigned 0xF000 certificate in the table."""
    strip_signatures(pe)
    while len(pe.data) % 8:
        pe.data += b"\0"
    if tlvs is None:
        tlvs = [(4, "Ondrel Test Signer\0".encode("utf-16-le")), (8, struct.pack("<Q", 42))]
    tail = b"".join(tlv(t, v) for t, v in tlvs)
    sig_tlv_len = 4 + 128
    length = 8 + sig_tlv_len + len(tail)
    table_off = len(pe.data)
    table = bytearray()
    if extra_cert_before:
        other = struct.pack("<IHH", 16, 0x0200, 0x0002) + bytes(8)
        table += other
    junk = struct.pack("<IHH", 8 + 4 + 128, 0x0100, 0xF000) + struct.pack("<HH", 2, 4 + 128) + bytes(range(128))
    junk += bytes((-len(junk)) % 8)
    if junk_custom == "before":
        table += junk
    cert_at = len(table)
    table += struct.pack("<IHH", length, revision, 0xF000) + struct.pack("<HH", cls, sig_tlv_len) + bytes(128) + tail
    pad = (-len(table)) % 8
    table += padding[:pad].ljust(pad, b"\0")
    if junk_custom == "after":
        table += junk
    pe.data += table
    pe.set_security(table_off, len(table))
    key = load_key(keydir, "machine_bound" if cls == 1 else "certificate")
    sig = sign_raw(key, cert_digest(pe, tail))
    sig_at = table_off + cert_at + 12
    pe.data[sig_at:sig_at + 128] = sig
    if not keep_checksum:
        pe.update_checksum()


def sign_resource(pe, keydir):
    strip_signatures(pe)
    found = pe.find_resource(10, 864)
    if found is None or found[2] != 128:
        raise ValueError("no 128-byte RCDATA 864 resource to fill")
    base, data_off, _ = found
    d = bytearray(pe.data[:base])
    d[pe.checksum_off:pe.checksum_off + 4] = b"\0" * 4
    d[pe.security_off:pe.security_off + 8] = b"\0" * 8
    sig = sign_raw(load_key(keydir, "resource"), hashlib.md5(bytes(d)).digest())
    pe.data[data_off:data_off + 128] = sig
    pe.update_checksum()


def write(path, pe_or_bytes):
    data = pe_or_bytes.data if isinstance(pe_or_bytes, Pe) else pe_or_bytes
    with open(path, "wb") as f:
        f.write(bytes(data))


def utf16z(text):
    return (text + "\0").encode("utf-16-le")



def build_pe(resource_sig=True, pe32plus=False):
    """A small but well-formed PE image: headers, one code section, one resource section holding
    RT_RCDATA 864 (128 bytes) when asked."""
    lfanew = 0x80
    opt_size = 240 if pe32plus else 224
    nsec = 2
    hdr_end = lfanew + 24 + opt_size + 40 * nsec
    file_align = 0x200
    text_off, text_size = 0x400, 0x600
    rsrc_off = text_off + text_size
    # Resource tree: root -> type 10 -> name 864 -> language 0x409 -> data entry.
    rsrc = bytearray(0x200)
    def directory(at, entries):
        struct.pack_into("<IIHHHH", rsrc, at, 0, 0, 0, 0, 0, len(entries))
        for i, (ident, target) in enumerate(entries):
            struct.pack_into("<II", rsrc, at + 16 + 8 * i, ident, target)
    rsrc_rva = 0x2000
    directory(0x00, [(10, 0x80000000 | 0x18)])
    directory(0x18, [(864, 0x80000000 | 0x30)])
    directory(0x30, [(0x409, 0x48)])
    struct.pack_into("<IIII", rsrc, 0x48, rsrc_rva + 0x60, 128 if resource_sig else 0, 0, 0)
    rsrc[0x60:0xE0] = bytes(128)
    d = bytearray(rsrc_off + len(rsrc))
    d[0:2] = b"MZ"
    struct.pack_into("<i", d, 0x3C, lfanew)
    d[lfanew:lfanew + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", d, lfanew + 4, 0x8664 if pe32plus else 0x14C, nsec, 0, 0, 0, opt_size, 0x2102)
    o = lfanew + 24
    struct.pack_into("<H", d, o, 0x20B if pe32plus else 0x10B)
    struct.pack_into("<I", d, o + 32, 0x1000)        # SectionAlignment
    struct.pack_into("<I", d, o + 36, file_align)
    struct.pack_into("<I", d, o + 56, 0x3000)        # SizeOfImage
    struct.pack_into("<I", d, o + 60, 0x400)         # SizeOfHeaders
    struct.pack_into("<H", d, o + 68, 2)             # GUI
    dirs = o + (112 if pe32plus else 96)
    struct.pack_into("<I", d, o + (108 if pe32plus else 92), 16)
    struct.pack_into("<II", d, dirs + 16, rsrc_rva, len(rsrc))
    st = o + opt_size
    d[st:st + 8] = b".text\0\0\0"
    struct.pack_into("<IIII", d, st + 8, text_size, 0x1000, text_size, text_off)
    d[st + 40:st + 48] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", d, st + 48, len(rsrc), rsrc_rva, len(rsrc), rsrc_off)
    for i in range(text_size):
        d[text_off + i] = (i * 7 + 3) & 0xFF
    d[rsrc_off:rsrc_off + len(rsrc)] = rsrc
    pe = Pe(d)
    pe.update_checksum()
    return bytes(pe.data)

def cmd_fixtures(keydir, src, outdir):
    """Every fixture the verifier's tests name, from one real PE (with an RCDATA 864 slot when the
    resource kinds are wanted)."""
    os.makedirs(outdir, exist_ok=True)
    with open(src, "rb") as f:
        base = f.read()

    def fresh():
        return Pe(base)

    write(os.path.join(outdir, "unsigned.dll"), fresh())

    pe = fresh(); sign_trailer(pe, keydir); write(os.path.join(outdir, "trailer_valid.dll"), pe)
    good = bytes(pe.data)
    # A flipped byte inside the signed range, and one in the trailer's zeroed signature field alone
    # changes the signature, so flip a byte of the image and of the excluded CheckSum field.
    t = bytearray(good); t[0x200] ^= 1; write(os.path.join(outdir, "trailer_tampered.dll"), t)
    t = bytearray(good); t[pe.checksum_off] ^= 0x55; write(os.path.join(outdir, "trailer_checksum_flip.dll"), t)
    pe = fresh(); sign_trailer(pe, keydir, authenticode_size=64)
    write(os.path.join(outdir, "trailer_authenticode.dll"), pe)
    t = bytearray(pe.data); t[-8] ^= 0xFF; write(os.path.join(outdir, "trailer_authenticode_flip.dll"), t)
    pe = fresh(); sign_trailer(pe, keydir, key_id=2); write(os.path.join(outdir, "trailer_keyid2.dll"), pe)

    pe = fresh(); sign_cert(pe, keydir, cls=2); write(os.path.join(outdir, "cert_valid.dll"), pe)
    good = bytes(pe.data)
    t = bytearray(good); t[0x200] ^= 1
    p2 = Pe(t); p2.update_checksum(); write(os.path.join(outdir, "cert_tampered.dll"), p2)
    pe = fresh(); sign_cert(pe, keydir, cls=3); write(os.path.join(outdir, "cert_class3.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, cls=1); write(os.path.join(outdir, "cert_class1.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, cls=2, keep_checksum=True)
    struct.pack_into("<I", pe.data, pe.checksum_off, 0x1234)
    write(os.path.join(outdir, "cert_stale_checksum.dll"), pe)
    past = 130000000000000000   # 2012
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(9, struct.pack("<Q", past))])
    write(os.path.join(outdir, "cert_expired.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(9, struct.pack("<Q", 0))])
    write(os.path.join(outdir, "cert_expiry_zero.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(4, utf16z("signer")), (5, utf16z("five")), (6, utf16z("six")),
                                              (7, utf16z("seven")), (8, struct.pack("<Q", 7)), (10, b"xyz")])
    write(os.path.join(outdir, "cert_all_tlvs.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, revision=0x0200); write(os.path.join(outdir, "cert_revision2.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(4, b"a\0b\0c\0")])
    write(os.path.join(outdir, "cert_text_unterminated.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(4, b"\0")])
    write(os.path.join(outdir, "cert_text_odd.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(8, bytes(12))])
    write(os.path.join(outdir, "cert_tlv8_long.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(4, utf16z("pa"))], padding=b"\x01" * 8)
    write(os.path.join(outdir, "cert_padding_nonzero.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, extra_cert_before=True)
    write(os.path.join(outdir, "cert_second_in_table.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, junk_custom="after")
    write(os.path.join(outdir, "cert_two_first_valid.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, junk_custom="before")
    write(os.path.join(outdir, "cert_two_first_unsigned.dll"), pe)
    pe = fresh(); sign_cert(pe, keydir, tlvs=[(4, utf16z("x" * 5000))])
    write(os.path.join(outdir, "cert_too_large.dll"), pe)

    # A valid certificate and a trailer whose signature fails: the trailer decides.
    pe = fresh(); sign_cert(pe, keydir)
    off, size = pe.security()
    table = bytes(pe.data[off:])
    del pe.data[off:]
    pe.set_security(0, 0)
    rec = bytearray(TRAILER_SIZE)
    struct.pack_into("<I", rec, 0, 0x63576C6F); struct.pack_into("<H", rec, 132, 1)
    struct.pack_into("<I", rec, 660, 0x6232383D)
    pe.data += rec
    while len(pe.data) % 8:
        pe.data += b"\0"
    pe.set_security(len(pe.data), len(table))
    pe.data += table
    write(os.path.join(outdir, "trailer_bad_with_cert.dll"), pe)

    if Pe(base).find_resource(10, 864):
        pe = fresh(); sign_resource(pe, keydir); write(os.path.join(outdir, "resource_valid.dll"), pe)
        t = bytearray(pe.data); t[0x200] ^= 1; write(os.path.join(outdir, "resource_tampered.dll"), t)
        # Bytes after the resource directory are not covered by a resource signature.
        t = bytearray(pe.data); t[-1] ^= 1; write(os.path.join(outdir, "resource_tail_flip.dll"), t)


def cmd_authblob(keydir, digest_hex, operator, issue, expiry):
    blob = b""
    for t, text in ((10, operator), (11, issue), (12, expiry)):
        if text is not None:
            blob += tlv(t, utf16z(text))
    blob += tlv(14, bytes.fromhex(digest_hex))
    print(sign_raw(load_key(keydir, "machine_auth"), hashlib.md5(blob).digest()).hex())


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("keys"); p.add_argument("outdir")
    for name in ("trailer", "cert", "resource"):
        p = sub.add_parser(name); p.add_argument("keydir"); p.add_argument("src"); p.add_argument("dst")
        if name == "trailer":
            p.add_argument("--key-id", type=int, default=1)
            p.add_argument("--authenticode-size", type=int, default=0)
        if name == "cert":
            p.add_argument("--class", dest="cls", type=int, default=2)
            p.add_argument("--expired", action="store_true", help="an expiry time in 2012")
    p = sub.add_parser("fixtures"); p.add_argument("keydir"); p.add_argument("src"); p.add_argument("outdir")
    p = sub.add_parser("synth"); p.add_argument("dst")
    p = sub.add_parser("authblob"); p.add_argument("keydir"); p.add_argument("digest")
    p.add_argument("--operator"); p.add_argument("--issue"); p.add_argument("--expiry")
    a = ap.parse_args()
    if a.cmd == "keys":
        cmd_keys(a.outdir)
    elif a.cmd == "fixtures":
        cmd_fixtures(a.keydir, a.src, a.outdir)
    elif a.cmd == "synth":
        write(a.dst, build_pe())
    elif a.cmd == "authblob":
        cmd_authblob(a.keydir, a.digest, a.operator, a.issue, a.expiry)
    else:
        with open(a.src, "rb") as f:
            pe = Pe(f.read())
        if a.cmd == "trailer":
            sign_trailer(pe, a.keydir, a.key_id, a.authenticode_size)
        elif a.cmd == "cert":
            tlvs = [(9, struct.pack("<Q", 130000000000000000))] if a.expired else None
            sign_cert(pe, a.keydir, a.cls, tlvs=tlvs)
        else:
            sign_resource(pe, a.keydir)
        write(a.dst, pe)


if __name__ == "__main__":
    sys.exit(main())
