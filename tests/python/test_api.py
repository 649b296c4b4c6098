"""The module's API: the README's examples, errors, code pages, hostile arguments."""

import array
import functools
import os
import pathlib
import pickle
import re
import subprocess
import sys
import textwrap
import warnings

import pandas as pd
import pytest

import varnok
from messages import seed_pair_message

HEX = re.compile(r"[0-9A-F]*")


def known_answers(use):
    """The vectors of tests/vectors/known_answers.txt that hold in this build
    and encode or decode, as (text, key, cipher); its head says the format."""
    path = pathlib.Path(__file__).parents[1] / "vectors" / "known_answers.txt"
    letter = varnok.FALLBACK_KEY[:1].decode()

    def field(hex_or_dash):
        return b"" if hex_or_dash == "-" else bytes.fromhex(hex_or_dash)

    vectors = []
    for line in path.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        name, uses, fallback, key, text, cipher = line.split()
        if uses in (use, "both") and fallback in ("-", letter):
            vectors.append(pytest.param(field(text), field(key), cipher, id=name))
    assert vectors
    return vectors


# The README's worked examples among them, with the seed given.
EXAMPLES = known_answers("encode")


@pytest.mark.parametrize("text, key, cipher", EXAMPLES)
def test_readme_examples(text, key, cipher):
    expected = text.replace(b"\x00", b"\xff")  # a zero byte comes back as 255
    assert varnok.decode(cipher, key) == expected
    assert varnok.decode(cipher.encode(), key) == expected
    assert varnok.decode(cipher.lower(), key) == expected
    assert varnok.decode_many([cipher, cipher.encode()], key) == [expected, expected]
    encoded = varnok.encode(text, key)
    assert len(encoded) == len(cipher) and HEX.fullmatch(encoded)
    assert varnok.decode(encoded, key) == expected


@pytest.mark.parametrize("text, key, cipher", known_answers("decode"))
def test_known_answers_decode(text, key, cipher):
    assert varnok.decode(cipher, key) == text
    assert varnok.decode_many([cipher], key) == [text]


def test_round_trips_and_fallback_key():
    assert varnok.FALLBACK_KEY.isalpha() and len(varnok.FALLBACK_KEY) == 9
    texts = [b"", b"x", bytes(range(1, 256)), b"\x00" * 3]
    for key in (b"", varnok.FALLBACK_KEY[:1], b"k\x00y", bytes(range(256)) * 3):
        ciphers = varnok.encode_many(texts, key)
        assert [len(c) for c in ciphers] == [2 + 2 * len(t) for t in texts]
        assert all(HEX.fullmatch(c) for c in ciphers)
        assert varnok.decode_many(ciphers, key) == [t.replace(b"\x00", b"\xff") for t in texts]
    # An empty key is the fallback key's first letter.
    assert varnok.decode(varnok.encode(b"abc", b""), varnok.FALLBACK_KEY[:1]) == b"abc"


def test_bytes_like_inputs():
    for text in (bytearray(b"abc"), memoryview(b"abc"), array.array("B", b"abc")):
        assert varnok.decode(varnok.encode(text, bytearray(b"k")), memoryview(b"k")) == b"abc"


def test_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", varnok.__version__)


@pytest.mark.parametrize(
    "cipher, pair",
    [("ZZ0317", "ZZ"), ("", ""), ("G", "G"), ("-1", "-1"), ("zz", "zz"), ("\x00Z00", "\x00Z")],
)
def test_unreadable_seed_pair(cipher, pair):
    for given, expected_pair in ((cipher, pair), (cipher.encode(), pair.encode())):
        with pytest.raises(varnok.ConvertError) as caught:
            varnok.decode(given, b"k")
        assert str(caught.value) == seed_pair_message(pair.encode())
        assert caught.value.seed_pair == expected_pair
        assert isinstance(caught.value, ValueError)
        assert not getattr(caught.value, "__notes__", None)


