#!/usr/bin/env python3
"""Checks a dump of the stand-in table against Unicode's own data, not the table's generator.

Each line of the dump is "CODE:BYTES", in hex, for a character Windows-1252 lacks; one left out
becomes "?". Prints one line per character whose stand-in breaks a rule below and exits 1 when
there is any.
  - A letter with a canonical decomposition whose base letter the code page holds becomes one
    character: that base letter with as many of the letter's own accents as the code page can
    put on it ("ǖ" -> "ü", "ć" -> "c", never "C").
  - A character whose compatibility form the code page holds keeps that form's letters and
    digits, in their case ("Ａ" -> "A", "ⅻ" -> "xii").
  - No stand-in changes the case of a letter: an upper-case letter gets no lower-case one, a
    lower-case letter no capital (but for the small capitals, which are drawn as capitals).
"""

import sys
import unicodedata as ud

UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def decode(data):
    return "".join(chr(b) if b in UNDEFINED else bytes([b]).decode("cp1252") for b in data)


CODE_PAGE = [decode(bytes([b])) for b in range(0x100)]
HELD = set(CODE_PAGE)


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
    most = max(len(ud.normalize("NFD", t)) for t in fits)
    if len(stand_in) != 1 or stand_in not in fits:
        return "not its base letter with accents of its own"
    if len(ud.normalize("NFD", stand_in)) != most:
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
        if 0xD800 <= o <= 0xDFFF or held(ch):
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
