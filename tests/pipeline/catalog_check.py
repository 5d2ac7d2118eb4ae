#!/usr/bin/python3
"""Independent check of a collected catalog's tables and pictures.

Reads the binary tables of a catalog's database folder with nothing but the
struct module (the record layouts come from tests/tables/layout_check.py)
and checks them against each other, against the files they name and
against what this script works out on its own:

  files.bdb, icon.bdb, hash.bdb  one row per item at position id - first,
                                 the same path in files and hash, the MD5
                                 of each file (hashlib), icon and picture
                                 names "<hundreds>/<id>.jpg"
  docs/icons, docs/images        every icon and picture exists, is a JPEG
                                 file and decodes with djpeg to the sizes
                                 the icon row gives
  files_2.bdb                    record k = item k, label = the item's path
  label tables (when present)    folders, dups, year and date recomputed
                                 from files.bdb and hash.bdb (a key frame
                                 moved beside its video with the video's
                                 dates, by shots.bdb); every
                                 histogram recounted from its table

Usage: catalog_check.py CATALOG_ROOT FIRST_ID [SEARCH_FOLDER]
(the folder labels of a path inside SEARCH_FOLDER are those below it)
Prints one line per problem and a summary; exit status 1 on any problem.
"""

import calendar
import collections
import hashlib
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tables"))
from layout_check import HEADER_SIZE, LAYOUTS, MAGIC  # noqa: E402


class Problems:
    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append("%s: %s" % (where, text))


def text_of(raw):
    nul = raw.find(b"\0")
    return (raw if nul < 0 else raw[:nul]).decode("latin-1")