def test_seed_pair_of_other_bytes_is_escaped_in_the_message():
    with pytest.raises(varnok.ConvertError) as caught:
        varnok.decode(b"\xff\x80", b"")
    assert caught.value.seed_pair == b"\xff\x80"
    assert str(caught.value) == r"'$\xFF\x80' is not a valid integer value"


# Seed pairs that a terminal, a log or a C reader would take for something
# else: in the message, escaped as the tool shows them; .seed_pair as found.
CONTROL_PAIRS = [
    (b"\x1b[31m", b"\x1b[", r"\x1B["),
    (b"\x00Z00", b"\x00Z", r"\x00Z"),
    (b"\r\n00", b"\r\n", r"\x0D\x0A"),
    (b"\\Z00", b"\\Z", r"\\Z"),
    (b"\x7f\x0800", b"\x7f\x08", r"\x7F\x08"),
]


@pytest.mark.parametrize("cipher, pair, shown", CONTROL_PAIRS)
def test_control_characters_in_messages_are_escaped(cipher, pair, shown):
    message = "'$" + shown + "' is not a valid integer value"
    calls = [
        (lambda c: varnok.decode(c, b""), "decode"),
        (lambda c: varnok.rekey(c, b"", b"k"), "rekey"),
        (lambda c: varnok.decode_many(["00", c], b""), "decode_many"),
        (lambda c: varnok.rekey_many([c], b"", b"k", strict=True), "rekey_many"),
    ]
    for given, expected_pair in ((cipher, pair), (cipher.decode("latin-1"), pair.decode("latin-1"))):
        if isinstance(given, str) and not given.isascii():
            continue
        for call, name in calls:
            with pytest.raises(varnok.ConvertError) as caught:
                call(given)
            assert str(caught.value) == message, name
            assert caught.value.seed_pair == expected_pair, name
            assert all(" " <= c <= "~" for c in str(caught.value)), name


def test_many_raise_the_first_failing_item_with_its_place():
    cases = [
        (["00", "ZZ00", 5], varnok.ConvertError, 1),
        (["00", 5, "ZZ00"], TypeError, 1),
        (["00", "00", 3.5], TypeError, 2),
    ]
    for items, error, index in cases:
        with pytest.raises(error) as caught:
            varnok.decode_many(items, b"")
        assert caught.value.__notes__ == [f"at item {index}"]
    with pytest.raises(TypeError) as caught:
        varnok.encode_many([b"a", "b"], b"k")
    assert caught.value.__notes__ == ["at item 1"]


def test_errors_none_gives_none_in_place():
    items = ["00100317", "ZZ", None, b"00100317", 3.5, "é0"]
    assert varnok.decode_many(items, b"", errors="none") == [b"abc", None, None, b"abc", None, None]
    assert varnok.encode_many([b"a", None, "b"], b"k", errors="none")[1:] == [None, None]
    with pytest.raises(ValueError, match="errors must be 'raise' or 'none'"):
        varnok.decode_many([], b"", errors="ignore")


def test_a_seed_pair_through_a_code_page_shows_its_bytes():
    with pytest.raises(varnok.ConvertError) as caught:
        varnok.decode("é\n00", b"", codepage="cp1252")
    assert caught.value.seed_pair == "é\n"
    assert str(caught.value) == r"'$\xE9\x0A' is not a valid integer value"


MISSING = [None, float("nan"), pd.NA]


