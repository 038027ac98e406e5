#!/usr/bin/env python3
"""Writes a stand-in table: what each character a Windows code page lacks becomes in a note.

Sources, in the order they are asked for a character the code page lacks:
  1. A letter with a canonical decomposition (Unicode, through Python's unicodedata) keeps
     its base letter and every accent the code page can put on it: "ǖ" -> "ü", "ő" -> "o".
  2. glibc's transliteration tables as iconv -t WINDOWS-1252//TRANSLIT applies them in an
     English locale (translit_combining, then translit_neutral with its includes): the first
     alternative the code page holds. "→" -> "->", "ﬁ" -> "fi", "−" -> "–", combining marks
     -> "" (dropped).
  3. The compatibility decomposition (NFKC) when the code page holds all of it, or when each
     character of it the code page lacks has a non-empty entry of 2.
The pairs that compose a base and a combining mark canonically are written too, so text in
decomposed form comes out as the same character would.

A code page that holds combining marks (874, 1255, 1256, 1258) keeps an accent it has no
precomposed letter for as the mark itself after the letter: "ệ" -> "ê" + U+0323 in 1258.

Run: python3 make_stand_ins.py /usr/share/i18n/locales > StandInTable.inc
     python3 make_stand_ins.py /usr/share/i18n/locales 1251 > StandIns1251.inc
The other code pages' files also hold the byte-to-character table and leave out the
compositions, which the Windows-1252 file holds for every code page.
(glibc's locale data comes with Debian's "locales" package.)
"""

import os
import re
import sys
import unicodedata as ud

CODE_PAGE = int(sys.argv[2]) if len(sys.argv) > 2 else 1252


def byte_to_char(b):
    # A byte the code page leaves undefined is kept as the C1 control of its value, or above
    # 0x9F as a private-use character, so every byte survives a round trip.
    try:
        return bytes([b]).decode("cp%d" % CODE_PAGE)
    except UnicodeDecodeError:
        return chr(b) if b < 0xA0 else chr(0xF700 + b)


DECODE = [byte_to_char(b) for b in range(0x100)]
BYTE_OF = {c: b for b, c in enumerate(DECODE)}


def held(ch):
    return ch in BYTE_OF


def all_held(s):
    return all(held(c) for c in s)


def encode(s):
    return bytes(BYTE_OF[c] for c in s)


def parse(t):
    t = t.strip()
    if t.startswith('"'):
        return "".join(chr(int(h, 16)) for h in re.findall(r"<U([0-9A-Fa-f]+)>", t))
    return chr(int(re.fullmatch(r"<U([0-9A-Fa-f]+)>", t).group(1), 16))


def load(folder, name, table, seen):
    if name in seen:
        return
    seen.add(name)
    inside = False
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("translit_start"):
                inside = True
            elif line.startswith("translit_end"):
                inside = False
            elif inside and not line.startswith("%"):
                m = re.match(r'include "([^"]+)";""', line)
                if m:
                    load(folder, m.group(1), table, seen)
                    continue
                m = re.match(r"^(<U[0-9A-Fa-f]+>)\s+(.*)$", line)
                if m:
                    src = parse(m.group(1))
                    alts = [parse(a) for a in re.findall(r'"[^"]*"|<U[0-9A-Fa-f]+>', m.group(2))]
                    table.setdefault(src, alts)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/i18n/locales"
    glibc = {}
    seen = set()
    load(folder, "translit_combining", glibc, seen)
    load(folder, "translit_neutral", glibc, seen)

    def from_glibc(c):
        for alt in glibc.get(c, []):
            if all_held(alt):
                return alt
        return None

    # Canonical compositions of two characters (composition exclusions are left out, as NFC
    # leaves them out).
    compose = {}
    for o in range(0x110000):
        c = chr(o)
        d = ud.decomposition(c)
        if not d or d.startswith("<"):
            continue
        parts = [chr(int(x, 16)) for x in d.split()]
        if len(parts) == 2 and ud.normalize("NFC", "".join(parts)) == c:
            compose[(parts[0], parts[1])] = c

    def by_letter(c):
        d = ud.decomposition(c)
        if not d or d.startswith("<") or not ud.category(c).startswith("L"):
            return None
        nfd = ud.normalize("NFD", c)
        if not held(nfd[0]):
            return None
        out = nfd[0]
        marks = ""
        for mark in nfd[1:]:
            joined = compose.get((out, mark))
            if joined is not None and held(joined):
                out = joined
            elif held(mark):
                marks += mark
        return out + marks

    def stand_in(c):
        for way in (by_letter, from_glibc):
            s = way(c)
            if s is not None:
                return s
        k = ud.normalize("NFKC", c)
        if k == c or not k:
            return None
        if all_held(k):
            return k
        pieces = []
        for ch in k:
            s = ch if held(ch) else from_glibc(ch)
            if not s:
                return None
            pieces.append(s)
        return "".join(pieces)

    entries = []
    for o in range(0x80, 0x110000):
        c = chr(o)
        if 0xD800 <= o <= 0xDFFF or held(c) or o in (0x2028, 0x2029):
            continue
        s = stand_in(c)
        if s is not None and s != "?":
            entries.append((o, encode(s)))

    pool = bytearray()
    where = {}
    rows = []
    for o, b in entries:
        if b not in where:
            where[b] = len(pool)
            pool += b
        rows.append((o, where[b], len(b)))

    pairs = sorted((ord(a), ord(b), ord(c)) for (a, b), c in compose.items())

    w = sys.stdout.write
    if CODE_PAGE == 1252:
        w("// Written by make_stand_ins.py (Unicode %s, glibc's transliteration tables); "
          "do not edit.\n\n" % ud.unidata_version)
    else:
        w("// Written by make_stand_ins.py for Windows-%d (Unicode %s, glibc's transliteration "
          "tables); do not edit.\n\n" % (CODE_PAGE, ud.unidata_version))
    w("// clang-format off\n")
    if CODE_PAGE != 1252:
        w("constexpr char32_t Decode[256] = {\n")
        for i in range(0, 256, 8):
            w("    " + " ".join("0x%04X," % ord(c) for c in DECODE[i:i + 8]) + "\n")
        w("};\n\n")
    w("constexpr StandInRow StandInRows[] = {\n")
    for i in range(0, len(rows), 4):
        w("    " + " ".join("{0x%05X, %d, %d}," % r for r in rows[i:i + 4]) + "\n")
    w("};\n\n")
    w("constexpr char StandInPool[] =\n")
    for i in range(0, len(pool), 24):
        w('    "' + "".join("\\x%02X" % x for x in pool[i:i + 24]) + '"\n')
    w(";\n")
    if CODE_PAGE == 1252:
        w("\nconstexpr ComposePair ComposePairs[] = {\n")
        for i in range(0, len(pairs), 4):
            w("    " + " ".join("{0x%05X, 0x%04X, 0x%05X}," % p for p in pairs[i:i + 4]) + "\n")
        w("};\n")
    w("// clang-format on\n")


main()
