# Decodes url-encoded form texts with Python's standard parser, the reference
# the request decoder is compared with. Input: one hex-encoded query per line.
# Output: per query, one line of hex-encoded "name value" pairs, blank-separated.
import sys
from urllib.parse import parse_qsl

for line in open(sys.argv[1], encoding="ascii"):
    query = bytes.fromhex(line.strip()).decode("latin-1")
    pairs = parse_qsl(query, keep_blank_values=True, encoding="latin-1", errors="strict")
    print(" ".join(n.encode("latin-1").hex() + ":" + v.encode("latin-1").hex() for n, v in pairs))
