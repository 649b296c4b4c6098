"""Nothing is kept from call to call: resident memory over a million calls."""

import resource

import varnok


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def calls(n):
    cipher = varnok.encode(b"sixteen bytes!!!", b"key")
    for _ in range(n):
        varnok.decode(varnok.encode(b"sixteen bytes!!!", b"key"), b"key")
        varnok.decode(cipher, "key", codepage="cp1252")
        try:
            varnok.decode("ZZ", b"key")
        except varnok.ConvertError:
            pass
        try:
            varnok.encode("str", b"key")
        except TypeError:
            pass


def many_calls(n):
    ciphers = varnok.encode_many([b"short item"] * 100, b"key")
    for _ in range(n):
        varnok.decode_many(ciphers + ["ZZ", None], b"key", errors="none")
        try:
            varnok.decode_many(ciphers + ["ZZ"], b"key")
        except varnok.ConvertError:
            pass


def test_a_million_calls_hold_no_memory():
    calls(50_000)  # warm up the allocators
    before = resident_bytes()
    calls(250_000)  # a million calls, four per round
    grown = resident_bytes() - before
    assert grown < 8 << 20, f"resident memory grew by {grown} bytes"


def test_many_calls_hold_no_memory():
    many_calls(1_000)
    before = resident_bytes()
    many_calls(10_000)  # a million items
    grown = resident_bytes() - before
    assert grown < 8 << 20, f"resident memory grew by {grown} bytes"
