#!/usr/bin/python3
"""Independent check of the binary table layouts.

Reads binary table files (".bdb") and vector records written by the C++
classes and checks them byte by byte against the layouts below, with nothing
but the struct module, so that a fault shared by the C++ writer and reader
cannot hide.

Usage: layout_check.py MANIFEST.json

The manifest lists the files and what they must hold:
  {"path": ..., "kind": "table", "name": "DistTable", "secondCount": 0,
   "records": [[12, 0.25], ...]}          fields in layout order
  {"path": ..., "kind": "vector", "id": 5, "values": [1.0, 2.5]}

A new tuple class adds one entry to LAYOUTS: its header type name, its record
size and its fields as (name, struct code).
"""

import json
import math
import struct
import sys

HEADER_SIZE = 56
MAGIC = b"_QORCBR2001_"

LAYOUTS = {
    "IdTable": (4, [("id", "i")]),
    "DistTable": (8, [("id", "i"), ("distance", "f")]),
    "IconTable": (556, [("id", "i"), ("width", "i"), ("height", "i"),
                        ("imageWidth", "i"), ("imageHeight", "i"),
                        ("reserved1", "i"), ("reserved2", "i"),
                        ("iconFile", "128s"), ("secondPath", "128s"),
                        ("imageFile", "128s"), ("fourthPath", "128s"),
                        ("tag", "16s")]),
    # The string tables: int32 id and an N-byte text field.
    "StringTable<16>": (20, [("id", "i"), ("text", "16s")]),
    "StringTable<32>": (36, [("id", "i"), ("text", "32s")]),
    "StringTable<64>": (68, [("id", "i"), ("text", "64s")]),
    "StringTable<128>": (132, [("id", "i"), ("text", "128s")]),
    "StringTable<768>": (772, [("id", "i"), ("text", "768s")]),
    "StringTable<1024>": (1028, [("id", "i"), ("text", "1024s")]),
    "LabelTable": (136, [("id", "i"), ("label", "128s"), ("score", "f")]),
    # The 32 digest characters carry no terminator: one byte field each.
    "HashTable": (804, [("id", "i"), ("path", "768s")] + [("digest%d" % i, "B") for i in range(32)]),
    # Shot tables: three MediaTime positions of 28 bytes (five int32, then
    # the float64 frame rate at offset 20, no gap before it).
    "SegmentTable": (868, [("id", "i"), ("path", "768s")]
                     + [(t + f, c) for t in ("start.", "end.", "keyFrame.")
                        for f, c in (("hours", "i"), ("minutes", "i"), ("seconds", "i"),
                                     ("frames", "i"), ("frameNumber", "i"), ("frameRate", "d"))]
                     + [("value", "f"), ("kind", "i"), ("number", "i")]),
    "TaxonomyTable": (836, [("id", "i"), ("name", "768s"), ("value", "64s")]),
    "FileNameTable": (1156, [("id", "i"), ("path", "768s"), ("created", "128s"),
                             ("accessed", "128s"), ("modified", "128s")]),
    "NameValueTable": (324, [("id", "i"), ("name", "64s"), ("value", "256s")]),
    "FrameTable": (32, [("id", "i"), ("frame", "i"), ("timeCode", "12s"),
                        ("value1", "i"), ("value2", "i"), ("value3", "i")]),
    # The entries of an index table; its label dictionary (a whole LabelTable
    # file) lies between the header and them and is checked on its own.
    "IndexTable": (12, [("id", "i"), ("labelIndex", "i"), ("score", "f")]),
    # Vector tables carry their dimension in the name; the fixture's is 3:
    # int32 id, int32 n (= 3), then n float32 values.
    "FlexVectorTable<3>": (20, [("id", "i"), ("n", "i"), ("v0", "f"), ("v1", "f"), ("v2", "f")]),
}


class Problems:
    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append("%s: %s" % (where, text))


def as_float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def same_value(code, got, want):
    if code == "f":
        want = as_float32(float(want))
        if math.isnan(want):
            return math.isnan(got)
        return got == want
    return got == want


def check_text_field(where, field, raw, problems):
    """A fixed text field: the text, a NUL, then zeros to the width."""
    nul = raw.find(b"\0")
    if nul < 0:
        problems.add(where, "%s has no terminating NUL" % field)
        return None
    if raw[nul:] != b"\0" * (len(raw) - nul):
        problems.add(where, "%s is not zero-filled after its text" % field)
    return raw[:nul].decode("latin-1")


