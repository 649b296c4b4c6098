"""The PostgreSQL extension in a real PostgreSQL 15 server of the test's own."""

import contextlib
import re
import threading

import psycopg2
import pytest

from vectors import known_answers

CANONICAL = re.compile(r"\A(?:[0-9A-F]{2})+\Z")
MESSAGE = "' is not a valid integer value"


def one(cursor, sql, *args):
    cursor.execute(sql, args or None)
    return cursor.fetchone()[0]


@pytest.mark.parametrize("cipher, key, text", known_answers("decode"))
def test_known_answers_through_every_function(cursor, cipher, key, text):
    assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", cipher, key)) == text
    assert bytes(one(cursor, "SELECT varnok_try_decode(%s, %s)", cipher, key)) == text
    rekeyed = one(cursor, "SELECT varnok_rekey(%s, %s, %s)", cipher, key, b"new key")
    assert CANONICAL.match(rekeyed) and len(rekeyed) == 2 + 2 * len(text)
    assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", rekeyed, b"new key")) == text
    canonical = CANONICAL.match(cipher) is not None and len(cipher) >= 2
    assert (one(cursor, "SELECT varnok_check(%s)", cipher) is None) == canonical


@pytest.mark.parametrize("cipher, key, text", known_answers("encode"))
def test_known_answers_encode(cursor, cipher, key, text):
    # The seed is the clock's: the vector's shape, and its text back.
    encoded = one(cursor, "SELECT varnok_encode(%s, %s)", text, key)
    assert CANONICAL.match(encoded) and len(encoded) == len(cipher)
    back = text.replace(b"\x00", b"\xff")
    assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", encoded, key)) == back
    assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", cipher, key)) == back
    assert one(cursor, "SELECT varnok_check(%s)", encoded) is None


def test_keys_longer_than_any_block(cursor):
    key, new_key, text = bytes(range(1, 200)), b"new key " * 40, bytes(range(1, 256)) * 9
    cipher = one(cursor, "SELECT varnok_encode(%s, %s)", text, key)
    rekeyed = one(cursor, "SELECT varnok_rekey(%s, %s, %s)", cipher, key, new_key)
    assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", rekeyed, new_key)) == text


def test_encode_draws_a_fresh_seed_per_call(cursor):
    cursor.execute("SELECT count(DISTINCT left(varnok_encode('same text', 'k'), 2))"
                   " FROM generate_series(1, 2000)")
    assert cursor.fetchone()[0] > 1


@pytest.mark.parametrize("cipher, words", [
    ("0a1", "odd length; lowercase digits"),
    ("00G0110", "odd length; 1 pair not hexadecimal, at character 3"),
    ("", "empty (no seed pair)"),     # unreadable: no read gets past it
    ("ZZ00", "unreadable seed pair"),
    ("Z", "unreadable seed pair; odd length"),
])
def test_check_says_what_a_lenient_read_repairs_in_the_tools_words(cursor, cipher, words):
    assert one(cursor, "SELECT varnok_check(%s)", cipher) == words


@pytest.mark.parametrize("cipher, shown", [
    ("ZZ0011", "ZZ"),
    ("", ""),
    ("Z", "Z"),
    ("\x01Z0011", "\\x01Z"),         # control characters escaped
    ("\x7f\t0011", "\\x7F\\x09"),
    ("\\Z0011", "\\\\Z"),            # the escape character itself
    ("é0011", "\\xC3\\xA9"),         # a UTF-8 character's two bytes
])
def test_unreadable_seed_pair_is_22P02_with_the_ciphers_message(cursor, cipher, shown):
    for sql in ("SELECT varnok_decode(%s, 'k')", "SELECT varnok_rekey(%s, 'k', 'n')"):
        with pytest.raises(psycopg2.Error) as caught:
            cursor.execute(sql, (cipher,))
        assert caught.value.pgcode == "22P02"
        assert caught.value.diag.message_primary == f"'${shown}{MESSAGE}"
    assert one(cursor, "SELECT varnok_try_decode(%s, 'k')", cipher) is None