@pytest.mark.parametrize("errors", ["raise", "none"])
def test_missing_values_give_none_in_every_mode(errors):
    cipher = "00100317"
    given = [cipher, *MISSING, cipher]
    gaps = [None] * len(MISSING)
    assert varnok.decode_many(given, b"", errors=errors) == [b"abc", *gaps, b"abc"]
    assert varnok.decode_many(given, b"", errors=errors, strict=True) == [b"abc", *gaps, b"abc"]
    assert varnok.decode_many(given, "", codepage="cp1252", errors=errors) == ["abc", *gaps, "abc"]
    rekeyed = varnok.rekey_many(given, b"", b"k", errors=errors)
    assert rekeyed[1:-1] == gaps and varnok.decode_many(rekeyed, b"k") == [b"abc", *gaps, b"abc"]
    assert varnok.check_many(given, errors=errors) == ["canonical", *gaps, "canonical"]
    encoded = varnok.encode_many([b"abc", *MISSING], b"k", errors=errors)
    assert encoded[1:] == gaps and varnok.decode(encoded[0], b"k") == b"abc"
    # As pandas holds them: an object column, a string column, a float column.
    for column in (pd.Series([cipher, None, float("nan")]),
                   pd.Series([cipher, pd.NA, None], dtype="string"),
                   pd.Series([float("nan")] * 2)):
        found = varnok.decode_many(column, b"", errors=errors)
        assert found.tolist() == [b"abc" if isinstance(c, str) else None for c in column.tolist()]


def test_missing_values_are_only_for_many():
    for call in (lambda: varnok.decode(None, b""), lambda: varnok.encode(float("nan"), b"k"),
                 lambda: varnok.check(pd.NA)):
        with pytest.raises(TypeError):
            call()


def test_a_data_frame_is_not_a_column():
    frame = pd.DataFrame({"cipher": ["00100317"]})
    for call in (lambda: varnok.decode_many(frame, b""), lambda: varnok.check_many(frame),
                 lambda: varnok.encode_many(frame, b""),
                 lambda: varnok.rekey_many(frame, b"", b"")):
        with pytest.raises(TypeError, match=r"not a DataFrame.*pass one column"):
            call()
    assert varnok.decode_many(frame["cipher"], b"").tolist() == [b"abc"]


@pytest.mark.parametrize("item", ["00100317", b"00100317", bytearray(b"00100317"),
                                  memoryview(b"00100317")])
def test_one_item_given_as_the_iterable(item):
    for call in (lambda: varnok.decode_many(item, b""), lambda: varnok.encode_many(item, b"")):
        with pytest.raises(TypeError, match=r"^expected an iterable of items, not one "
                                            r"\w+: wrap a single item in a list$"):
            call()


class Reversed(list):
    def __iter__(self):
        return reversed(list(super().__iter__()))


class Doubled(tuple):
    def __iter__(self):
        for item in super().__iter__():
            yield item
            yield item


def test_subclasses_are_read_through_their_iterator():
    ab = varnok.encode_many([b"a", b"b"], b"")
    assert varnok.decode_many(Reversed(ab), b"") == [b"b", b"a"]
    assert varnok.decode_many(Doubled(ab), b"") == [b"a", b"a", b"b", b"b"]
    assert varnok.check_many(Reversed(["00", "zz"])) == ["unreadable seed pair", "canonical"]


def test_str_without_codepage_says_what_to_do():
    for call in (
        lambda: varnok.encode("text", b"k"),
        lambda: varnok.encode(b"text", "k"),
        lambda: varnok.decode("00", "k"),
        lambda: varnok.encode_many(["text"], b"k"),
    ):
        with pytest.raises(TypeError, match=r"is str.*pass codepage=.*or bytes"):
            call()


def test_cipher_str_must_be_ascii_without_codepage():
    with pytest.raises(ValueError, match="not ASCII: pass codepage="):
        varnok.decode("00é1", b"")


# Code pages: the bytes a host holds for the text, and back.
@pytest.mark.parametrize(
    "codepage, text, key",
    [("cp1252", "café naïve €", "clé"), ("cp932", "日本語のテキスト ｶﾀｶﾅ", "鍵")],
)
def test_code_pages(codepage, text, key):
    cipher = varnok.encode(text, key, codepage=codepage)
    assert len(cipher) == 2 + 2 * len(text.encode(codepage))
    # The same as bytes in that code page, on either side.
    assert varnok.decode(cipher, key.encode(codepage)) == text.encode(codepage)
    assert varnok.decode(cipher, key, codepage=codepage) == text
    assert varnok.decode_many([cipher], key, codepage=codepage) == [text]
    assert varnok.decode_many(varnok.encode_many([text], key, codepage=codepage), key,
                              codepage=codepage) == [text]