def check_header(where, data, entry, problems):
    if len(data) < HEADER_SIZE:
        problems.add(where, "shorter than the 56-byte header")
        return None
    if data[0:12] != MAGIC:
        problems.add(where, "magic is %r" % data[0:12])
    if data[12] != 0:
        problems.add(where, "no NUL after the magic at offset 12")
    name_field = data[13:45]
    nul = name_field.find(b"\0")
    if nul < 0:
        problems.add(where, "type name has no NUL")
        return None
    name = name_field[:nul].decode("latin-1")
    if name_field[nul + 1:] != b" " * (31 - nul):
        problems.add(where, "type name not followed by spaces up to offset 44: %r" % name_field)
    if data[45:48] != b"\0\0\0":
        problems.add(where, "reserved bytes 45-47 are %r, not zero" % data[45:48])
    length, second = struct.unpack_from("<ii", data, 48)
    if name != entry["name"]:
        problems.add(where, "type name %r, expected %r" % (name, entry["name"]))
    if second != entry.get("secondCount", 0):
        problems.add(where, "secondCount %d, expected %d" % (second, entry.get("secondCount", 0)))
    if length != len(entry["records"]):
        problems.add(where, "length %d, expected %d" % (length, len(entry["records"])))
    return name, length


def check_table(entry, problems):
    where = entry["path"]
    with open(where, "rb") as f:
        data = f.read()
    header = check_header(where, data, entry, problems)
    if header is None:
        return
    name, length = header
    if name not in LAYOUTS:
        problems.add(where, "no layout known for type name %r" % name)
        return
    size, fields = LAYOUTS[name]
    fmt = "<" + "".join(code for _, code in fields)
    if struct.calcsize(fmt) != size:
        problems.add(where, "layout table: %s fields take %d bytes, not %d" % (name, struct.calcsize(fmt), size))
        return
    if len(data) != HEADER_SIZE + length * size:
        problems.add(where, "file is %d bytes, expected 56 + %d x %d" % (len(data), length, size))
        return
    for i, want in enumerate(entry["records"]):
        rec_where = "%s record %d" % (where, i)
        values = struct.unpack_from(fmt, data, HEADER_SIZE + i * size)
        if len(want) != len(fields):
            problems.add(rec_where, "manifest gives %d fields, layout has %d" % (len(want), len(fields)))
            continue
        for (field, code), got, expected in zip(fields, values, want):
            if code.endswith("s"):
                got = check_text_field(rec_where, field, got, problems)
                if got is None:
                    continue
            if not same_value(code, got, expected):
                problems.add(rec_where, "%s is %r, expected %r" % (field, got, expected))


def check_vector(entry, problems):
    """Vector binary form: int32 id, int32 length, length float32 values."""
    where = entry["path"]
    with open(where, "rb") as f:
        data = f.read()
    if len(data) < 8:
        problems.add(where, "shorter than the 8-byte vector head")
        return
    vid, n = struct.unpack_from("<ii", data, 0)
    if vid != entry["id"]:
        problems.add(where, "id %d, expected %d" % (vid, entry["id"]))
    if n != len(entry["values"]) or len(data) != 8 + 4 * n:
        problems.add(where, "length %d in %d bytes, expected %d values" % (n, len(data), len(entry["values"])))
        return
    for i, (got, want) in enumerate(zip(struct.unpack_from("<%df" % n, data, 8), entry["values"])):
        if not same_value("f", got, want):
            problems.add(where, "value %d is %r, expected %r" % (i, got, want))


def main(argv):
    if len(argv) != 2:
        print("usage: layout_check.py MANIFEST.json")
        return 2
    with open(argv[1]) as f:
        manifest = json.load(f)
    problems = Problems()
    for entry in manifest:
        if entry["kind"] == "table":
            check_table(entry, problems)
        elif entry["kind"] == "vector":
            check_vector(entry, problems)
        else:
            problems.add(entry.get("path", "?"), "unknown kind %r" % entry["kind"])
    for line in problems.lines:
        print(line)
    print("%d files checked, %d problems" % (len(manifest), len(problems.lines)))
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
