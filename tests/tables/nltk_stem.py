#!/usr/bin/python3
"""Stems every lower-case ASCII word of a word list with NLTK's Porter stemmer
in its MARTIN_EXTENSIONS mode (the author's reference implementation) and
writes one "word<TAB>stem" line per word, for the C++ stemmer to compare.

usage: nltk_stem.py WORD_LIST OUTPUT
"""
import re
import sys

from nltk.stem.porter import PorterStemmer


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    stemmer = PorterStemmer(mode=PorterStemmer.MARTIN_EXTENSIONS)
    lower_ascii = re.compile(r"^[a-z']+$")
    with open(sys.argv[1], encoding="utf-8", errors="replace") as words, \
            open(sys.argv[2], "w", encoding="ascii") as out:
        for line in words:
            word = line.rstrip("\r\n")
            if lower_ascii.match(word):
                out.write(word + "\t" + stemmer.stem(word, to_lowercase=False) + "\n")


if __name__ == "__main__":
    main()
