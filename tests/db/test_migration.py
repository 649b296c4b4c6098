"""The README's migration recipes run as written against a real table:
psql's COPY ... TO STDOUT, then varnok, then COPY ... FROM STDIN. Every row
comes back as it was, or varnok names it: NULLs, the empty text, tabs,
backslashes and line breaks in texts, and damaged cipher texts."""

import os
import pathlib
import re
import subprocess

import pytest

import pg_server

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
KEY, NEW_KEY = "clé secrète", "new key"

TEXTS = {
    1: "Hello, world!",
    2: None,
    3: "",
    4: "tab\there",
    5: "back\\slash",
    6: "line\nbreak",
    7: "crlf\r\nend",
    8: "\\N",
    9: "café",
    10: "\\N\t\\\\.",
    **{i: f"row {i}" for i in range(11, 21)},
}
# How rows of cipher text are damaged after encoding, and what a lenient
# read makes of them: the same text (None), or something else.
DAMAGE = {
    11: "secret || 'F'",             # odd length: the last character is ignored
    12: "lower(secret)",             # lowercase digits
    13: "'ZZ' || substr(secret, 3)",  # unreadable seed pair: fails
    14: "secret || E'\\t'",          # a tab, which COPY writes as \t
    15: "secret || '  '",            # CHAR(n) padding
    16: "''",                        # empty: fails
}


def blocks():
    text = README.read_text()
    part = text[text.index("\n### Migrating stored data\n"):]
    part = part[:part.index("\n### ", 1)]
    return re.findall(r"```sh\n(.*?)```", part, re.S)


@pytest.fixture(scope="module")
def run(server, tmp_path_factory):
    folder = tmp_path_factory.mktemp("migration")
    tool = pathlib.Path(os.environ["VARNOK_TOOL"])
    environment = dict(os.environ, PATH=f"{server.bindir}:{tool.parent}:{os.environ['PATH']}",
                       PGHOST=str(server.socket), PGPORT=str(pg_server.PORT),
                       PGUSER=server.user, PGDATABASE="postgres", PSQLRC="/dev/null",
                       LC_ALL="C.UTF-8")

    def bash(script):
        # varnok's own exit statuses, wherever it stands in the pipelines.
        (folder / "status").write_text("")
        wrapped = ('varnok() { command varnok "$@"; local s=$?; echo $s >> status; return $s; }\n'
                   + script)
        done = subprocess.run(["bash", "-c", wrapped], cwd=folder, env=environment,
                              capture_output=True, text=True)
        done.varnok = [int(s) for s in (folder / "status").read_text().split()]
        return done
    return bash


def named(stderr):
    """The lines varnok's messages name, by what it said of them."""
    found = {}
    for line in stderr.splitlines():
        m = re.match(r"varnok: line (\d+): (.*)", line)
        if m:
            found[int(m.group(1))] = m.group(2)
    return found


def key_bytes(key):
    return key.encode()


def test_the_recipes_keep_every_row_or_name_it(run, cursor):
    setup, encode, decode, rekey, check = blocks()
    cursor.execute("CREATE TABLE accounts (id int PRIMARY KEY, plain text)")
    for id, text in TEXTS.items():
        cursor.execute("INSERT INTO accounts VALUES (%s, %s)", (id, text))

    # The keys and the tables the recipes write into.
    done = run(setup)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr

    # Texts to cipher text: every row, the NULL as NULL.
    done = run(encode)
    assert (done.returncode, done.varnok, done.stderr) == (0, [0], "")
    cursor.execute("SELECT id, convert_from(varnok_decode(secret, %s), 'UTF8') FROM secrets",
                   (key_bytes(KEY),))
    assert dict(cursor.fetchall()) == TEXTS
    cursor.execute("SELECT count(*) FROM secrets WHERE secret IS NULL")
    assert cursor.fetchone() == (1,)

    for id, damage in DAMAGE.items():
        cursor.execute(f"UPDATE secrets SET secret = {damage} WHERE id = %s", (id,))

    # Back to texts: the damaged rows are named, failed ones come back as
    # NULL, and every other row as it was.
    done = run(decode.replace("(17, 23)", "(11, 12, 14, 15)"))
    assert (done.returncode, done.varnok) == (0, [1]), done.stderr
    said = named(done.stderr)
    assert sorted(said) == sorted(DAMAGE), done.stderr
    assert said[11] == "read leniently: odd length"
    assert said[12] == "read leniently: lowercase digits"
    assert said[13] == "'$ZZ' is not a valid integer value"
    assert said[14].startswith("read leniently: ")
    assert said[15].startswith("read leniently: ")
    assert "varnok: 4 items were read leniently: lines 11, 12, 14, 15\n" in done.stderr
    cursor.execute("SELECT id, decode(hex, 'hex') FROM decoded")
    back = {id: None if hex is None else bytes(hex).decode("utf-8", "replace")
            for id, hex in cursor.fetchall()}
    assert back.keys() == TEXTS.keys()
    for id, text in TEXTS.items():
        if id not in DAMAGE:
            assert back[id] == text, id
    assert back[11] == TEXTS[11] and back[12] == TEXTS[12]  # what these repairs leave
    assert back[13] is None and back[16] is None  # failed: NULL, and named above
    assert "Hello, world!" in done.stdout  # the SELECT shows them

    # Re-keying refuses every damaged row, and keeps the others and the NULL.
    done = run(rekey)
    assert (done.returncode, done.varnok) == (0, [1]), done.stderr
    said = named(done.stderr)
    assert sorted(said) == sorted(DAMAGE), done.stderr
    assert said[11] == "cipher text is not canonical: odd length"
    cursor.execute("SELECT id, convert_from(varnok_decode(secret, %s), 'UTF8') FROM rekeyed "
                   "WHERE secret IS NOT NULL", (key_bytes(NEW_KEY),))
    assert dict(cursor.fetchall()) == {
        id: text for id, text in TEXTS.items() if id not in DAMAGE and text is not None}
    cursor.execute("SELECT id FROM rekeyed WHERE secret IS NULL ORDER BY id")
    assert [id for (id,) in cursor.fetchall()] == [2, *sorted(DAMAGE)]

    # check names the damaged rows without the key, the NULL apart.
    done = run(check)
    assert done.varnok == [1]
    assert done.stderr == "varnok: checked 20 items: 13 canonical, 6 not canonical, 1 missing\n"
    damaged = run("cat damaged.txt").stdout
    assert [int(n) for n in re.findall(r"^line (\d+):", damaged, re.M)] == sorted(DAMAGE)


def test_without_null_as_a_failed_row_and_the_empty_text_look_alike(run):
    # Why the recipes give --null-as: the empty text and a failed row are
    # both an empty line, and only the exit status and stderr tell them.
    done = run("printf '1C\\nZZ\\n' | varnok decode --empty-key --hex; "
               "printf '1C\\nZZ\\n\\\\N\\n' | varnok decode --empty-key --hex --null-as '\\N'")
    assert done.stdout == "\n\n" + "\n\\N\n\\N\n"
