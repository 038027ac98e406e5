#!/usr/bin/env python3
"""Checks a dump of the stand-in table against Unicode's own data, not the table's generator.

Each line of the dump is "CODE:BYTES", in hex, for a character the code page lacks (Windows-1252,
or the Windows code page numbered by the second argument); one left out becomes "?". Prints one
line per character whose stand-in breaks a rule below and exits 1 when there is any.
  - A letter with a canonical decomposition whose base letter the code page holds becomes one
    character: that base letter with as many of the letter's own accents as the code page can
    put on it ("ǖ" -> "ü", "ć" -> "c", never "C"); in a code page that holds combining marks,
    the accents it has no such letter for follow as those marks.
  - A character whose compatibility form the code page holds keeps that form's letters and
    digits, in their case ("Ａ" -> "A", "ⅻ" -> "xii").
  - No stand-in changes the case of a letter: an upper-case letter gets no lower-case one, a
    lower-case letter no capital (but for the small capitals, which are drawn as capitals).
"""

import sys
import unicodedata as ud

NUMBER = int(sys.argv[2]) if len(sys.argv) > 2 else 1252


def decode_byte(b):
    try:
        return bytes([b]).decode("cp%d" % NUMBER)
    except UnicodeDecodeError:
        return None  # undefined: no character any stand-in may use


def decode(data):
    out = []
    for b in data:
        c = decode_byte(b)
        if c is None:
            raise SystemExit("stand-in uses the undefined byte %02X" % b)
        out.append(c)
    return "".join(out)


CODE_PAGE = [c for c in (decode_byte(b) for b in range(0x100)) if c is not None]
HELD = set(CODE_PAGE)
MARKS = {c for c in HELD if ud.combining(c)}


def held(ch):
    return ch in HELD


def subsequence(part, whole):
    it = iter(whole)
    return all(c in it for c in part)


def alnum(s):
    return [c for c in ud.normalize("NFKD", s) if c.isalnum()]


def letter_faults(ch, stand_in):
    d = ud.decomposition(ch)
    if not d or d.startswith("<") or not ud.category(ch).startswith("L"):
        return None
    nfd = ud.normalize("NFD", ch)
    base, marks = nfd[0], nfd[1:]
    if not held(base):
        return None
    fits = [t for t in CODE_PAGE
            if ud.normalize("NFD", t)[0] == base and subsequence(ud.normalize("NFD", t)[1:], marks)]

    def kept(t):  # the letter's accents t shows, with the marks the code page can add to it
        own = ud.normalize("NFD", t)[1:]
        return len(own) + sum(1 for m in marks if m in MARKS and m not in own)

    most = max(kept(t) for t in fits)
    letter, added = stand_in[:1], stand_in[1:]
    if letter not in fits or any(m not in MARKS or m not in marks for m in added):
        return "not its base letter with accents of its own"
    if len(ud.normalize("NFD", letter)) - 1 + len(added) != most:
        return "drops an accent the code page could keep"
    return ""


def case_fault(ch, stand_in):
    cat = ud.category(ch)
    letters = [c for c in stand_in if c.isupper() or c.islower()]
    if cat == "Lu" and any(c.islower() for c in letters):
        return "an upper-case letter becomes lower case"
    if cat == "Ll" and "SMALL CAPITAL" not in ud.name(ch, "") and any(c.isupper() for c in letters):
        return "a lower-case letter becomes a capital"
    if cat == "Lt" and letters and not letters[0].isupper():
        return "a title-case letter loses its capital"
    return None


def main():
    table = {}
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            code, _, data = line.strip().partition(":")
            table[int(code, 16)] = decode(bytes.fromhex(data))

    faults = []
    for o in range(0x80, 0x110000):
        ch = chr(o)
        if 0xD800 <= o <= 0xDFFF or held(ch) or 0xF780 <= o <= 0xF7FF:
            continue
        if not ud.decomposition(ch) and not ud.category(ch).startswith("L"):
            continue  # no rule here speaks of it
        s = table.get(o, "?")
        why = letter_faults(ch, s)
        if why is None:
            k = ud.normalize("NFKC", ch)
            if k != ch and all(held(c) for c in k) and alnum(s) != alnum(k):
                why = "not the letters and digits of %r" % k
            else:
                why = case_fault(ch, s)
        if why:
            faults.append("%04X %s -> %r: %s" % (o, ud.name(ch, "?"), s, why))

    for fault in faults:
        print(fault)
    return 1 if faults else 0


sys.exit(main())
