"""Varnok: a reversible text cipher with a fixed stored format.

Cipher text is a string of uppercase hexadecimal digit pairs: a random seed
pair, then one pair per text byte. Texts and keys are bytes; with codepage=
(a Windows code page such as "cp1252", "cp932" or "windows-1252") they may
be str, converted strictly as Windows converts them, through the same tables
as the varnok tool and the database functions (not Python's codecs: cp1252
reads 0x81 as U+0081, as Windows does); a page must hold ASCII as ASCII and
its characters in one or two bytes. An empty key means FALLBACK_KEY.

The *_many functions take any iterable (a list, a pandas Series, ...), return
a list (a Series on the same index for a Series), and release the GIL while
the cipher runs. None in their results stands for a missing or failed item;
the empty text decodes to b"" (or "") and encodes to a seed pair alone, so
the two are never confused.

Reading is lenient, as stored data needs; a call that had to repair an item
(odd length, lowercase or non-hexadecimal pairs, a zero byte) says so with
one LenientReadWarning, and findings=True gives each item's findings.
Encoding a text that holds byte 0, which comes back as 255, warns with
ZeroByteWarning; strict=True refuses it.

The cipher obfuscates; it does not protect.
"""

import sys as _sys
import warnings as _warnings

from . import _varnok
from ._varnok import FALLBACK_KEY, ConvertError, NotCanonicalError, ZeroByteError, __version__

__all__ = [
    "FALLBACK_KEY", "ConvertError", "LenientReadWarning", "NotCanonicalError", "ZeroByteError",
    "ZeroByteWarning", "__version__", "check", "check_many", "decode", "decode_many", "encode",
    "encode_many", "rekey", "rekey_many",
]


class LenientReadWarning(UserWarning):
    """Cipher text was read leniently: it was not as an encoder writes it (odd
    length, lowercase or non-hexadecimal pairs, a zero byte) and was repaired
    as the decoder does. One warning per call: "read leniently: odd length"
    for one item, "3 items were read leniently" for many (findings=True says
    which). strict=True refuses such cipher text instead."""


class ZeroByteWarning(UserWarning):
    """A text to encode holds byte 0, which the cipher cannot keep: it will
    decode as 255. One warning per call: "text holds byte 0 at byte 4; it will
    decode as 255", after "item N: " for the first such item of many.
    strict=True refuses such a text with ZeroByteError instead."""


def _warn(category, message):
    # From the caller's line, not this module's.
    _warnings.warn(message, category, stacklevel=3)


def _like(items, results):
    """results as a Series on items' index and with its name when items is one."""
    pandas = _sys.modules.get("pandas")
    if pandas is not None and isinstance(items, pandas.Series):
        return pandas.Series(results, index=items.index, name=items.name, dtype=object)
    return results


def encode(text, key, *, codepage=None, strict=False):
    """Encodes text with key under a fresh seed; returns the cipher text, 2 + 2 *
    len(text) characters. text and key are bytes, or str with codepage=.

    A text that holds byte 0 warns with ZeroByteWarning, as it will decode as
    255; with strict=True it raises ZeroByteError instead. Raises TypeError
    for str without codepage=, UnicodeEncodeError for a character the code
    page cannot hold, MemoryError."""
    cipher, zero = _varnok.encode(text, key, codepage, strict)
    if zero is not None:
        _warn(ZeroByteWarning, zero)
    return cipher


def decode(cipher, key, *, codepage=None, strict=False):
    """Decodes cipher text (str or bytes) with the key it was encoded with.
    Returns bytes, or str through codepage=.

    Reading is lenient: either case, a value pair that is not hexadecimal
    repeats the previous value, an odd last character is ignored; such a
    repair warns with LenientReadWarning ("read leniently: odd length"), and
    with strict=True raises NotCanonicalError instead. A text byte 0 comes
    back as 255. Raises ConvertError when the seed pair is unreadable,
    UnicodeDecodeError when the text does not fit the code page,
    MemoryError."""
    text, repaired = _varnok.decode(cipher, key, codepage, strict)
    if repaired is not None:
        _warn(LenientReadWarning, "read leniently: " + repaired)
    return text


def rekey(cipher, old_key, new_key, *, codepage=None, strict=False):
    """Decodes cipher text with old_key and encodes the text with new_key under
    a fresh seed, in one pass: the text itself never becomes a Python object.
    Reads, warns and raises as decode() does."""
    result, repaired = _varnok.rekey(cipher, old_key, new_key, codepage, strict)
    if repaired is not None:
        _warn(LenientReadWarning, "read leniently: " + repaired)
    return result


