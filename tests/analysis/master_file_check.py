"""Reads a master descriptor file with struct against its layout: 120
little-endian int32 presence words, then for each of the 120 slots an int32
id, an int32 length and length float32 values, and nothing after the last.
Prints one line per present slot: "slot id length sum", and "bytes N"."""
import math
import struct
import sys

SLOTS = 120


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    presence = struct.unpack_from("<120i", data, 0)
    at = 4 * SLOTS
    lines = []
    for slot in range(SLOTS):
        ident, length = struct.unpack_from("<ii", data, at)
        at += 8
        if length < 0:
            raise SystemExit("negative length in slot %d" % slot)
        values = struct.unpack_from("<%df" % length, data, at)
        at += 4 * length
        if any(math.isnan(v) for v in values):
            raise SystemExit("NaN in slot %d" % slot)
        if presence[slot] not in (0, 1):
            raise SystemExit("presence word %d in slot %d" % (presence[slot], slot))
        if presence[slot] == 1:
            if length == 0:
                raise SystemExit("present slot %d without values" % slot)
            lines.append("%d %d %d %.3f" % (slot, ident, length, sum(values)))
    if at != len(data):
        raise SystemExit("%d bytes after the last vector" % (len(data) - at))
    lines.append("bytes %d" % len(data))
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
