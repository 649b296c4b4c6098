"""The module against the C++ core on the series of random cases that the core
and the DLL are checked on; the dump program gives the core's results."""

import os
import struct
import subprocess

import pytest

import varnok
from messages import seed_pair_message


def read_cases():
    dump = subprocess.run([os.environ["VARNOK_DIFFERENTIAL_DUMP"]], capture_output=True,
                          check=True, timeout=300).stdout
    view = memoryview(dump)
    at = 0

    def field():
        nonlocal at
        (n,) = struct.unpack_from("<I", view, at)
        at += 4 + n
        return bytes(view[at - n:at])

    cases = []
    while at < len(view):
        cases.append((field(), field(), field(), field(), field()))
    return cases


@pytest.fixture(scope="module")
def cases():
    found = read_cases()
    assert len(found) == 100_000
    return found


def test_each_case_one_call_at_a_time(cases):
    for text, key, cipher, outcome, result in cases:
        if outcome == b"ok":
            assert varnok.decode(cipher, key) == result
        else:
            with pytest.raises(varnok.ConvertError) as caught:
                varnok.decode(cipher, key)
            assert caught.value.seed_pair == result
            assert str(caught.value) == seed_pair_message(result)
        encoded = varnok.encode(text, key)
        assert varnok.decode(encoded, key) == text.replace(b"\x00", b"\xff")


def test_cases_that_share_a_key_in_one_call(cases):
    # The cases with the fallback key, a few thousand, through the *_many
    # functions: the same results item by item.
    shared = [c for c in cases if c[1] == b""]
    assert len(shared) > 5000
    ciphers = [c[2] for c in shared]
    expected = [c[4] if c[3] == b"ok" else None for c in shared]
    assert varnok.decode_many(ciphers, b"", errors="none") == expected
    # As str where the cipher text is ASCII: the same.
    ascii_only = [(c.decode(), e) for c, e in zip(ciphers, expected) if c.isascii()]
    assert varnok.decode_many([c for c, _ in ascii_only], b"", errors="none") == [
        e for _, e in ascii_only]
    texts = [c[0] for c in shared]
    assert varnok.decode_many(varnok.encode_many(texts, b""), b"") == [
        t.replace(b"\x00", b"\xff") for t in texts]
