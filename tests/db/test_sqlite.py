"""The SQLite extension in Debian's sqlite3 shell and Python's sqlite3."""

import os
import pathlib
import re
import sqlite3
import subprocess
import threading

import pytest

from vectors import known_answers

CANONICAL = re.compile(r"\A(?:[0-9A-F]{2})+\Z")


def one(db, sql, *args):
    return db.execute(sql, args).fetchone()[0]


def test_the_shell_loads_it_without_naming_the_entry_point(sqlite_module, tmp_path):
    stem = str(pathlib.Path(sqlite_module).with_suffix(""))
    for path in (sqlite_module, stem):
        result = subprocess.run(
            [os.environ["VARNOK_SQLITE3"], ":memory:", f".load {path}",
             "SELECT varnok_decode('5AD152DD38C29AC924F01118085A', 'secret');",
             "SELECT varnok_decode('ZZ', 'k');"],
            capture_output=True, text=True)
        assert result.stdout == "Hello, world!\n"
        assert "'$ZZ' is not a valid integer value" in result.stderr


def test_python_loads_it_by_path_without_the_suffix(sqlite_module):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(str(pathlib.Path(sqlite_module).with_suffix("")))
    assert one(db, "SELECT varnok_decode('00100317', '')") == b"abc"


@pytest.mark.parametrize("cipher, key, text", known_answers("decode"))
def test_known_answers_through_every_function(sqlite_db, cipher, key, text):
    db = sqlite_db
    for key_as in (key, key.decode("latin-1")):  # BLOB, or TEXT as its UTF-8
        if isinstance(key_as, str) and (not key_as.isascii() or "\0" in key_as):
            continue
        for cipher_as in (cipher, cipher.encode()):
            assert one(db, "SELECT varnok_decode(?, ?)", cipher_as, key_as) == text
            assert one(db, "SELECT varnok_try_decode(?, ?)", cipher_as, key_as) == text
        rekeyed = one(db, "SELECT varnok_rekey(?, ?, 'new key')", cipher, key_as)
        assert CANONICAL.match(rekeyed) and len(rekeyed) == 2 + 2 * len(text)
        assert one(db, "SELECT varnok_decode(?, 'new key')", rekeyed) == text
    canonical = CANONICAL.match(cipher) is not None and len(cipher) >= 2
    assert (one(db, "SELECT varnok_check(?)", cipher) is None) == canonical


@pytest.mark.parametrize("cipher, key, text", known_answers("encode"))
def test_known_answers_encode(sqlite_db, cipher, key, text):
    encoded = one(sqlite_db, "SELECT varnok_encode(?, ?)", text, key)
    assert CANONICAL.match(encoded) and len(encoded) == len(cipher)
    back = text.replace(b"\x00", b"\xff")
    assert one(sqlite_db, "SELECT varnok_decode(?, ?)", encoded, key) == back
    assert one(sqlite_db, "SELECT varnok_decode(?, ?)", cipher, key) == back
    assert one(sqlite_db, "SELECT varnok_check(?)", encoded) is None


def test_keys_longer_than_any_block(sqlite_db):
    key, new_key, text = bytes(range(1, 200)), b"new key " * 40, bytes(range(1, 256)) * 9
    cipher = one(sqlite_db, "SELECT varnok_encode(?, ?)", text, key)
    rekeyed = one(sqlite_db, "SELECT varnok_rekey(?, ?, ?)", cipher, key, new_key)
    assert one(sqlite_db, "SELECT varnok_decode(?, ?)", rekeyed, new_key) == text


def test_types_in_and_out(sqlite_db):
    row = sqlite_db.execute("""
        SELECT typeof(varnok_encode('t', 'k')), typeof(varnok_decode('00100317', '')),
               typeof(varnok_try_decode('00100317', '')), typeof(varnok_rekey('00', 'k', 'n')),
               typeof(varnok_check('0')), varnok_decode(varnok_encode('café', 'clé'), 'clé'),
               varnok_decode(varnok_encode(X'636166E9', X'636CE9'), X'636CE9'),
               varnok_decode(varnok_encode(CAST(12 AS TEXT), 'k'), 'k')""").fetchone()
    assert row == ("text", "blob", "blob", "text", "text", "café".encode(), b"caf\xe9", b"12")


