"""The shared known answers (tests/vectors/known_answers.txt, whose head says
the format) that hold in this build, for the database tests. VARNOK_FALLBACK_KEY
names the build's fallback key, whose first letter picks the empty key's rows."""

import os
import pathlib

import pytest

SHARED = pathlib.Path(__file__).resolve().parents[1] / "vectors" / "known_answers.txt"
# The README's worked examples, until the shared file is there.
README = """
hello       both   -  736563726574   48656C6C6F2C20776F726C6421   5AD152DD38C29AC924F01118085A
zero-ff-80  encode -  4B             00FF80                       FF4B00CB
zero-back   decode -  4B             FFFF80                       FF4B00CB
abc         both   q  -              616263                       00100317
"""


def known_answers(use):
    """(cipher, key, text) for each vector of `use` ("encode" or "decode")."""
    letter = os.environ.get("VARNOK_FALLBACK_KEY", "qorvelant")[:1]
    lines = SHARED.read_text() if SHARED.exists() else README

    def field(hex_or_dash):
        return b"" if hex_or_dash == "-" else bytes.fromhex(hex_or_dash)

    vectors = []
    for line in lines.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, uses, fallback, key, text, cipher = line.split()
        if uses in (use, "both") and fallback in ("-", letter):
            vectors.append(pytest.param(cipher, field(key), field(text), id=name))
    assert vectors
    return vectors