@pytest.mark.parametrize("cipher, detail", [
    ("ZZ", "The cipher text is 'ZZ'."),
    ("", "The cipher text is ''."),
    ("\x1b[0011", r"The cipher text is '\x1B[0011'."),
    ("\x01Z\\é\t", r"The cipher text is '\x01Z\\\xC3\xA9\x09'."),
    # The first 16 bytes, and the length: enough to find the row.
    ("ZZ" + "41" * 40, "The cipher text begins 'ZZ41414141414141' and has 82 bytes."),
    ("?" + "é" * 20, "The cipher text begins '?" + r"\xC3\xA9" * 7 + r"\xC3' and has 41 bytes."),
])
def test_the_detail_shows_which_value_failed_and_never_the_key(cursor, cipher, detail):
    for sql in ("SELECT varnok_decode(%s, 'the key')", "SELECT varnok_rekey(%s, 'the key', 'n')"):
        with pytest.raises(psycopg2.Error) as caught:
            cursor.execute(sql, (cipher,))
        assert caught.value.diag.message_detail == detail
        assert "the key" not in str(caught.value)


def test_the_detail_names_the_row_that_stops_an_update(cursor):
    cursor.execute("CREATE TEMP TABLE accounts(id int, secret text)")
    cursor.execute("INSERT INTO accounts SELECT i, varnok_encode(convert_to(i::text, 'UTF8'), 'k')"
                   " FROM generate_series(1, 1000) i")
    cursor.execute("UPDATE accounts SET secret = 'Q' || substr(secret, 2) WHERE id = 700")
    shown = one(cursor, "SELECT left(secret, 16) FROM accounts WHERE id = 700")
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute("UPDATE accounts SET secret = varnok_rekey(secret, 'k', 'n')")
    assert caught.value.diag.message_detail == f"The cipher text is '{shown}'."
    cursor.execute("SELECT id FROM accounts WHERE secret = %s", (shown,))
    assert cursor.fetchall() == [(700,)]


def test_a_table_with_a_damaged_row(cursor):
    cursor.execute("CREATE TEMP TABLE damaged(id int, c text)")
    cursor.execute("INSERT INTO damaged VALUES (1, '00100317'), (2, 'ZZ'), (3, '00100317')")
    cursor.execute("SELECT id, varnok_try_decode(c, '') FROM damaged ORDER BY id")
    assert [(row[0], row[1] and bytes(row[1])) for row in cursor.fetchall()] == [
        (1, b"abc"), (2, None), (3, b"abc")]
    cursor.execute("SELECT id FROM damaged WHERE varnok_check(c) IS NOT NULL")
    assert cursor.fetchall() == [(2,)]
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute("UPDATE damaged SET c = varnok_rekey(c, '', 'n')")
    assert caught.value.pgcode == "22P02"


@pytest.mark.parametrize("call", [
    "varnok_encode(NULL, 'k')", "varnok_encode('t', NULL)",
    "varnok_decode(NULL, 'k')", "varnok_decode('00100317', NULL)",
    "varnok_try_decode(NULL, 'k')", "varnok_try_decode('ZZ', NULL)",
    "varnok_rekey(NULL, 'k', 'n')", "varnok_rekey('ZZ', NULL, 'n')", "varnok_rekey('00', 'k', NULL)",
    "varnok_check(NULL)",
])
def test_null_in_gives_null_out(cursor, call):
    assert one(cursor, f"SELECT {call}") is None