def check(cipher, *, codepage=None):
    """Says whether cipher text is canonical, as an encoder writes it:
    "canonical", or what it holds instead, for example "odd length; lowercase
    digits" or "2 pairs not hexadecimal, the first at character 5". Needs no
    key."""
    return _varnok.check(cipher, codepage)


def encode_many(texts, key, *, codepage=None, errors="raise", strict=False, threads=1):
    """encode() over any iterable of texts, each under a fresh seed; returns a
    list of cipher texts in order (a Series on the same index for a Series).

    A missing value (None, NaN, pandas.NA) gives None. errors="raise" raises
    the first failing item's error (its note says which item); errors="none"
    puts None in a failing item's place: None is never a cipher text, the
    empty text's included. MemoryError, KeyboardInterrupt and whatever else
    is not an Exception end the call under either; Ctrl-C is seen between
    chunks of items. Texts that hold byte 0 give one ZeroByteWarning for the
    call; with strict=True each is a ZeroByteError, a failing item.
    threads=N runs the cipher on N threads (0: one per core) while the items
    are read and the results made on this one; the results are the same
    whatever N."""
    results, zeros, first, message = _varnok.encode_many(texts, key, codepage, errors, strict,
                                                         threads)
    if zeros:
        more = zeros - 1
        _warn(ZeroByteWarning, f"item {first}: {message}" +
              (f" (and {more} more item{'s' if more > 1 else ''})" if more else ""))
    return _like(texts, results)


def _many_with_findings(items, results, repaired, found, findings):
    if repaired:
        words = "1 item was" if repaired == 1 else f"{repaired} items were"
        # From the caller's line, past decode_many or rekey_many.
        _warnings.warn(f"{words} read leniently", LenientReadWarning, stacklevel=3)
    if findings:
        # Each item's report in the words of every other front end's.
        found = [None if f is None else "read leniently: " + f for f in found]
        return _like(items, results), _like(items, found)
    return _like(items, results)


def decode_many(ciphers, key, *, codepage=None, errors="raise", strict=False, threads=1,
                findings=False):
    """decode() over any iterable of cipher texts, for example a pandas Series:
        df["text"] = varnok.decode_many(df["cipher"], key)
    Returns a list in order (a Series on the same index, with its name, for a
    Series). The GIL is released while the cipher runs.

    A missing value (None, NaN, pandas.NA) gives None. errors="raise" raises
    the first failing item's error (its note says which item); errors="none"
    puts None in a failing item's place: None is never a decoded text, the
    empty text (b"") is. MemoryError, KeyboardInterrupt and whatever else is
    not an Exception end the call under either; Ctrl-C is seen between chunks
    of items. Items read leniently give one LenientReadWarning for the call
    ("3 items were read leniently"); findings=True returns (results,
    findings), findings[i] what item i's read repaired ("read leniently: odd
    length", check()'s words after "read leniently: ") or None where nothing
    was.
    threads=N runs the cipher on N threads (0: one per core) while the items
    are read and the results made on this one; the results are the same
    whatever N."""
    results, repaired, found = _varnok.decode_many(ciphers, key, codepage, errors, strict,
                                                   threads, findings)
    return _many_with_findings(ciphers, results, repaired, found, findings)


def rekey_many(ciphers, old_key, new_key, *, codepage=None, errors="raise", strict=False,
               threads=1, findings=False):
    """rekey() over any iterable of cipher texts; errors=, threads=, findings=
    and the warning as for decode_many()."""
    results, repaired, found = _varnok.rekey_many(ciphers, old_key, new_key, codepage, errors,
                                                  strict, threads, findings)
    return _many_with_findings(ciphers, results, repaired, found, findings)


def check_many(ciphers, *, codepage=None, errors="raise", threads=1):
    """check() over any iterable of cipher texts, for finding damaged rows:
        bad = df[[r != "canonical" for r in varnok.check_many(df["cipher"])]]
    A missing value (None, NaN, pandas.NA) gives None; errors= as for
    decode_many(): "none" puts None where an item is not cipher text at all (a
    number, a character outside the code page); threads= as for
    decode_many(). A Series gives a Series on the same index."""
    return _like(ciphers, _varnok.check_many(ciphers, codepage, errors, threads))