def test_a_character_the_code_page_lacks_is_an_error_never_replaced():
    with pytest.raises(UnicodeEncodeError):
        varnok.encode("price: 5€", b"k", codepage="cp932")
    with pytest.raises(UnicodeEncodeError):
        varnok.encode(b"x", "Ключ", codepage="cp1252")
    assert varnok.encode_many(["ok", "日本"], b"k", codepage="cp1252", errors="none")[1] is None
    with pytest.raises(UnicodeEncodeError) as caught:
        varnok.encode("ab日", b"k", codepage="cp1252")
    assert (caught.value.encoding, caught.value.start, caught.value.end) == ("cp1252", 2, 3)
    # A decoded byte the code page leaves undefined (0xAA in cp1253), and a
    # lead byte with nothing after it (cp932).
    for page, data, at in (("cp1253", b"ab\xaa", 2), ("cp932", b"a\x82\xa0\x82", 3)):
        cipher = varnok.encode(data, b"k")
        with pytest.raises(UnicodeDecodeError) as caught:
            varnok.decode(cipher, b"k", codepage=page)
        assert (caught.value.encoding, caught.value.start, caught.value.object) == (page, at, data)
        assert varnok.decode_many([cipher], b"k", codepage=page, errors="none") == [None]


def test_code_pages_convert_as_windows_does():
    # 0x81, 0x8D, 0x8F, 0x90 and 0x9D are C1 controls in Windows' cp1252;
    # Python's own codec refuses them.
    cipher = varnok.encode(b"A\x81B", b"k")
    assert varnok.decode(cipher, "k", codepage="cp1252") == "A\x81B"
    assert varnok.decode(varnok.encode("\x8d\x8f\x90\x9d", "k", codepage="cp1252"), b"k") == (
        b"\x8d\x8f\x90\x9d")
    # cp932 as Windows writes it: the IBM row, not NEC's copy, for U+2170.
    assert varnok.decode(varnok.encode("\u2170", "k", codepage="cp932"), b"k") == b"\xfa\x40"
    assert varnok.decode(varnok.encode(b"\xee\xef", b"k"), "k", codepage="cp932") == "\u2170"
    # Windows' cp936 holds the euro sign, which Python's gbk lacks.
    assert varnok.decode(varnok.encode("€", "k", codepage="cp936"), b"k") == b"\x80"


# The pages the tool refuses, for the same reason and in the same words.
NOT_ASCII = "ASCII characters are not single bytes of their own"
TOO_LONG = "some of its characters take more than two bytes"
REFUSED_PAGES = [("utf-8", TOO_LONG), ("UTF8", TOO_LONG), ("gb18030", TOO_LONG),
                 ("euc_jp", TOO_LONG), ("iso2022_jp", NOT_ASCII), ("utf-16", NOT_ASCII),
                 ("utf-32", NOT_ASCII), ("utf-7", NOT_ASCII), ("cp500", NOT_ASCII)]  # cp500: EBCDIC


@pytest.mark.parametrize("codepage, why", REFUSED_PAGES)
def test_code_pages_that_cannot_carry_cipher_text(codepage, why):
    message = (f"code page '{codepage}' cannot be used: {why}; use a code page in which ASCII is "
               "ASCII and characters take one or two bytes, such as cp1252 or cp932")
    for call in (lambda: varnok.encode("x", "k", codepage=codepage),
                 lambda: varnok.decode("00", b"", codepage=codepage),
                 lambda: varnok.decode_many([], b"", codepage=codepage),
                 lambda: varnok.check_many([], codepage=codepage)):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == message
    with pytest.raises(LookupError):
        varnok.encode("x", "k", codepage="no-such-codepage")


