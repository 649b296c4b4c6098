"""Known answers shared by the database tests: the README's worked examples
and the lenient readings it describes, as (cipher, key, text) triples."""

KNOWN = [
    ("00100317", b"", b"abc"),                                     # empty key: fallback
    ("5AD152DD38C29AC924F01118085A", b"secret", b"Hello, world!"),
    ("FF4B00CB", b"K", b"\xff\xff\x80"),                           # text 00 FF 80: 0 reads as 255
    ("5A", b"secret", b""),                                        # a lone seed pair
    ("ff4b00cb", b"K", b"\xff\xff\x80"),                           # either case
    ("001003170", b"", b"abc"),                                    # odd last character ignored
    ("0010ZZ17", b"", b"aQV"),                                     # not hex: the previous value
]
