"""Varnok: a reversible text cipher with a fixed stored format.

Cipher text is a string of uppercase hexadecimal digit pairs: a random seed
pair, then one pair per text byte. Texts and keys are bytes; with codepage=
(a Python codec name such as "cp1252") they may be str, converted strictly
as the host programs' code page holds them. An empty key means FALLBACK_KEY.

The cipher obfuscates; it does not protect.
"""

from typing import Iterable, Literal, Optional, Union, overload

Bytes = Union[bytes, bytearray, memoryview]

__version__: str
FALLBACK_KEY: bytes

class ConvertError(ValueError):
    """The cipher text's seed pair is unreadable.

    str(error) is the message, for example "'$ZZ' is not a valid integer
    value"; .seed_pair is the pair as found (0 to 2 characters), bytes or
    str as the cipher text was given.
    """

    seed_pair: Union[bytes, str, None]

class NotCanonicalError(ValueError):
    """Under strict=True: cipher text that is not as an encoder writes it
    (uppercase pairs, even length); str(error) says what was found."""

@overload
def encode(text: Bytes, key: Bytes, *, codepage: None = None) -> str: ...
@overload
def encode(text: Union[str, Bytes], key: Union[str, Bytes], *, codepage: str) -> str: ...
@overload
def decode(cipher: Union[str, Bytes], key: Bytes, *, codepage: None = None,
           strict: bool = False) -> bytes: ...
@overload
def decode(cipher: Union[str, Bytes], key: Union[str, Bytes], *, codepage: str,
           strict: bool = False) -> str: ...
def encode_many(texts: Iterable[Union[str, Bytes]], key: Union[str, Bytes], *,
                codepage: Optional[str] = None,
                errors: Literal["raise", "none"] = "raise") -> list[Optional[str]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, Bytes]], key: Bytes, *, codepage: None = None,
                errors: Literal["raise", "none"] = "raise",
                strict: bool = False) -> list[Optional[bytes]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, Bytes]], key: Union[str, Bytes], *,
                codepage: str, errors: Literal["raise", "none"] = "raise",
                strict: bool = False) -> list[Optional[str]]: ...
def rekey(cipher: Union[str, Bytes], old_key: Union[str, Bytes], new_key: Union[str, Bytes], *,
          codepage: Optional[str] = None, strict: bool = False) -> str: ...
def rekey_many(ciphers: Iterable[Union[str, Bytes]], old_key: Union[str, Bytes],
               new_key: Union[str, Bytes], *, codepage: Optional[str] = None,
               errors: Literal["raise", "none"] = "raise",
               strict: bool = False) -> list[Optional[str]]: ...
def check(cipher: Union[str, Bytes], *, codepage: Optional[str] = None) -> str: ...
def check_many(ciphers: Iterable[Union[str, Bytes]], *, codepage: Optional[str] = None,
               errors: Literal["raise", "none"] = "raise") -> list[Optional[str]]: ...
