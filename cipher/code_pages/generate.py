#!/usr/bin/env python3
"""Compresses the dump of Windows' own conversions (dump_code_pages.c) into
the core's tables: one page_NNN.inc per code page and pages.inc, the list.

A page's table is one UTF-16 string, in rows: first the 256 single bytes,
then, for each lead byte in order, its lowest and highest trail byte and
what each trail between them makes (1 and 0 for a lead that starts no
valid pair). A unit is the character that the byte
or pair decodes to (MultiByteToWideChar), U+FFFF where it is not valid and,
in the first row, U+FFFE for a lead byte. Characters are written as they
are where they show as themselves, else as \\uXXXX.

Where several byte sequences decode to one character, WideCharToMultiByte
(no best fit, no default character) writes one of them: the first in byte
order unless the page's exceptions name another, or none (0xFFFF)."""
import sys
import unicodedata
from pathlib import Path

INVALID = 0xFFFF
LEAD = 0xFFFE
SHOWN = {"Lu", "Ll", "Lt", "Lm", "Lo", "Nd", "Nl", "No", "Sm", "Sc", "Sk", "So",
         "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po"}


def unit(value):
    c = chr(value)
    if value < 0x80:
        if c in "\\\"":
            return "\\" + c
        return c if 0x20 <= value < 0x7F else f"\\u{value:04X}"
    if value < 0xA0 or 0xE000 <= value <= 0xF8FF or value >= 0xFFF0:
        return f"\\u{value:04X}"
    return c if unicodedata.category(c) in SHOWN else f"\\u{value:04X}"


def literal_lines(units, indent="    "):
    lines = []
    for at in range(0, len(units), 32):
        lines.append(indent + 'u"' + "".join(unit(u) for u in units[at:at + 32]) + '"')
    return lines


def main(dump_path, out_dir):
    pages = {}
    current = None
    for line in Path(dump_path).read_text().splitlines():
        kind, *fields = line.split()
        if kind == "P":
            current = {"number": int(fields[0]), "max": int(fields[1]), "D": {}, "E": {}, "L": set()}
            pages[current["number"]] = current
        elif kind == "L":
            current["L"].add(int(fields[0], 16))
        elif kind == "D":
            current["D"][int(fields[0], 16)] = int(fields[1], 16)
        elif kind == "E":
            current["E"][int(fields[0], 16)] = int(fields[1], 16)
    out = Path(out_dir)
    for number, page in sorted(pages.items()):
        decode = page["D"]
        leads = sorted(page["L"])
        assert {b >> 8 for b in decode if b > 0xFF} <= page["L"]
        first = [decode.get(b, INVALID) for b in range(256)]
        for lead in leads:
            first[lead] = LEAD
        assert all(v not in (INVALID, LEAD) for v in decode.values())
        lines = [
            f"// Code page {number} as Windows converts it: written by generate.py from",
            "// what dump_code_pages.c prints, not by hand.",
            f"constexpr char16_t kTable{number}[] =",
            "    // single bytes",
        ]
        lines += literal_lines(first)
        for lead in leads:
            trails = [t for t in range(256) if (lead << 8 | t) in decode]
            lo, hi = (trails[0], trails[-1]) if trails else (1, 0)  # a lead of no pair
            row = [lo, hi] + [decode.get(lead << 8 | t, INVALID) for t in range(lo, hi + 1)]
            lines.append(f"    // lead {lead:02X}")
            lines += literal_lines(row)
        lines[-1] += ";"
        # What the writer chooses, against the first sequence in byte order.
        chosen = {}
        for b in sorted(decode):
            chosen.setdefault(decode[b], b)
        exceptions = []
        for c, b in sorted(chosen.items()):
            wrote = page["E"].get(c)
            if wrote is None or decode.get(wrote) != c:
                exceptions.append((c, INVALID))
            elif wrote != b:
                exceptions.append((c, wrote))
        lines.append(f"constexpr PageChoice kChoices{number}[] = {{")
        row = "   "
        for c, b in exceptions:
            item = f" {{0x{c:04X}, 0x{b:04X}}},"
            if len(row) + len(item) > 100:
                lines.append(row)
                row = "   "
            row += item
        if exceptions:
            lines.append(row)
        else:
            lines.append("    {0xFFFF, 0xFFFF},  // none")
        lines.append("};")
        (out / f"page_{number}.inc").write_text("\n".join(lines) + "\n")
    listing = ["// The code pages that the core carries: written by generate.py."]
    listing += [f'#include "page_{n}.inc"' for n in sorted(pages)]
    listing.append("constexpr PageData kPageData[] = {")
    listing += [f"    {{{n}, {pages[n]['max']}, kTable{n}, kChoices{n}}}," for n in sorted(pages)]
    listing.append("};")
    (out / "pages.inc").write_text("\n".join(listing) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