def carries(codepage, character):
    try:
        varnok.encode(character, "", codepage=codepage)
    except UnicodeEncodeError:
        return False
    return True


@pytest.mark.parametrize("codepage", ["cp1252", "cp932", "latin-1", "cp1251", "cp936", "cp949",
                                      "cp950", "koi8_r", "windows_1252", "iso8859_15"])
def test_code_pages_that_carry_cipher_text(codepage):
    text = "".join(c for c in "Aé€Яー日中한字" if carries(codepage, c))
    cipher = varnok.encode(text, "k", codepage=codepage)
    assert varnok.decode(cipher, "k", codepage=codepage) == text


def same_series(found, given, values):
    assert isinstance(found, pd.Series) and found.dtype == object
    assert found.index.equals(given.index) and found.name == given.name
    assert found.tolist() == values


def test_pandas_series_in_and_out():
    texts = pd.Series([b"one", b"two", b"three"], index=["x", "y", "z"], name="text")
    ciphers = varnok.encode_many(texts, b"key")
    same_series(ciphers, texts, ciphers.tolist())
    df = pd.DataFrame({"cipher": ciphers.tolist()}, index=[30, 10, 20])  # an unsorted index
    for threads in (1, 4):
        same_series(varnok.decode_many(df["cipher"], b"key", threads=threads), df["cipher"],
                    texts.tolist())
        rekeyed = varnok.rekey_many(df["cipher"], b"key", b"new", threads=threads)
        same_series(varnok.decode_many(rekeyed, b"new"), df["cipher"], texts.tolist())
        same_series(varnok.check_many(df["cipher"], threads=threads), df["cipher"],
                    ["canonical"] * 3)
    df["text"] = varnok.decode_many(df["cipher"], b"key")
    assert df["text"].tolist() == texts.tolist()
    # A Series of no name gives one of no name; failed and missing items are None.
    gaps = pd.Series(["00", None, float("nan"), "ZZ"], index=[3, 2, 1, 0])
    same_series(varnok.decode_many(gaps, b"", errors="none"), gaps, [b"", None, None, None])
    found = varnok.decode_many(gaps, b"", errors="none", findings=True)
    same_series(found[0], gaps, [b"", None, None, None])
    same_series(found[1], gaps, [None] * 4)
    # A list, a tuple, a generator or a numpy array still gives a list.
    for given in (["00"], ("00",), (c for c in ["00"]), pd.Series(["00"]).to_numpy()):
        assert varnok.decode_many(given, b"") == [b""]
    # An empty Series keeps its index type and name.
    empty = pd.Series([], dtype=object, name="cipher", index=pd.Index([], dtype="int64"))
    same_series(varnok.decode_many(empty, b""), empty, [])


class LyingLength:
    """Says it holds a huge number of items and gives three."""

    def __init__(self, length):
        self.length = length

    def __len__(self):
        return self.length

    def __iter__(self):
        return iter(["00100317"] * 3)


class RaisingLength:
    def __len__(self):
        raise RuntimeError("no length")

    def __iter__(self):
        yield "00100317"


