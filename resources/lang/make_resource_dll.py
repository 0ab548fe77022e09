#!/usr/bin/env python3
"""Writes a resource-only PE32 (x86) DLL: no code, no entry point, no imports or exports, one .rsrc
section. The output is byte-for-byte reproducible (time stamps are 0), so a rebuild never changes it.

  make_resource_dll.py --output FILE [--strings LANG:FILE]... [--manifest LANG:ID:FILE]
                       [--resource TYPE:ID:LANG:FILE]...
"""
import argparse
import re
import struct
import sys

RT_STRING = 6
RT_MANIFEST = 24

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000
IMAGE_BASE = 0x10000000
RSRC_RVA = 0x1000

MAX_STRING_UNITS = 1023  # callers read strings into 1024-unit buffers

LINE_RE = re.compile(r'^(\d+)\s+"((?:[^"\\]|\\.)*)"\s*$')


def fail(message):
    sys.stderr.write("make_resource_dll: %s\n" % message)
    sys.exit(1)


def align(value, to):
    return (value + to - 1) // to * to


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1]
            if nxt == "n":
                out.append("\n")
            elif nxt in "\\\"":
                out.append(nxt)
            else:
                fail("%s: unknown escape \\%s" % (where, nxt))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_strings(path):
    strings = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = LINE_RE.match(line)
            where = "%s:%d" % (path, number)
            if not m:
                fail("%s: expected: id \"text\"" % where)
            sid = int(m.group(1))
            if sid > 0xFFFF:
                fail("%s: string id %d out of range" % (where, sid))
            if sid in strings:
                fail("%s: string id %d given twice" % (where, sid))
            text = unescape(m.group(2), where)
            if len(text.encode("utf-16-le")) // 2 > MAX_STRING_UNITS:
                fail("%s: string %d longer than %d UTF-16 units" % (where, sid, MAX_STRING_UNITS))
            strings[sid] = text
    return strings


