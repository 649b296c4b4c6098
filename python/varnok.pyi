# The types of the module varnok. Its docstrings are the module's own: the
# stub installed beside it is this one with them added (write_stub.py).

from typing import Iterable, Literal, Optional, Union, overload

_Bytes = Union[bytes, bytearray, memoryview]

__version__: str
FALLBACK_KEY: bytes

class ConvertError(ValueError):
    seed_pair: Union[bytes, str, None]

class NotCanonicalError(ValueError): ...

@overload
def encode(text: _Bytes, key: _Bytes, *, codepage: None = None) -> str: ...
@overload
def encode(text: Union[str, _Bytes], key: Union[str, _Bytes], *, codepage: str) -> str: ...
@overload
def decode(cipher: Union[str, _Bytes], key: _Bytes, *, codepage: None = None,
           strict: bool = False) -> bytes: ...
@overload
def decode(cipher: Union[str, _Bytes], key: Union[str, _Bytes], *, codepage: str,
           strict: bool = False) -> str: ...
def encode_many(texts: Iterable[Union[str, _Bytes, None]], key: Union[str, _Bytes], *,
                codepage: Optional[str] = None,
                errors: Literal["raise", "none"] = "raise",
                threads: int = 1) -> list[Optional[str]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, _Bytes, None]], key: _Bytes, *, codepage: None = None,
                errors: Literal["raise", "none"] = "raise",
                strict: bool = False, threads: int = 1) -> list[Optional[bytes]]: ...
@overload
def decode_many(ciphers: Iterable[Union[str, _Bytes, None]], key: Union[str, _Bytes], *,
                codepage: str, errors: Literal["raise", "none"] = "raise",
                strict: bool = False, threads: int = 1) -> list[Optional[str]]: ...
def rekey(cipher: Union[str, _Bytes], old_key: Union[str, _Bytes], new_key: Union[str, _Bytes], *,
          codepage: Optional[str] = None, strict: bool = False) -> str: ...
def rekey_many(ciphers: Iterable[Union[str, _Bytes, None]], old_key: Union[str, _Bytes],
               new_key: Union[str, _Bytes], *, codepage: Optional[str] = None,
               errors: Literal["raise", "none"] = "raise",
               strict: bool = False, threads: int = 1) -> list[Optional[str]]: ...
def check(cipher: Union[str, _Bytes], *, codepage: Optional[str] = None) -> str: ...
def check_many(ciphers: Iterable[Union[str, _Bytes, None]], *, codepage: Optional[str] = None,
               errors: Literal["raise", "none"] = "raise",
               threads: int = 1) -> list[Optional[str]]: ...
