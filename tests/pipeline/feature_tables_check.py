#!/usr/bin/python3
"""Independent check of a collected catalog's feature tables.

For every table that the catalog's featurelist.txt names, reads the binary
FlexVectorTable file with struct: the 56-byte table header (magic, the name
"FlexVectorTable<d>", the record count), then the records (int32 id, int32
length, length float32 values). Checks one record per item, the record at
position k carrying id FIRST + k, every length equal to the header's
dimension, the file ending after the last record and no NaN or infinite
value. Prints "name rows dimension sum" per table; exit status 1 with one
line per problem.

Usage: feature_tables_check.py DB_FOLDER ITEMS FIRST_ID
"""

import math
import os
import re
import struct
import sys

MAGIC = b"_QORCBR2001_"


def check_table(path, items, first, problems):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 56 or data[:12] != MAGIC:
        problems.append("%s: no table header" % path)
        return None
    name = data[13:45].split(b"\0")[0].decode("ascii").strip()
    match = re.fullmatch(r"FlexVectorTable<(\d+)>", name)
    if not match:
        problems.append("%s: header name %r" % (path, name))
        return None
    dimension = int(match.group(1))
    (count,) = struct.unpack_from("<i", data, 48)
    if count != items:
        problems.append("%s: header count %d, expected %d" % (path, count, items))
    at = 56
    total = 0.0
    for k in range(count):
        if at + 8 > len(data):
            problems.append("%s: record %d missing" % (path, k))
            return None
        ident, length = struct.unpack_from("<ii", data, at)
        at += 8
        if ident != first + k:
            problems.append("%s: record %d has id %d" % (path, k, ident))
        if length != dimension:
            problems.append("%s: record %d has length %d" % (path, k, length))
            return None
        values = struct.unpack_from("<%df" % length, data, at)
        at += 4 * length
        bad = [v for v in values if math.isnan(v) or math.isinf(v)]
        if bad:
            problems.append("%s: record %d holds %r" % (path, k, bad[:3]))
        total += sum(v for v in values if not math.isnan(v) and not math.isinf(v))
    if at != len(data):
        problems.append("%s: %d bytes after the last record" % (path, len(data) - at))
    return name, count, dimension, total


def main(db, items, first):
    problems = []
    with open(os.path.join(db, "featurelist.txt"), encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f]
    if lines[:2] != ["# Lists the features for Kodran Web app",
                     "#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS"]:
        problems.append("featurelist.txt header %r" % lines[:2])
    entries = [line for line in lines[2:] if line]
    for n, line in enumerate(entries):
        fields = line.split(" ")
        table = fields[2]
        expected = "%d 1 %s %s %s# i5.gif" % (n, table, table[:-4], table[:-4].replace("_", " "))
        if line != expected:
            problems.append("featurelist.txt line %r" % line)
        result = check_table(os.path.join(db, table), items, first, problems)
        if result:
            print("%s %d %d %.3f" % (table[:-4], result[1], result[2], result[3]))
    for problem in problems:
        print("PROBLEM " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
