#!/usr/bin/env python3
"""Writes a copy of a Windows-1252 collection whose letters are Cyrillic, in Windows-1251 or
UTF-8, for timing start-up and search in those code pages beside the collection it came from.

Every ASCII letter becomes a Cyrillic one (a-z to а-щ, A-Z to А-Щ), so the keywords keep their
lengths in letters, their duplicates and their order of records; other bytes stay. In UTF-8 a
keyword is cut to 32 bytes and a note to the 32,758 a note holds, both at a character's end.
korvani.ini gets datadir=OUT and codepage=1251 or 65001.

  recode-collection.py IN OUT 1251|65001
  recode-collection.py --words 1251|65001 WORD...   prints each WORD recoded so, in that
                                                     code page's bytes
"""

import os
import sys

LOWER = "абвгдежзийклмнопрстуфхцчшщ"
UPPER = LOWER.upper()
TABLE = {ord("a") + i: LOWER[i] for i in range(26)}
TABLE.update({ord("A") + i: UPPER[i] for i in range(26)})


def recode(data, codec, limit=None):
    text = data.decode("cp1252", errors="surrogateescape").translate(TABLE)
    out = bytearray()
    for ch in text:
        try:
            b = ch.encode(codec, errors="surrogateescape")
        except UnicodeEncodeError:
            b = b"?"
        if limit is not None and len(out) + len(b) > limit:
            break
        out += b
    return bytes(out)


def main():
    if sys.argv[1] == "--words":
        number = int(sys.argv[2])
        codec = "utf-8" if number == 65001 else "cp%d" % number
        for word in sys.argv[3:]:
            sys.stdout.buffer.write(word.translate(TABLE).encode(codec) + b"\n")
        return
    src, dst, number = sys.argv[1], sys.argv[2], int(sys.argv[3])
    codec = "utf-8" if number == 65001 else "cp%d" % number
    os.makedirs(dst, exist_ok=True)
    with open(os.path.join(src, "dbase.dat"), "rb") as f:
        index = f.read()
    out = bytearray()
    for at in range(0, len(index) - len(index) % 37, 37):
        rec = index[at:at + 37]
        length = min(rec[4], 32)
        keyword = rec[5:5 + length]
        if keyword != b"xxxxx":
            keyword = recode(keyword, codec, 32)
        out += rec[:4] + bytes([len(keyword)]) + keyword + bytes(32 - len(keyword))
    with open(os.path.join(dst, "dbase.dat"), "wb") as f:
        f.write(out)
    for name in os.listdir(src):
        if name.endswith(".dbs"):
            with open(os.path.join(src, name), "rb") as f:
                note = f.read()
            with open(os.path.join(dst, name), "wb") as f:
                f.write(recode(note, codec, 32758))
    with open(os.path.join(src, "korvani.ini"), "rb") as f:
        lines = f.read().split(b"\r\n")
    settings = []
    for line in lines:
        if line.startswith(b"datadir="):
            line = b"datadir=" + os.path.abspath(dst).encode()
        if line:
            settings.append(line)
    settings.append(b"codepage=%d" % number)
    with open(os.path.join(dst, "korvani.ini"), "wb") as f:
        f.write(b"\r\n".join(settings) + b"\r\n")


main()