def read_table(path, problems):
    """The records of a binary table file as dicts, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_SIZE or data[0:12] != MAGIC:
        problems.add(path, "no table header")
        return None
    name = text_of(data[13:45])
    if name not in LAYOUTS:
        problems.add(path, "unknown type name %r" % name)
        return None
    length = struct.unpack_from("<i", data, 48)[0]
    size, fields = LAYOUTS[name]
    if len(data) != HEADER_SIZE + length * size:
        problems.add(path, "%d bytes for %d records of %d" % (len(data), length, size))
        return None
    fmt = "<" + "".join(code for _, code in fields)
    records = []
    for i in range(length):
        values = struct.unpack_from(fmt, data, HEADER_SIZE + i * size)
        record = {}
        digest = []
        for (field, code), value in zip(fields, values):
            if field.startswith("digest"):
                digest.append(value)
            elif code.endswith("s"):
                record[field] = text_of(value)
            else:
                record[field] = value
        if digest:
            record["digest"] = bytes(digest).split(b"\0")[0].decode("latin-1")
        records.append(record)
    return records


def native(path):
    return path if os.path.exists(path) or "\\" not in path else path.replace("\\", "/")


def jpeg_size(path):
    """(width, height) as djpeg decodes the file, or None."""
    with open(path, "rb") as f:
        if f.read(2) != b"\xff\xd8":
            return None
    run = subprocess.run(["djpeg", "-pnm", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if run.returncode != 0:
        return None
    parts = run.stdout.split(maxsplit=4)
    if len(parts) < 4 or parts[0] not in (b"P5", b"P6"):
        return None
    return int(parts[1]), int(parts[2])


def folder_names(path, search=""):
    """Every folder name along a path, innermost first; for a path inside
    the search folder, only the folders below it."""
    if len(path) >= 2 and path[1] == ":":
        path = path[2:]
    search = search.rstrip("/")
    if search and path.startswith(search + "/"):
        path = path[len(search) + 1:]
    parts = [p for p in path.replace("\\", "/").split("/")]
    return [p for p in reversed(parts[:-1]) if p not in ("", " ")]


def fold(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def file_time(text):
    """Seconds of a " Www Mmm dd hh:mm:ss yyyy" local time text, or 0."""
    text = text.strip()
    try:
        value = int(time.mktime(time.strptime(text, "%a %b %d %H:%M:%S %Y")))
    except (ValueError, OverflowError):
        return 0
    return value if value > 0 else 0


def item_date(record):
    times = [t for t in (file_time(record["modified"]), file_time(record["created"])) if t > 0]
    return min(times) if times else 0


def counted(records):
    """The histogram a sorted label table gives: runs of labels equal ignoring case."""
    runs = []
    for r in records:
        if runs and fold(runs[-1][0]) == fold(r["label"]):
            runs[-1][1] += 1
        else:
            runs.append([r["label"], 1])
    return [(i, label, float(n)) for i, (label, n) in enumerate(runs)]


def check_label_pair(db, name, expected, problems):
    """name.bdb against the expected (id, label) multiset, name_hist.bdb against its counts."""
    path = os.path.join(db, name + ".bdb")
    if not os.path.exists(path):
        return 0
    records = read_table(path, problems)
    if records is None:
        return 0
    labels = [fold(r["label"]) for r in records]
    if labels != sorted(labels):
        problems.add(path, "not sorted by label")
    if expected is not None:
        got = collections.Counter((r["id"], r["label"]) for r in records)
        if got != collections.Counter(expected):
            want = collections.Counter(expected)
            problems.add(path, "entries %s, expected %s" % (sorted(got.items()), sorted(want.items())))
    hist_path = os.path.join(db, name + "_hist.bdb")
    if os.path.exists(hist_path):
        hist = read_table(hist_path, problems)
        if hist is not None:
            got = [(h["id"], h["label"], h["score"]) for h in hist]
            if [(i, fold(l), s) for i, l, s in got] != [(i, fold(l), s) for i, l, s in counted(records)]:
                problems.add(hist_path, "histogram %s, expected %s" % (got, counted(records)))
    return 1


def main(argv):
    if len(argv) not in (3, 4):
        print("usage: catalog_check.py CATALOG_ROOT FIRST_ID [SEARCH_FOLDER]")
        return 2
    root = argv[1].rstrip("/") + "/"
    first = int(argv[2])
    search = argv[3] if len(argv) == 4 else ""
    db = root + "cgi-bin/db/"
    problems = Problems()
    files = read_table(db + "files.bdb", problems)
    icons = read_table(db + "icon.bdb", problems)
    hashes = read_table(db + "hash.bdb", problems)
    if files is None or icons is None or hashes is None:
        for line in problems.lines:
            print(line)
        return 1
    n = len(files)
    if n == 0 or len(icons) != n or len(hashes) != n:
        problems.add(db, "%d files, %d icons, %d digests" % (n, len(icons), len(hashes)))
    pictures = 0
    for k in range(min(n, len(icons), len(hashes))):
        f, icon, h = files[k], icons[k], hashes[k]
        where = "item %d" % (first + k)
        if (f["id"], icon["id"], h["id"]) != (first + k,) * 3:
            problems.add(where, "ids %d, %d, %d at position %d" % (f["id"], icon["id"], h["id"], k))
        if f["path"] != h["path"]:
            problems.add(where, "file %r but digest of %r" % (f["path"], h["path"]))
        with open(native(f["path"]), "rb") as source:
            md5 = hashlib.md5(source.read()).hexdigest().upper()
        if not os.path.basename(f["path"]).startswith("ihn-") and h["digest"] != md5:
            problems.add(where, "digest %s, md5 %s" % (h["digest"], md5))
        relative = "%d/%d.jpg" % (f["id"] // 100 * 100, f["id"])
        if icon["iconFile"] != relative or icon["imageFile"] != relative:
            problems.add(where, "names %r %r" % (icon["iconFile"], icon["imageFile"]))
        for field, folder in (("secondPath", "docs/icons/"), ("fourthPath", "docs/images/")):
            if icon[field] not in (root + folder + relative, relative):
                problems.add(where, "%s is %r" % (field, icon[field]))
        for folder, size in (("docs/icons/", (icon["width"], icon["height"])),
                             ("docs/images/", (icon["imageWidth"], icon["imageHeight"]))):
            path = root + folder + relative
            if not os.path.exists(path):
                problems.add(where, "no file %s" % path)
                continue
            got = jpeg_size(path)
            if got != size:
                problems.add(where, "%s decodes to %s, the icon row says %s" % (path, got, size))
            pictures += 1

    labels = read_table(db + "files_2.bdb", problems) if os.path.exists(db + "files_2.bdb") else None
    if labels is None:
        problems.add(db, "no files_2.bdb")
    else:
        for k, r in enumerate(labels):
            if r["id"] != k:
                problems.add("files_2.bdb record %d" % k, "id %d" % r["id"])
        for f in files:
            label = labels[f["id"]]["label"] if f["id"] < len(labels) else None
            path = f["path"]
            if label != path and not (label and label.startswith("...") and path.endswith(label[3:])):
                problems.add("files_2.bdb record %d" % f["id"], "label %r for %r" % (label, path))

    # Key frames are labelled as their videos are: beside the video, with its dates.
    labelled = [dict(f) for f in files]
    if os.path.exists(db + "shots.bdb") and os.path.exists(db + "videofiles.bdb"):
        shots = read_table(db + "shots.bdb", problems) or []
        videos = {v["path"]: v for v in (read_table(db + "videofiles.bdb", problems) or [])}
        for k, f in enumerate(labelled):
            if k < len(shots) and shots[k]["id"] == f["id"] and shots[k]["path"]:
                video = shots[k]["path"]
                folder = video.replace("\\", "/").rsplit("/", 1)[0]
                f["path"] = folder + "/" + f["path"].replace("\\", "/").rsplit("/", 1)[-1]
                if video in videos:
                    f["created"] = videos[video]["created"]
                    f["modified"] = videos[video]["modified"]

    by_digest = collections.defaultdict(list)
    for h in hashes:
        if h["digest"]:
            by_digest[h["digest"]].append(h["id"])
    checked = 0
    checked += check_label_pair(db, "folders",
                                [(f["id"], name) for f in labelled for name in folder_names(f["path"], search)], problems)
    dates = {f["id"]: item_date(f) for f in labelled}
    def date_label(form, t):
        return time.strftime(form, time.gmtime(t)) if t > 0 else "UNKNOWN"
    checked += check_label_pair(db, "year", [(i, date_label("%Y", t)) for i, t in dates.items()], problems)
    checked += check_label_pair(db, "date", [(i, date_label("%Y-%m-%d", t)) for i, t in dates.items()], problems)
    for name in ("camera", "flash", "monthname", "weekday", "month"):
        checked += check_label_pair(db, name, None, problems)
    dups_path = db + "dups.bdb"
    if os.path.exists(dups_path):
        dups = read_table(dups_path, problems) or []
        groups = collections.defaultdict(list)
        for d in dups:
            groups[d["label"]].append((d["score"], d["id"]))
        expected = sorted(sorted(ids) for ids in by_digest.values() if len(ids) > 1)
        got = sorted(sorted(i for _, i in members) for members in groups.values())
        if got != expected:
            problems.add(dups_path, "groups %s, expected %s" % (got, expected))
        for label, members in groups.items():
            if sorted(s for s, _ in members) != [float(p) for p in range(1, len(members) + 1)]:
                problems.add(dups_path, "%s positions %s" % (label, members))
        checked += check_label_pair(db, "dups", None, problems)

    for line in problems.lines:
        print(line)
    print("%d items, %d pictures, %d label tables checked, %d problems" % (n, pictures, checked, len(problems.lines)))
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