def string_blocks(strings):
    """Groups string ids into the string-table blocks: block n holds ids 16(n-1) .. 16n-1, each entry a
    16-bit length in UTF-16 units followed by the text without terminator."""
    blocks = {}
    for sid in strings:
        blocks.setdefault(sid // 16 + 1, None)
    out = {}
    for block in blocks:
        data = bytearray()
        for sid in range((block - 1) * 16, block * 16):
            units = strings.get(sid, "").encode("utf-16-le")
            data += struct.pack("<H", len(units) // 2) + units
        out[block] = bytes(data)
    return out


def build_rsrc(resources):
    """resources: {(type, id, lang): bytes}, all numeric. Returns the .rsrc section contents, laid out as
    the directory tree (types, names, languages), the data entries, then the data."""
    tree = {}
    for (rtype, rid, lang), data in resources.items():
        tree.setdefault(rtype, {}).setdefault(rid, {})[lang] = data

    def dir_size(count):
        return 16 + 8 * count

    # Offsets of every directory, in breadth-first order.
    offset = dir_size(len(tree))
    name_dir = {}
    for rtype in sorted(tree):
        name_dir[rtype] = offset
        offset += dir_size(len(tree[rtype]))
    lang_dir = {}
    for rtype in sorted(tree):
        for rid in sorted(tree[rtype]):
            lang_dir[(rtype, rid)] = offset
            offset += dir_size(len(tree[rtype][rid]))
    entry_off = {}
    for rtype in sorted(tree):
        for rid in sorted(tree[rtype]):
            for lang in sorted(tree[rtype][rid]):
                entry_off[(rtype, rid, lang)] = offset
                offset += 16
    data_off = {}
    for key in sorted(entry_off):
        offset = align(offset, 8)
        data_off[key] = offset
        offset += len(resources[key])
    total = offset

    out = bytearray(total)

    def put_dir(at, ids_and_targets):
        struct.pack_into("<IIHHHH", out, at, 0, 0, 0, 0, 0, len(ids_and_targets))
        for i, (ident, target, is_dir) in enumerate(ids_and_targets):
            struct.pack_into("<II", out, at + 16 + 8 * i, ident, target | (0x80000000 if is_dir else 0))

    put_dir(0, [(t, name_dir[t], True) for t in sorted(tree)])
    for rtype in sorted(tree):
        put_dir(name_dir[rtype], [(r, lang_dir[(rtype, r)], True) for r in sorted(tree[rtype])])
        for rid in sorted(tree[rtype]):
            put_dir(lang_dir[(rtype, rid)],
                    [(l, entry_off[(rtype, rid, l)], False) for l in sorted(tree[rtype][rid])])
    for key, at in entry_off.items():
        data = resources[key]
        struct.pack_into("<IIII", out, at, RSRC_RVA + data_off[key], len(data), 0, 0)
        out[data_off[key]:data_off[key] + len(data)] = data
    return bytes(out)


DOS_STUB = (bytes.fromhex("0e1fba0e00b409cd21b8014ccd21") + b"This program cannot be run in DOS mode.\r\r\n$")


def pe_checksum(image, checksum_offset):
    total = 0
    padded = image + b"\0" * (len(image) % 2)
    for i in range(0, len(padded), 2):
        if checksum_offset <= i < checksum_offset + 4:
            continue
        total += padded[i] | (padded[i + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def build_dll(rsrc):
    pe_offset = 0x80
    dos = bytearray(pe_offset)
    struct.pack_into("<2sHHHHHHHHHHHHH", dos, 0, b"MZ", 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0)
    struct.pack_into("<I", dos, 0x3C, pe_offset)
    dos[0x40:0x40 + len(DOS_STUB)] = DOS_STUB

    raw_size = align(len(rsrc), FILE_ALIGNMENT)
    headers_size = FILE_ALIGNMENT
    image_size = RSRC_RVA + align(len(rsrc), SECTION_ALIGNMENT)

    characteristics = 0x0002 | 0x0100 | 0x2000  # executable image, 32-bit machine, DLL
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C, 1, 0, 0, 0, 0xE0, characteristics)

    dll_characteristics = 0x0100 | 0x0400  # NX compatible, no SEH: there is no code at all
    optional = struct.pack(
        "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
        0x10B, 14, 0,            # PE32, linker version
        0, raw_size, 0,          # code, initialised data, uninitialised data
        0,                       # entry point: none
        RSRC_RVA, RSRC_RVA,      # base of code, base of data
        IMAGE_BASE, SECTION_ALIGNMENT, FILE_ALIGNMENT,
        6, 0,                    # operating-system version
        0, 0,                    # image version
        6, 0,                    # subsystem version
        0,                       # Win32 version value
        image_size, headers_size,
        0,                       # checksum, filled below
        2,                       # graphical subsystem
        dll_characteristics,
        0x100000, 0x1000, 0x100000, 0x1000,
        0, 16)
    directories = [(0, 0)] * 16
    directories[2] = (RSRC_RVA, len(rsrc))
    optional += b"".join(struct.pack("<II", rva, size) for rva, size in directories)
    assert len(optional) == 0xE0

    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), RSRC_RVA, raw_size, headers_size,
                          0, 0, 0, 0, 0x40000040)  # initialised data, readable

    header = bytes(dos) + coff + optional + section
    image = bytearray(header + b"\0" * (headers_size - len(header)) + rsrc + b"\0" * (raw_size - len(rsrc)))
    checksum_offset = pe_offset + 24 + 64
    struct.pack_into("<I", image, checksum_offset, pe_checksum(bytes(image), checksum_offset))
    return bytes(image)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--strings", action="append", default=[], metavar="LANG:FILE")
    parser.add_argument("--manifest", metavar="LANG:ID:FILE")
    parser.add_argument("--resource", action="append", default=[], metavar="TYPE:ID:LANG:FILE")
    args = parser.parse_args()

    resources = {}

    def add(rtype, rid, lang, data):
        for value, what in ((rtype, "type"), (rid, "id"), (lang, "language")):
            if not 0 <= value <= 0xFFFF:
                fail("resource %s %d out of range" % (what, value))
        if (rtype, rid, lang) in resources:
            fail("resource %d/%d/%d given twice" % (rtype, rid, lang))
        resources[(rtype, rid, lang)] = data

    for item in args.strings:
        lang, path = item.split(":", 1)
        for block, data in string_blocks(read_strings(path)).items():
            add(RT_STRING, block, int(lang, 0), data)
    if args.manifest:
        lang, rid, path = args.manifest.split(":", 2)
        with open(path, "rb") as f:
            add(RT_MANIFEST, int(rid, 0), int(lang, 0), f.read())
    for item in args.resource:
        rtype, rid, lang, path = item.split(":", 3)
        with open(path, "rb") as f:
            add(int(rtype, 0), int(rid, 0), int(lang, 0), f.read())
    if not resources:
        fail("no resources given")

    image = build_dll(build_rsrc(resources))
    with open(args.output, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