@pytest.mark.parametrize("call, message", [
    ("varnok_encode(12, 'k')", "varnok_encode: plain is an INTEGER, not TEXT or a BLOB"),
    ("varnok_encode('t', 1.5)", "varnok_encode: key is a REAL, not TEXT or a BLOB"),
    ("varnok_decode(100317, '')", "varnok_decode: cipher is an INTEGER, not TEXT or a BLOB"),
    ("varnok_try_decode('00100317', 0)", "varnok_try_decode: key is an INTEGER, not TEXT or a BLOB"),
    ("varnok_rekey('00', 'k', 7)", "varnok_rekey: new_key is an INTEGER, not TEXT or a BLOB"),
    ("varnok_check(1e3)", "varnok_check: cipher is a REAL, not TEXT or a BLOB"),
    # NULL still wins: a missing value stays missing.
    ("varnok_rekey(NULL, 'k', 7)", None),
])
def test_a_number_is_an_error_not_its_digits(sqlite_db, call, message):
    if message is None:
        assert one(sqlite_db, f"SELECT {call}") is None
        return
    with pytest.raises(sqlite3.OperationalError) as caught:
        sqlite_db.execute(f"SELECT {call}").fetchone()
    assert str(caught.value) == message


def test_a_column_without_text_affinity_keeps_digits_as_a_number(sqlite_db):
    # Cipher text of digits only, stored where SQLite makes it an INTEGER
    # and drops its leading zeros: refused, not decoded from the wrong digits.
    sqlite_db.execute("CREATE TABLE loose(c NUMERIC)")
    sqlite_db.execute("INSERT INTO loose VALUES ('0010031700')")
    assert one(sqlite_db, "SELECT typeof(c) FROM loose") == "integer"
    with pytest.raises(sqlite3.OperationalError, match="cipher is an INTEGER"):
        sqlite_db.execute("SELECT varnok_decode(c, '') FROM loose").fetchone()


@pytest.mark.parametrize("cipher, words", [
    ("0a1", "odd length; lowercase digits"),
    ("00G0110", "odd length; 1 pair not hexadecimal, at character 3"),
    (b"00\x00A10", "1 pair not hexadecimal, at character 3; "
                   "1 zero byte, at character 3"),
    ("", "empty (no seed pair)"),
    ("ZZ00", "unreadable seed pair"),
])
def test_check_says_what_a_lenient_read_repairs_in_the_tools_words(sqlite_db, cipher, words):
    assert one(sqlite_db, "SELECT varnok_check(?)", cipher) == words


@pytest.mark.parametrize("cipher, shown", [
    ("ZZ0011", "ZZ"), ("", ""), ("Z", "Z"), ("\x01Z0011", "\\x01Z"), ("\\Z0011", "\\\\Z"),
    (b"\x00\xff0011", "\\x00\\xFF"),     # a BLOB's bytes, a zero among them
])
def test_unreadable_seed_pair_error_has_the_ciphers_message(sqlite_db, cipher, shown):
    for sql in ("SELECT varnok_decode(?, 'k')", "SELECT varnok_rekey(?, 'k', 'n')"):
        with pytest.raises(sqlite3.OperationalError) as caught:
            sqlite_db.execute(sql, (cipher,)).fetchone()
        assert str(caught.value) == f"'${shown}' is not a valid integer value"
    assert one(sqlite_db, "SELECT varnok_try_decode(?, 'k')", cipher) is None


@pytest.mark.parametrize("call", [
    "varnok_encode(NULL, 'k')", "varnok_encode('t', NULL)", "varnok_decode(NULL, 'k')",
    "varnok_decode('00100317', NULL)", "varnok_try_decode(NULL, 'k')",
    "varnok_try_decode('ZZ', NULL)", "varnok_rekey(NULL, 'k', 'n')",
    "varnok_rekey('ZZ', NULL, 'n')", "varnok_rekey('00', 'k', NULL)", "varnok_check(NULL)",
])
def test_null_in_gives_null_out(sqlite_db, call):
    assert one(sqlite_db, f"SELECT {call}") is None


def test_index_expression_on_try_decode_works_and_on_encode_is_refused(sqlite_db):
    db = sqlite_db
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)")
    db.executemany("INSERT INTO t(c) VALUES (varnok_encode(?, 'k'))",
                   [(f"row {i}".encode(),) for i in range(500)])
    db.execute("INSERT INTO t(c) VALUES ('ZZ')")
    db.execute("CREATE INDEX t_text ON t(varnok_try_decode(c, 'k'))")
    query = "SELECT id FROM t WHERE varnok_try_decode(c, 'k') = ?"
    plan = " ".join(row[-1] for row in db.execute("EXPLAIN QUERY PLAN " + query, (b"x",)))
    assert "USING INDEX t_text" in plan
    assert db.execute(query, (b"row 42",)).fetchall() == [(43,)]
    with pytest.raises(sqlite3.OperationalError, match="non-deterministic"):
        db.execute("CREATE INDEX t_bad ON t(varnok_encode(c, 'k'))")
    # Generated columns take the deterministic functions only, too.
    db.execute("CREATE TABLE g(c TEXT, found TEXT AS (varnok_check(c)))")
    db.execute("INSERT INTO g(c) VALUES ('00100317'), ('0a1')")
    assert db.execute("SELECT found FROM g").fetchall() == [
        (None,), ("odd length; lowercase digits",)]
    with pytest.raises(sqlite3.OperationalError, match="non-deterministic"):
        db.execute("CREATE TABLE h(b BLOB, c TEXT AS (varnok_encode(b, 'k')))")
        db.execute("INSERT INTO h(b) VALUES (X'00')")