def test_attributes_in_pg_proc(cursor):
    cursor.execute("""
        SELECT proname, pg_get_function_arguments(oid), prorettype::regtype::text,
               provolatile, proisstrict, proparallel
        FROM pg_proc WHERE proname LIKE 'varnok%' ORDER BY proname""")
    assert cursor.fetchall() == [
        ("varnok_check", "cipher text", "text", "i", True, "s"),
        ("varnok_decode", "cipher text, key bytea", "bytea", "i", True, "s"),
        ("varnok_decode_text", "cipher text, key text, codepage text", "text", "i", True, "s"),
        ("varnok_encode", "plain bytea, key bytea", "text", "v", True, "s"),
        ("varnok_encode_text", "plain text, key text, codepage text", "text", "v", True, "s"),
        ("varnok_rekey", "cipher text, key bytea, new_key bytea", "text", "v", True, "s"),
        ("varnok_rekey_text", "cipher text, old_key text, new_key text, codepage text", "text",
         "v", True, "s"),
        ("varnok_try_decode", "cipher text, key bytea", "bytea", "i", True, "s"),
    ]


@pytest.fixture(scope="module")
def rows(server):
    """200,000 rows of 6 to 40 bytes, every tenth with a damaged seed pair."""
    with server.connect() as connection:
        cursor = connection.cursor()
        cursor.execute("""
            CREATE TABLE rows AS
            SELECT i, b, CASE WHEN i % 10 = 0 THEN 'Z' || substr(varnok_encode(b, 'k'), 2)
                              ELSE varnok_encode(b, 'k') END AS c
            FROM (SELECT i, substr(convert_to(repeat(md5(i::text), 2), 'UTF8'), 1, 6 + i % 35) AS b
                  FROM generate_series(1, 200000) i) s""")
        cursor.execute("ANALYZE rows")
    return "rows"


PARALLEL = ["SET parallel_setup_cost = 0", "SET parallel_tuple_cost = 0",
            "SET min_parallel_table_scan_size = 0", "SET max_parallel_workers_per_gather = 4",
            "SET parallel_leader_participation = off"]

QUERIES = [
    "SELECT sum(length(varnok_try_decode(c, 'k'))) FROM rows",
    "SELECT count(*) FROM rows WHERE varnok_try_decode(c, 'k') = b",
    "SELECT count(varnok_check(c)) FROM rows",
    "SELECT count(*) FROM rows WHERE CASE WHEN i % 10 <> 0 THEN varnok_decode(c, 'k') = b END",
    "SELECT count(*) FROM rows"
    " WHERE varnok_decode(varnok_rekey(varnok_encode(b, 'k'), 'k', 'n'), 'n') = b",
]


@pytest.mark.parametrize("query", QUERIES)
def test_parallel_plan_launches_workers_and_gives_the_serial_answer(cursor, rows, query):
    cursor.execute("SET max_parallel_workers_per_gather = 0")
    serial = one(cursor, query)
    for setting in PARALLEL:
        cursor.execute(setting)
    cursor.execute("EXPLAIN (ANALYZE, FORMAT JSON) " + query)
    plan = cursor.fetchone()[0][0]["Plan"]

    def launched(node):
        return node.get("Workers Launched", 0) + sum(map(launched, node.get("Plans", [])))
    assert launched(plan) > 0, plan
    assert one(cursor, query) == serial
    assert serial > 0


def test_an_error_in_a_parallel_worker_reaches_the_client(cursor, rows):
    for setting in PARALLEL:
        cursor.execute(setting)
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute("SELECT sum(length(varnok_decode(c, 'k'))) FROM rows")
    assert caught.value.pgcode == "22P02"
    assert re.fullmatch(r"'\$Z[0-9A-F]' is not a valid integer value",
                        caught.value.diag.message_primary)
    assert "parallel worker" in caught.value.diag.context
    assert re.fullmatch(r"The cipher text is 'Z[0-9A-F]{1,15}'\.|"
                        r"The cipher text begins 'Z[0-9A-F]{15}' and has \d+ bytes\.",
                        caught.value.diag.message_detail)