def test_hostile_iterables():
    for lying in (LyingLength(2**62), LyingLength(0), LyingLength(-1)):
        assert varnok.decode_many(lying, b"") == [b"abc"] * 3
    assert varnok.decode_many(RaisingLength(), b"") == [b"abc"]
    assert varnok.decode_many((c for c in ["00100317"]), b"") == [b"abc"]
    assert varnok.decode_many(iter([]), b"") == []

    def failing():
        yield "00"
        raise KeyError("from the iterable")

    with pytest.raises(KeyError, match="from the iterable"):
        varnok.decode_many(failing(), b"", errors="none")


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: varnok.encode(None, b"k"), TypeError),
        (lambda: varnok.encode(b"t", None), TypeError),
        (lambda: varnok.encode(12, b"k"), TypeError),
        (lambda: varnok.decode(None, b""), TypeError),
        (lambda: varnok.decode(["00"], b""), TypeError),
        (lambda: varnok.decode_many(None, b""), TypeError),
        (lambda: varnok.decode_many(5, b""), TypeError),
        (lambda: varnok.decode_many("00100317", b""), TypeError),
        (lambda: varnok.decode_many(b"00100317", b""), TypeError),
        (lambda: varnok.decode_many(["00"], None), TypeError),
        (lambda: varnok.encode(b"t", b"k", codepage=5), TypeError),
        (lambda: varnok.encode(b"t", b"k", 5), TypeError),
        (lambda: varnok.decode_many(["00"], b"", errors=None), TypeError),
        (lambda: varnok.decode_many(["00"], b"", strict="yes"), TypeError),
        (lambda: varnok.encode(object(), b""), TypeError),
    ],
)
def test_wrong_types(call, error):
    with pytest.raises(error):
        call()


def test_large_items():
    text = bytes(range(1, 256)) * (1 << 16)  # 16 MiB
    cipher = varnok.encode(text, b"key")
    assert len(cipher) == 2 + 2 * len(text)
    assert varnok.decode(cipher, b"key") == text
    assert varnok.decode_many([cipher, cipher[:4]], b"key") == [text, text[:1]]


@pytest.mark.skipif(bool(os.environ.get("VARNOK_SANITIZED")),
                    reason="AddressSanitizer ends the process where operator new would throw")