def test_untrusted_schemas_take_the_innocuous_functions_only(tmp_path, sqlite_module):
    path = tmp_path / "schema.db"
    with sqlite3.connect(path) as db:
        db.execute("CREATE VIEW decoded AS SELECT varnok_decode('00100317', '') AS t")
        db.execute("CREATE VIEW encoded AS SELECT varnok_encode('abc', '') AS c")
    db = sqlite3.connect(path)
    db.enable_load_extension(True)
    db.load_extension(sqlite_module)
    db.execute("PRAGMA trusted_schema = OFF")
    assert one(db, "SELECT t FROM decoded") == b"abc"
    with pytest.raises(sqlite3.OperationalError, match="unsafe use of varnok_encode"):
        db.execute("SELECT c FROM encoded").fetchone()


def test_a_value_of_tens_of_mib(sqlite_db):
    text = bytes(range(1, 256)) * (40 * 4096)
    cipher = one(sqlite_db, "SELECT varnok_encode(?, 'k')", text)
    assert len(cipher) == 2 + 2 * len(text)
    assert one(sqlite_db, "SELECT varnok_decode(?, 'k')", cipher) == text
    rekeyed = one(sqlite_db, "SELECT varnok_rekey(?, 'k', 'n')", cipher)
    assert one(sqlite_db, "SELECT varnok_decode(?, 'n') = ?", rekeyed, text) == 1
    assert one(sqlite_db, "SELECT varnok_check(?)", cipher) is None


def test_a_result_past_the_connections_length_limit_is_too_big(sqlite_db):
    sqlite_db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, 999)
    assert len(one(sqlite_db, "SELECT varnok_encode(?, 'k')", b"x" * 498)) == 998
    with pytest.raises(sqlite3.DataError, match="string or blob too big"):
        sqlite_db.execute("SELECT varnok_encode(?, 'k')", (b"x" * 499,)).fetchone()
    # Re-keying gains a character only from three characters to four.
    sqlite_db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, 3)
    with pytest.raises(sqlite3.DataError, match="string or blob too big"):
        sqlite_db.execute("SELECT varnok_rekey('001', 'k', 'n')").fetchone()


@pytest.mark.parametrize("limit, message", [
    (34, "'$ZZ' is not a valid integer value"),
    (33, "unreadable seed pair"),    # SQLite would empty a message past its limit
    (20, "unreadable seed pair"),
    (6, "unread"),
    (1, "u"),
])
def test_an_error_under_a_small_length_limit_still_says_something(sqlite_db, limit, message):
    # Each statement runs once under the default limit, which compiles it
    # (the connection keeps it), as no SQL text this short could be compiled.
    calls = ["varnok_decode('ZZ0', 'k')", "varnok_decode(12, 'k')"]
    if limit >= 2:  # a result that would not fit is refused first, as too big
        calls.append("varnok_rekey('ZZ', 'k', 'n')")
    for sql in map("SELECT {}".format, calls):
        with pytest.raises(sqlite3.OperationalError):
            sqlite_db.execute(sql).fetchone()
    sqlite_db.setlimit(sqlite3.SQLITE_LIMIT_LENGTH, limit)
    seen = []
    for sql in map("SELECT {}".format, calls):
        with pytest.raises(sqlite3.OperationalError) as caught:
            sqlite_db.execute(sql).fetchone()
        seen.append(str(caught.value))
    number = "varnok_decode: cipher is an INTEGER, not TEXT or a BLOB"
    if len(number) > limit:
        number = "a number, not TEXT or a BLOB"[:limit]
    assert seen == [message, number] + [message] * (limit >= 2)


