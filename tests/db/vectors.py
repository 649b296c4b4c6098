"""The shared known answers (tests/vectors/known_answers.txt, whose head says
the format) that hold in this build, for the database tests. VARNOK_FALLBACK_KEY
names the build's fallback key, whose first letter picks the empty key's rows."""

import os
import pathlib

import pytest

SHARED = pathlib.Path(__file__).resolve().parents[1] / "vectors" / "known_answers.txt"


def known_answers(use):
    """(cipher, key, text) for each vector of `use` ("encode" or "decode")."""
    letter = os.environ.get("VARNOK_FALLBACK_KEY", "qorvelant")[:1]

    def field(hex_or_dash):
        return b"" if hex_or_dash == "-" else bytes.fromhex(hex_or_dash)

    vectors = []
    for line in SHARED.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, uses, fallback, key, text, cipher = line.split()
        if uses in (use, "both") and fallback in ("-", letter):
            vectors.append(pytest.param(cipher, field(key), field(text), id=name))
    assert vectors
    return vectors