def test_out_of_memory_is_memory_error():
    # In a child with its address space capped, a result that cannot be had.
    script = textwrap.dedent(
        """
        import resource, sys
        import varnok
        text = b"x" * (64 << 20)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (96 << 20), hard))
        for call in (lambda: varnok.encode(text, b"k"),
                     lambda: varnok.encode_many([text], b"k")):
            try:
                call()
            except MemoryError:
                pass
            else:
                sys.exit("no MemoryError")
        assert varnok.decode(varnok.encode(b"still fine", b"k"), b"k") == b"still fine"
        print("ok")
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0 and done.stdout == "ok\n", done.stderr


def test_errors_pickle_with_their_message():
    with pytest.raises(varnok.ConvertError) as caught:
        varnok.decode("ZZ", b"")
    again = pickle.loads(pickle.dumps(caught.value))
    assert str(again) == "'$ZZ' is not a valid integer value"


# Canonical form: what an encoder writes. (cipher, what check() says)
CANONICAL_CASES = [
    ("00100317", "canonical"),
    ("00100317a", "odd length; lowercase digits"),
    ("0010031a", "lowercase digits"),
    ("00G00317", "1 pair not hexadecimal, at character 3"),
    ("zz", "unreadable seed pair"),
]


@pytest.mark.parametrize("cipher, found", CANONICAL_CASES)
def test_check_and_strict(cipher, found):
    assert varnok.check(cipher) == found
    assert varnok.check(cipher.encode()) == found
    if found == "canonical":
        assert varnok.decode(cipher, b"", strict=True) == varnok.decode(cipher, b"")
    elif found.startswith("unreadable"):
        # Strict or not, an unreadable seed pair is the conversion error.
        with pytest.raises(varnok.ConvertError):
            varnok.decode(cipher, b"", strict=True)
    else:
        varnok.decode(cipher, b"")  # lenient: decodes
        with pytest.raises(varnok.NotCanonicalError) as caught:
            varnok.decode(cipher, b"", strict=True)
        assert str(caught.value) == "cipher text is not canonical: " + found
        assert caught.value.findings == found
        with pytest.raises(varnok.NotCanonicalError) as caught:
            varnok.decode_many(["00", cipher], b"", strict=True)
        assert caught.value.__notes__ == ["at item 1"]


def test_check_many_and_strict_many():
    ciphers = [c for c, _ in CANONICAL_CASES]
    assert varnok.check_many(ciphers + [None], errors="none") == [f for _, f in CANONICAL_CASES] + [
        None]
    assert varnok.check("") == "empty (no seed pair)"
    assert varnok.decode_many(ciphers, b"", errors="none", strict=True) == [b"abc", None, None,
                                                                            None, None]
    assert varnok.decode_many(ciphers, b"", errors="none")[1:4] == [b"abc", b"abh", b"qrc"]


def test_rekey():
    texts = [b"one", b"", bytes(range(1, 256))]
    ciphers = varnok.encode_many(texts, b"old key")
    rekeyed = varnok.rekey_many(ciphers, b"old key", b"new key")
    assert all(HEX.fullmatch(c) and len(c) == len(o) for c, o in zip(rekeyed, ciphers))
    assert varnok.decode_many(rekeyed, b"new key") == texts
    assert varnok.decode(varnok.rekey(ciphers[0], b"old key", b""), b"") == b"one"
    # Lenient unless strict, and the seed pair as decode() has it.
    lower = "5ad152dd38c29ac924f01118085a"
    assert varnok.decode(varnok.rekey(lower, b"secret", b"k"), b"k") == b"Hello, world!"
    with pytest.raises(varnok.NotCanonicalError):
        varnok.rekey(lower, b"secret", b"k", strict=True)
    with pytest.raises(varnok.ConvertError, match=r"^'\$ZZ' is not a valid integer value$"):
        varnok.rekey("ZZ00", b"old key", b"k")
    assert varnok.rekey_many(["ZZ", ciphers[0]], b"old key", b"k", errors="none")[0] is None
    # Keys as str need the code page, as everywhere.
    with pytest.raises(TypeError, match="codepage="):
        varnok.rekey(ciphers[0], b"old key", "new")
    cipher = varnok.encode("naïve", "clé", codepage="cp1252")
    again = varnok.rekey(cipher, "clé", "clef", codepage="cp1252")
    assert varnok.decode(again, "clef", codepage="cp1252") == "naïve"


# Cipher text that a lenient read repairs, as check() words it: the warning
# says the same words, and the result is the one a silent read gives.
REPAIRED = ["0010031", "00100317".lower() + "aa", "0010ZZ17", "0010\x0017", "00100317 ",
            "001003\t7"]


def lenient_warnings(record):
    found = [w for w in record if issubclass(w.category, varnok.LenientReadWarning)]
    assert all(w.filename == __file__ for w in found), [w.filename for w in found]
    return [str(w.message) for w in found]


@pytest.mark.parametrize("cipher", REPAIRED)
def test_a_repaired_item_is_warned_of(cipher):
    assert issubclass(varnok.LenientReadWarning, UserWarning)
    words = varnok.check(cipher)
    assert words != "canonical"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        silent = varnok.decode(cipher, b"k")
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        assert varnok.decode(cipher, b"k") == silent
        assert varnok.decode(cipher.encode(), b"k") == silent
        assert varnok.decode(varnok.rekey(cipher, b"k", b"n"), b"n") == silent
        assert varnok.decode_many([cipher], b"k") == [silent]
    assert lenient_warnings(record) == ["read leniently: " + words] * 3 + [
        "1 item was read leniently"]
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        with pytest.raises(varnok.NotCanonicalError, match=re.escape(words)):
            varnok.decode(cipher, b"k", strict=True)
        assert varnok.decode_many([cipher], b"k", strict=True, errors="none") == [None]
        assert varnok.decode("00100317", b"k") and varnok.decode_many(["00100317"], b"k")
    assert lenient_warnings(record) == []


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("work", ["decode", "rekey"])
def test_many_items_give_one_warning_and_their_findings(work, threads):
    ciphers = varnok.encode_many([b"row %d" % i for i in range(5000)], b"k")
    damaged = {7: "odd", 1500: "lower", 2600: "pair", 4999: "zero", 3000: "fail", 3001: "gap"}
    for i, how in damaged.items():
        c = ciphers[i]
        ciphers[i] = {"odd": c[:-1], "lower": c.lower(), "pair": c[:4] + "G" + c[5:],
                      "zero": c[:-1] + "\x00", "fail": "ZZ" + c[2:], "gap": None}[how]
    expected = [None if i in (3000, 3001) or varnok.check(c) == "canonical"
                else "read leniently: " + varnok.check(c) for i, c in enumerate(ciphers)]
    call = (functools.partial(varnok.decode_many, key=b"k") if work == "decode"
            else functools.partial(varnok.rekey_many, old_key=b"k", new_key=b"n"))
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        results, findings = call(ciphers, errors="none", threads=threads, findings=True)
        assert call(ciphers, errors="none", threads=threads) == results or work == "rekey"
    assert findings == expected and sum(f is not None for f in findings) == 4
    assert results[3000] is None and results[3001] is None
    assert lenient_warnings(record) == ["4 items were read leniently"] * 2
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        assert call(ciphers[:7], threads=threads, findings=True)[1] == [None] * 7
        with pytest.raises(varnok.NotCanonicalError) as caught:
            call(ciphers, threads=threads, strict=True)
        assert caught.value.__notes__ == ["at item 7"]
    assert lenient_warnings(record) == []


ZERO = "text holds byte 0 at byte {}; it will decode as 255"


def zero_warnings(record):
    found = [w for w in record if issubclass(w.category, varnok.ZeroByteWarning)]
    assert all(w.filename == __file__ for w in found), [w.filename for w in found]
    return [str(w.message) for w in found]


@pytest.mark.parametrize("text, codepage, at", [
    (b"\x00", None, 1), (b"ab\x00c\x00", None, 3), ("a\u3042\x00", "cp932", 4),
    (bytearray(b"x\x00"), None, 2)])
def test_byte_zero_is_warned_of_at_encode_time(text, codepage, at):
    key = "k" if codepage else b"k"
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        cipher = varnok.encode(text, key, codepage=codepage)
        assert varnok.encode_many([b"fine", None, text, text], key, codepage=codepage)[1] is None
    assert zero_warnings(record) == [ZERO.format(at),
                                     "item 2: " + ZERO.format(at) + " (and 1 more item)"]
    assert issubclass(varnok.ZeroByteWarning, UserWarning)
    # Byte 0 comes back as 255, which cp932 does not hold: read the bytes.
    back = varnok.decode(cipher, key.encode() if codepage else key)
    assert back.count(b"\x00") == 0 and back.endswith(b"\xff")
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        with pytest.raises(varnok.ZeroByteError, match="^" + re.escape(ZERO.format(at)) + "$"):
            varnok.encode(text, key, codepage=codepage, strict=True)
        with pytest.raises(varnok.ZeroByteError) as caught:
            varnok.encode_many([b"fine", text], key, codepage=codepage, strict=True, threads=4)
        assert caught.value.__notes__ == ["at item 1"] and isinstance(caught.value, ValueError)
        found = varnok.encode_many([b"a", text, None, b"b"], key, codepage=codepage,
                                   strict=True, errors="none")
        back = varnok.decode_many(found, key, codepage=codepage)
        assert found[1:3] == [None, None] and back == (["a", None, None, "b"] if codepage
                                                       else [b"a", None, None, b"b"])
        assert varnok.encode(b"no zero", b"k", strict=True)
    assert zero_warnings(record) == []


def test_many_texts_with_byte_zero_give_one_warning():
    texts = [b"t%d" % i for i in range(40000)]
    for i in (9, 20000, 39999):
        texts[i] += b"\x00"
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        for threads in (1, 4):
            varnok.encode_many(texts, b"k", threads=threads)
    assert zero_warnings(record) == ["item 9: " + ZERO.format(3) + " (and 2 more items)"] * 2
