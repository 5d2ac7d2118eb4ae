#!/usr/bin/python3
"""Reads a gallery list with Python's own XML parser, as a browser or a
gallery viewer would, and prints the root's attributes and each picture
address, one per line. Exit status 1 when the file is not well-formed XML.

Usage: gallery_check.py GALLERY.xml
"""

import sys
import xml.etree.ElementTree as ElementTree


def main(argv):
    if len(argv) != 2:
        print("usage: gallery_check.py GALLERY.xml")
        return 2
    try:
        root = ElementTree.parse(argv[1]).getroot()
    except ElementTree.ParseError as error:
        print("not well-formed: %s" % error)
        return 1
    print("root %s columns=%s cellDimension=%s" % (root.tag, root.get("columns"), root.get("cellDimension")))
    for image in root.findall("image"):
        print("url %s" % image.findtext("url"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
