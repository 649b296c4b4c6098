# The types of the package varnok, for type checkers; the docstrings are in
# __init__.py.

from typing import Iterable, Literal, Optional, Union, overload

_Bytes = Union[bytes, bytearray, memoryview]
_Errors = Literal["raise", "none"]

__version__: str
FALLBACK_KEY: bytes

class ConvertError(ValueError):
    seed_pair: Union[bytes, str, None]

class NotCanonicalError(ValueError):
    findings: str

class ZeroByteError(ValueError): ...
class LenientReadWarning(UserWarning): ...
class ZeroByteWarning(UserWarning): ...

@overload
def encode(text: _Bytes, key: _Bytes, *, codepage: None = None, strict: bool = False) -> str: ...
@overload
def encode(text: Union[str, _Bytes], key: Union[str, _Bytes], *, codepage: str,
           strict: bool = False) -> str: ...
@overload
def decode(cipher: Union[str, _Bytes], key: _Bytes, *, codepage: None = None,
           strict: bool = False) -> bytes: ...
@overload
def decode(cipher: Union[str, _Bytes], key: Union[str, _Bytes], *, codepage: str,
           strict: bool = False) -> str: ...
def rekey(cipher: Union[str, _Bytes], old_key: Union[str, _Bytes], new_key: Union[str, _Bytes], *,
          codepage: Optional[str] = None, strict: bool = False) -> str: ...
def check(cipher: Union[str, _Bytes], *, codepage: Optional[str] = None) -> str: ...
def encode_many(texts: Iterable[Union[str, _Bytes, None]], key: Union[str, _Bytes], *,
                codepage: Optional[str] = None, errors: _Errors = "raise", strict: bool = False,
                threads: int = 1) -> list[Optional[str]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, _Bytes, None]], key: _Bytes, *, codepage: None = None,
                errors: _Errors = "raise", strict: bool = False, threads: int = 1,
                findings: Literal[False] = False) -> list[Optional[bytes]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, _Bytes, None]], key: Union[str, _Bytes], *,
                codepage: str, errors: _Errors = "raise", strict: bool = False, threads: int = 1,
                findings: Literal[False] = False) -> list[Optional[str]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, _Bytes, None]], key: _Bytes, *, codepage: None = None,
                errors: _Errors = "raise", strict: bool = False, threads: int = 1,
                findings: Literal[True]) -> tuple[list[Optional[bytes]], list[Optional[str]]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, _Bytes, None]], key: Union[str, _Bytes], *,
                codepage: str, errors: _Errors = "raise", strict: bool = False, threads: int = 1,
                findings: Literal[True]) -> tuple[list[Optional[str]], list[Optional[str]]]: ...
@overload
def rekey_many(ciphers: Iterable[Union[str, _Bytes, None]], old_key: Union[str, _Bytes],
               new_key: Union[str, _Bytes], *, codepage: Optional[str] = None,
               errors: _Errors = "raise", strict: bool = False, threads: int = 1,
               findings: Literal[False] = False) -> list[Optional[str]]: ...
@overload
def rekey_many(ciphers: Iterable[Union[str, _Bytes, None]], old_key: Union[str, _Bytes],
               new_key: Union[str, _Bytes], *, codepage: Optional[str] = None,
               errors: _Errors = "raise", strict: bool = False, threads: int = 1,
               findings: Literal[True]) -> tuple[list[Optional[str]], list[Optional[str]]]: ...
def check_many(ciphers: Iterable[Union[str, _Bytes, None]], *, codepage: Optional[str] = None,
               errors: _Errors = "raise", threads: int = 1) -> list[Optional[str]]: ...