def test_many_connections_on_many_threads(sqlite_module, tmp_path):
    path = tmp_path / "shared.db"
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE t(n INTEGER, b BLOB)")
        db.executemany("INSERT INTO t VALUES (?, ?)",
                       [(i, f"text {i}".encode() * (1 + i % 7)) for i in range(2000)])
    errors = []
    start = threading.Barrier(16)

    def worker(number):
        try:
            db = sqlite3.connect(path, check_same_thread=False)
            db.enable_load_extension(True)
            db.load_extension(sqlite_module)
            key = f"key {number}"
            start.wait()
            for _ in range(5):
                same = one(db, """SELECT count(*) FROM t WHERE varnok_decode(
                                  varnok_rekey(varnok_encode(b, ?1), ?1, 'n'), 'n') = b""", key)
                if same != 2000:
                    errors.append((number, same))
            db.close()
        except Exception as error:  # reported below, with the thread's number
            errors.append((number, repr(error)))
    threads = [threading.Thread(target=worker, args=(n,)) for n in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


# Text through a named code page: the core's tables, as the tool converts.

def test_text_forms_convert_as_windows_does(sqlite_db):
    db = sqlite_db
    cipher = db.execute("SELECT varnok_encode(X'418142', 'k')").fetchone()[0]
    assert db.execute("SELECT varnok_decode_text(?, 'k', 'cp1252')", (cipher,)).fetchone() == (
        "A\x81B",)
    encoded = db.execute("SELECT varnok_encode_text('café €', 'clé', 'windows-1252')").fetchone()[0]
    assert db.execute("SELECT varnok_decode(?, ?)", (encoded, "clé".encode("cp1252"))).fetchone() == (
        "café €".encode("cp1252"),)
    again = db.execute("SELECT varnok_rekey_text(?, 'clé', 'clef', 'cp1252')",
                       (encoded,)).fetchone()[0]
    assert db.execute("SELECT varnok_decode_text(?, 'clef', 'cp1252')", (again,)).fetchone() == (
        "café €",)
    kana = db.execute("SELECT varnok_encode_text('日本ｶﾅ', '鍵', 'cp932')").fetchone()[0]
    assert db.execute("SELECT varnok_decode_text(?, '鍵', 'cp932')", (kana,)).fetchone() == (
        "日本ｶﾅ",)
    # The page named per row: each row's own.
    rows = db.execute("SELECT varnok_decode(varnok_encode_text(column1, '', column2), '') FROM "
                      "(VALUES ('д', 'cp1251'), ('é', 'cp1252'), ('д', 'cp1251'))")
    assert rows.fetchall() == [(b"\xe4",), (b"\xe9",), (b"\xe4",)]
    for call in ("varnok_encode_text(NULL, 'k', 'cp1252')", "varnok_encode_text('t', 'k', NULL)",
                 "varnok_decode_text('00', NULL, 'cp1252')",
                 "varnok_rekey_text('00', 'k', 'n', NULL)"):
        assert db.execute(f"SELECT {call}").fetchone() == (None,)
    db.execute("CREATE TABLE t(c TEXT)")
    db.execute("CREATE INDEX t_text ON t(varnok_decode_text(c, 'k', 'cp1252'))")
    for volatile in ("varnok_encode_text(c, 'k', 'cp1252')",
                     "varnok_rekey_text(c, 'k', 'n', 'cp1252')"):
        with pytest.raises(sqlite3.OperationalError, match="non-deterministic"):
            db.execute(f"CREATE INDEX t_bad ON t({volatile})")


@pytest.mark.parametrize("call, message", [
    ("varnok_encode_text('日', 'k', 'cp1252')",
     "character U+65E5 at byte 1 has no cp1252 equivalent"),
    ("varnok_encode_text('a', 'ключ', 'cp1252')",
     "key: character U+043A at byte 1 has no cp1252 equivalent"),
    ("varnok_rekey_text('00', 'k', 'ключ', 'cp1252')",
     "new key: character U+043A at byte 1 has no cp1252 equivalent"),
    ("varnok_decode_text(varnok_encode(X'41AA', ''), '', 'cp1253')",
     "decoded text is not valid cp1253 at byte 2 (0xAA)"),
    ("varnok_decode_text(varnok_encode(X'4182', ''), '', 'cp932')",
     "decoded text ends in an incomplete cp932 character at byte 2 (0x82)"),
    ("varnok_encode_text('a', 'k', 'klingon')",
     "unknown code page 'klingon' (names such as cp1252, cp932 or 1252)"),
    ("varnok_decode_text('ZZ', 'k', 'cp1252')", "'$ZZ' is not a valid integer value"),
])
def test_text_forms_say_what_does_not_convert(sqlite_db, call, message):
    with pytest.raises(sqlite3.OperationalError) as caught:
        sqlite_db.execute(f"SELECT {call}")
    assert str(caught.value) == message