def test_eight_concurrent_sessions(server):
    errors = []
    start = threading.Barrier(8)

    def session(number):
        try:
            with server.connect() as connection:
                cursor = connection.cursor()
                key = f"key {number}".encode()
                start.wait()
                for round_ in range(150):
                    text = f"session {number} round {round_}".encode() * (1 + round_ % 5)
                    cursor.execute("SELECT varnok_encode(%s, %s)", (text, key))
                    cipher = cursor.fetchone()[0]
                    cursor.execute("SELECT varnok_decode(varnok_rekey(%s, %s, 'n'), 'n'),"
                                   " varnok_try_decode(%s, %s), varnok_check(%s)",
                                   (cipher, key, cipher, key, cipher))
                    rekeyed, decoded, found = cursor.fetchone()
                    if (bytes(rekeyed), bytes(decoded), found) != (text, text, None):
                        errors.append((number, round_, text))
        except Exception as error:  # reported below, with the session's number
            errors.append((number, repr(error)))
    threads = [threading.Thread(target=session, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_a_value_of_tens_of_mib(cursor):
    # 40 MiB of every byte but 0 (which reads back as 255), built server-side.
    cursor.execute("""
        CREATE TEMP TABLE big AS
        SELECT decode(repeat(p, 40 * 4096), 'hex') AS b
        FROM (SELECT string_agg(lpad(to_hex(1 + i % 255), 2, '0'), '') AS p
              FROM generate_series(0, 255) i) s""")
    cursor.execute("""
        SELECT length(b), length(c), varnok_check(c), md5(varnok_decode(c, 'k')) = md5(b),
               md5(varnok_decode(varnok_rekey(c, 'k', 'n'), 'n')) = md5(b)
        FROM (SELECT b, varnok_encode(b, 'k') AS c FROM big) s""")
    assert cursor.fetchone() == (40 << 20, 2 + (80 << 20), None, True, True)


def test_a_result_past_the_value_limit_is_54000(cursor):
    # The largest value holds 2^30 - 5 bytes of data: a text of 2^29 - 3
    # bytes encodes to 2^30 - 4 characters, the first length past it (a
    # limit that forgot the header would let it through). Only the 512 MiB
    # input is allocated: the check comes before the result's allocation. The
    # SQLite tests take the same check to its exact edge under a small limit.
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute("SELECT varnok_encode(convert_to(repeat('a', (1 << 29) - 3), 'UTF8'), 'k')")
    assert caught.value.pgcode == "54000"
    assert "maximum value size of 1073741819 bytes" in caught.value.diag.message_primary


def test_a_long_statement_can_be_cancelled(cursor):
    cursor.execute("SET statement_timeout = '300ms'")
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute("SELECT count(varnok_decode(varnok_encode('some text', 'k'), 'k'))"
                       " FROM generate_series(1, 1000000000)")
    assert caught.value.pgcode == "57014"  # query_canceled


def test_a_database_owner_who_is_no_superuser_creates_and_uses_it(server, cursor):
    cursor.execute("CREATE ROLE varnok_owner LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE")
    cursor.execute("CREATE ROLE varnok_reader LOGIN NOSUPERUSER")
    cursor.execute("CREATE DATABASE owned OWNER varnok_owner")

    def connect(role):
        connection = psycopg2.connect(server.dsn("owned").replace(f"user={server.user}",
                                                                  f"user={role}"))
        connection.autocommit = True
        return connection
    with contextlib.closing(connect("varnok_reader")) as reader:
        with pytest.raises(psycopg2.Error) as caught:
            reader.cursor().execute("CREATE EXTENSION varnok")
        assert caught.value.pgcode == "42501"  # insufficient_privilege: no CREATE here
    with contextlib.closing(connect("varnok_owner")) as owner:
        work = owner.cursor()
        # A schema of the owner's, filled beforehand with look-alikes of the
        # types the install script names: the functions take the real ones.
        work.execute("CREATE SCHEMA ciphers")
        work.execute("CREATE DOMAIN ciphers.bytea AS pg_catalog.text")
        work.execute("CREATE DOMAIN ciphers.text AS pg_catalog.bytea")
        work.execute("SET search_path = ciphers, public")
        work.execute("CREATE EXTENSION varnok SCHEMA ciphers")
        work.execute("""SELECT p.proname, pg_catalog.pg_get_function_arguments(p.oid),
                               pg_catalog.bool_and(t.typnamespace = 'pg_catalog'::regnamespace)
                        FROM pg_catalog.pg_proc p,
                             pg_catalog.unnest(p.proargtypes::pg_catalog.oid[] || p.prorettype) a
                             JOIN pg_catalog.pg_type t ON t.oid = a
                        WHERE p.pronamespace = 'ciphers'::regnamespace GROUP BY 1, 2 ORDER BY 1""")
        assert work.fetchall() == [
            ("varnok_check", "cipher text", True),
            ("varnok_decode", "cipher text, key bytea", True),
            ("varnok_decode_text", "cipher text, key text, codepage text", True),
            ("varnok_encode", "plain bytea, key bytea", True),
            ("varnok_encode_text", "plain text, key text, codepage text", True),
            ("varnok_rekey", "cipher text, key bytea, new_key bytea", True),
            ("varnok_rekey_text", "cipher text, old_key text, new_key text, codepage text", True),
            ("varnok_try_decode", "cipher text, key bytea", True),
        ]
        work.execute("SELECT extowner::regrole::text FROM pg_catalog.pg_extension"
                     " WHERE extname = 'varnok'")
        assert work.fetchone() == ("varnok_owner",)
        work.execute("SELECT ciphers.varnok_decode(ciphers.varnok_rekey("
                     "ciphers.varnok_encode('Café'::pg_catalog.bytea, 'k'::pg_catalog.bytea),"
                     " 'k'::pg_catalog.bytea, 'n'::pg_catalog.bytea), 'n'::pg_catalog.bytea)")
        assert bytes(work.fetchone()[0]) == "Café".encode()
        work.execute("DROP EXTENSION varnok")
    cursor.execute("DROP DATABASE owned")
    cursor.execute("DROP ROLE varnok_owner")
    cursor.execute("DROP ROLE varnok_reader")


# Text through a named code page: the core's tables, as the tool converts.

def test_text_forms_convert_as_windows_does(cursor):
    # 0x81 is U+0081 in Windows' cp1252; convert_from(..., 'WIN1252') refuses it.
    cipher = one(cursor, "SELECT varnok_encode(%s, %s)", b"A\x81B", b"k")
    assert one(cursor, "SELECT varnok_decode_text(%s, 'k', 'cp1252')", cipher) == "A\x81B"
    # PostgreSQL's own name for the page names the same table.
    assert one(cursor, "SELECT varnok_decode_text(%s, 'k', 'WIN1252')", cipher) == "A\x81B"
    # Where the database's own conversion refuses the byte.
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute("SELECT convert_from(varnok_decode(%s, 'k'), 'WIN1252')", (cipher,))
    assert caught.value.pgcode == "22P05"
    encoded = one(cursor, "SELECT varnok_encode_text(%s, 'clé', 'windows-1252')", "café €")
    assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", encoded, "clé".encode("cp1252"))) == (
        "café €".encode("cp1252"))
    again = one(cursor, "SELECT varnok_rekey_text(%s, 'clé', 'clef', 'cp1252')", encoded)
    assert one(cursor, "SELECT varnok_decode_text(%s, 'clef', 'cp1252')", again) == "café €"
    # The page named per row: each row's own.
    cursor.execute("SELECT varnok_decode(varnok_encode_text(t, '', p), '') FROM "
                   "(VALUES ('д', 'cp1251'), ('é', 'cp1252'), ('д', 'cp1251')) AS v(t, p)")
    assert [bytes(row[0]) for row in cursor.fetchall()] == [b"\xe4", b"\xe9", b"\xe4"]
    kana = one(cursor, "SELECT varnok_encode_text('日本ｶﾅ', '鍵', 'cp932')")
    assert len(kana) == 2 + 2 * 6
    assert one(cursor, "SELECT varnok_decode_text(%s, '鍵', 'cp932')", kana) == "日本ｶﾅ"
    for call in ("varnok_encode_text(NULL, 'k', 'cp1252')", "varnok_encode_text('t', 'k', NULL)",
                 "varnok_decode_text('00', NULL, 'cp1252')",
                 "varnok_rekey_text('00', 'k', 'n', NULL)"):
        assert one(cursor, f"SELECT {call}") is None


@pytest.mark.parametrize("call, code, message", [
    ("varnok_encode_text('日', 'k', 'cp1252')", "22P05",
     "character U+65E5 at byte 1 has no cp1252 equivalent"),
    ("varnok_encode_text('a', 'ключ', 'cp1252')", "22P05",
     "key: character U+043A at byte 1 has no cp1252 equivalent"),
    ("varnok_rekey_text('00', 'k', 'ключ', 'cp1252')", "22P05",
     "new key: character U+043A at byte 1 has no cp1252 equivalent"),
    ("varnok_decode_text(varnok_encode('\\x41aa'::bytea, ''), '', 'cp1253')", "22021",
     "decoded text is not valid cp1253 at byte 2 (0xAA)"),
    ("varnok_decode_text(varnok_encode('\\x4182'::bytea, ''), '', 'cp932')", "22021",
     "decoded text ends in an incomplete cp932 character at byte 2 (0x82)"),
    ("varnok_encode_text('a', 'k', 'klingon')", "22023",
     "unknown code page 'klingon' (names such as cp1252, cp932 or 1252)"),
    ("varnok_encode_text('a', 'k', 'utf-8')", "22023",
     "code page 'utf-8' cannot be used: some of its characters take more than two bytes; use a "
     "code page in which ASCII is ASCII and characters take one or two bytes, such as cp1252 or "
     "cp932"),
    ("varnok_decode_text('ZZ', 'k', 'cp1252')", "22P02", "'$ZZ' is not a valid integer value"),
])
def test_text_forms_say_what_does_not_convert(cursor, call, code, message):
    with pytest.raises(psycopg2.Error) as caught:
        cursor.execute(f"SELECT {call}")
    assert (caught.value.pgcode, caught.value.diag.message_primary) == (code, message)


def test_text_forms_read_the_servers_encoding(server):
    # A LATIN1 database: its text is converted to UTF-8, then to the page.
    connection = server.connect()
    try:
        connection.rollback()
        connection.autocommit = True
        connection.cursor().execute("CREATE DATABASE latin1 ENCODING 'LATIN1' LC_COLLATE 'C' "
                                    "LC_CTYPE 'C' TEMPLATE template0")
    finally:
        connection.close()
    connection = server.connect("latin1")
    try:
        cursor = connection.cursor()
        cursor.execute("CREATE EXTENSION varnok")
        cipher = one(cursor, "SELECT varnok_encode_text('naïve', 'clé', 'cp850')")
        assert bytes(one(cursor, "SELECT varnok_decode(%s, %s)", cipher, "clé".encode("cp850"))) == (
            "naïve".encode("cp850"))
        assert one(cursor, "SELECT varnok_decode_text(%s, 'clé', 'cp850')", cipher) == "naïve"
        # What the page holds and the server's encoding does not.
        with pytest.raises(psycopg2.Error) as caught:
            cursor.execute("SELECT varnok_decode_text(%s, '', 'cp1252')",
                           (one(cursor, "SELECT varnok_encode(%s, '')", b"\x80"),))
        assert caught.value.pgcode == "22P05"
    finally:
        connection.close()


def test_text_forms_convert_every_byte_of_every_page_as_the_tables_say(cursor):
    import sys
    sys.path.insert(0, str(__import__("pathlib").Path(__file__).resolve().parents[1] / "python"))
    from code_page_tables import pages  # the tables as their files state them

    for number, read_bytes, read_text, write_text, write_bytes in pages():
        page = str(number)
        cipher = one(cursor, "SELECT varnok_encode_text(%s, '', %s)", write_text, page)
        assert bytes(one(cursor, "SELECT varnok_decode(%s, '')", cipher)) == write_bytes, page
        cipher = one(cursor, "SELECT varnok_encode(%s, '')", read_bytes)
        assert one(cursor, "SELECT varnok_decode_text(%s, '', %s)", cipher, page) == read_text, page
