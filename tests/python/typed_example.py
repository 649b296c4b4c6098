"""A typed user of the package, which mypy --strict must accept as it is."""

import warnings
from typing import Optional, Union

import varnok

key: bytes = b"secret"
cipher: str = varnok.encode(b"Hello", key)
text: bytes = varnok.decode(cipher, key)
word: str = varnok.decode(varnok.encode("caf\xe9", "cl\xe9", codepage="cp1252"), "cl\xe9",
                          codepage="cp1252")
column: list[Optional[bytes]] = varnok.decode_many([cipher, None], key, errors="none")
words: list[Optional[str]] = varnok.decode_many([cipher], "k", codepage="cp1252")
results, findings = varnok.decode_many([cipher.lower()], key, findings=True)
first: Optional[bytes] = results[0]
found: Optional[str] = findings[0]
rekeyed: list[Optional[str]] = varnok.rekey_many([cipher], key, b"new", threads=0)
checked: list[Optional[str]] = varnok.check_many([cipher])
try:
    varnok.decode("ZZ", key, strict=True)
except varnok.ConvertError as error:
    pair: Union[bytes, str, None] = error.seed_pair
with warnings.catch_warnings():
    warnings.simplefilter("error", varnok.LenientReadWarning)
    warnings.simplefilter("error", varnok.ZeroByteWarning)
fallback: bytes = varnok.FALLBACK_KEY
version: str = varnok.__version__
