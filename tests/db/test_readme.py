"""The README's "In the database" section runs as written: its PostgreSQL
blocks in one psql session, in order, and its SQLite block in Debian's
sqlite3 shell, the .load line pointed at the build's module."""

import os
import pathlib
import re
import subprocess

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
KEY, NEW_KEY = "clé secrète", "new key"


def blocks(heading):
    text = README.read_text()
    section = text[text.index("\n## In the database\n"):]
    section = section[:section.index("\n## ", 1)]
    part = section[section.index(f"\n### {heading}\n"):]
    end = part.find("\n### ", 1)
    return re.findall(r"```sql\n(.*?)```", part if end < 0 else part[:end], re.S)


def test_the_section_has_the_recipes():
    postgres = "\n".join(blocks("PostgreSQL"))
    for recipe in ("varnok_decode_text(secret, $1, 'cp1252')",
                   "varnok_rekey_text(secret, $1, $2, 'cp1252')",
                   "varnok_encode_text($2, $3, 'cp1252')", "WHERE varnok_check(secret) IS NOT NULL",
                   "varnok_check(secret) IS NOT NULL AND varnok_try_decode(secret, $1) IS NOT NULL"):
        assert recipe in postgres
    assert "varnok_try_decode" in "".join(blocks("SQLite"))


@pytest.fixture(scope="module")
def psql(server):
    def run(script):
        environment = dict(os.environ, VARNOK_KEY=KEY, VARNOK_NEW_KEY=NEW_KEY)
        command = [str(server.bindir / "psql"), "-X", "-At", "-v", "ON_ERROR_STOP=1",
                   "-h", str(server.socket), "-p", "5432", "-U", server.user, "-d", "postgres"]
        return subprocess.run(command, input=script, capture_output=True, text=True, check=True,
                              env=environment).stdout
    return run


def test_postgresql_blocks(psql):
    output = psql("\n".join(blocks("PostgreSQL")))
    # What the SELECTs printed: the damaged and the repaired row, the repaired
    # one alone, then every row with NULL for the damaged one.
    assert ("3|unreadable seed pair\n4|lowercase digits\nPREPARE\n"
            "4|lowercase digits\nPREPARE\n1|Café\n2|Zoë\n3|\n4|Åsa\n") in output
    rows = psql("""\\getenv new_key VARNOK_NEW_KEY
        SELECT id, secret_text, varnok_decode_text(secret, :'new_key', 'cp1252'),
               encode(varnok_decode(secret, convert_to(:'new_key', 'WIN1252')), 'hex')
        FROM accounts WHERE id < 3 ORDER BY id;
        SELECT secret FROM accounts WHERE id = 3;""")
    # The bytes a cp1252 host holds.
    assert rows == "1|Café|Café|436166e9\n2|Zoë|Zoë|5a6feb\n?AD152DD38C29AC924F01118085A\n"


def test_sqlite_block(sqlite_module, tmp_path):
    (block,) = blocks("SQLite")
    stem = str(pathlib.Path(sqlite_module).with_suffix(""))
    script, count = re.subn(r"^\.load \S+$", f".load {stem}", block, flags=re.M)
    assert count == 1
    result = subprocess.run([os.environ["VARNOK_SQLITE3"], str(tmp_path / "app.db")], input=script,
                            capture_output=True, text=True, check=True)
    assert result.stderr == ""
    assert result.stdout == "2|unreadable seed pair\n1|Hello, world!\n2|\n1\n"
