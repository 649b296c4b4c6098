"""The code page tables as their committed files state them
(cipher/code_pages/page_*.inc), read without any front end, for the tests
that hold every front end to them."""

import pathlib
import re

TABLES = pathlib.Path(__file__).resolve().parents[2] / "cipher" / "code_pages"
NONE, LEAD = 0xFFFF, 0xFFFE


def unescape(literal):
    return re.sub(r'\\u([0-9A-F]{4})|\\(["\\])',
                  lambda m: chr(int(m[1], 16)) if m[1] else m[2], literal)


def read_table(path):
    """The page's decode and encode maps, as the table file states them."""
    source = path.read_text(encoding="utf-8")
    body = source[source.index("[] =") : source.index("constexpr PageChoice")]
    units = [ord(c) for c in "".join(unescape(s) for s in re.findall(r'u"((?:[^"\\]|\\.)*)"', body))]
    decode = {}
    at = 256
    for b in range(256):
        if units[b] == LEAD:
            lo, hi = units[at], units[at + 1]
            for t in range(lo, hi + 1):
                if units[at + 2 + t - lo] != NONE:
                    decode[bytes([b, t])] = units[at + 2 + t - lo]
            at += 2 + max(0, hi - lo + 1)
        elif units[b] != NONE:
            decode[bytes([b])] = units[b]
    encode = {}
    for sequence, c in decode.items():  # byte order: the first sequence wins
        encode.setdefault(c, sequence)
    choices = source[source.index("kChoices") :]
    for c, b in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}", choices):
        c, b = int(c, 16), int(b, 16)
        if c == NONE:
            continue
        if b == NONE:
            encode.pop(c, None)
        else:
            encode[c] = bytes([b]) if b < 0x100 else bytes([b >> 8, b & 0xFF])
    return decode, encode


def pages():
    found = []
    for path in sorted(TABLES.glob("page_*.inc")):
        number = int(path.stem.split("_")[1])
        decode, encode = read_table(path)
        # What the page reads: every valid byte and pair, in byte order.
        read_bytes = b"".join(s for s in sorted(decode) if decode[s] != 0)
        read_text = "".join(chr(decode[s]) for s in sorted(decode) if decode[s] != 0)
        # What it writes: every character it has bytes for.
        write_text = "".join(chr(c) for c in sorted(encode) if c != 0)
        write_bytes = b"".join(encode[c] for c in sorted(encode) if c != 0)
        found.append((number, read_bytes, read_text, write_text, write_bytes))
    return found
