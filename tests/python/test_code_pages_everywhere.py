"""Every front end converts every byte of every code page as the tables say.

The expected conversions are read from the committed tables themselves
(cipher/code_pages/page_*.inc), not from any front end. For each page, one
text holds every character that the page decodes to (each valid byte and
pair, in byte order) and one every character it encodes (in code point
order); each front end converts both, one way and the other: the tool, the
Python module, the C library, the SQLite functions and the npm package (by
the page's number, and by its WHATWG name where it has one). Byte 0 is left
out, and what reads as U+0000 (20127 reads 80 to FF as 00 to 7F, as
Windows does): the cipher text format cannot hold it, nor can SQL text."""

import ctypes
import json
import os
import sqlite3
import subprocess

import pytest

import varnok
from code_page_tables import pages

WHATWG = {1250: "windows-1250", 1251: "windows-1251", 1252: "windows-1252",
          1253: "windows-1253", 1254: "windows-1254", 1255: "windows-1255",
          1256: "windows-1256", 1257: "windows-1257", 1258: "windows-1258", 874: "windows-874",
          932: "shift_jis", 936: "gbk", 949: "euc-kr", 950: "big5", 866: "ibm866",
          20866: "koi8-r", 21866: "koi8-u", 28592: "iso-8859-2", 28593: "iso-8859-3",
          28594: "iso-8859-4", 28595: "iso-8859-5", 28596: "iso-8859-6", 28597: "iso-8859-7",
          28598: "iso-8859-8", 28603: "iso-8859-13", 28605: "iso-8859-15"}

PAGES = pages()


def test_the_tables_are_all_there():
    numbers = [p[0] for p in PAGES]
    for number in (437, 850, 874, 932, 936, 949, 950, 1250, 1252, 1258, 28591):
        assert number in numbers
    cp1252 = dict((p[0], p) for p in PAGES)[1252]
    assert all(c in cp1252[2] for c in "\x81\x8d\x8f\x90\x9d")  # the C1 controls Windows keeps


@pytest.mark.parametrize("number, read_bytes, read_text, write_text, write_bytes", PAGES,
                         ids=[str(p[0]) for p in PAGES])
def test_python_and_the_tool(number, read_bytes, read_text, write_text, write_bytes):
    page = str(number)
    # Python
    assert varnok.decode(varnok.encode(write_text, b"", codepage=page), b"") == write_bytes
    assert varnok.decode(varnok.encode(read_bytes, b""), b"", codepage=page) == read_text
    # The tool, items ended by NUL: the texts hold line breaks.
    tool = os.environ["VARNOK_TOOL"]
    run = lambda args, data: subprocess.run([tool, *args, "--empty-key", "-z"], input=data,
                                            capture_output=True, check=True).stdout
    cipher = run(["encode", "--codepage", page], write_text.encode() + b"\0").rstrip(b"\0")
    assert varnok.decode(cipher, b"") == write_bytes
    decoded = run(["decode", "--codepage", page], varnok.encode(read_bytes, b"").encode() + b"\0")
    assert decoded == read_text.encode() + b"\0"


def test_the_c_library_and_sqlite():
    library = ctypes.CDLL(os.environ["VARNOK_C_LIBRARY"])
    size = ctypes.c_size_t
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(os.environ["VARNOK_SQLITE_MODULE"])
    for number, read_bytes, read_text, write_text, write_bytes in PAGES:
        page = ctypes.c_void_p()
        name = str(number).encode()
        assert library.varnok_code_page_open(name, size(len(name)), ctypes.byref(page)) == 0
        try:
            utf8 = write_text.encode()
            out = ctypes.create_string_buffer(len(utf8) + 1)
            length = size()
            assert library.varnok_code_page_encode(page, utf8, size(len(utf8)), out,
                                                   size(len(out)), ctypes.byref(length), None) == 0
            assert out.raw[: length.value] == write_bytes, number
            out = ctypes.create_string_buffer(3 * len(read_bytes) + 1)
            assert library.varnok_code_page_decode(page, read_bytes, size(len(read_bytes)), out,
                                                   size(len(out)), ctypes.byref(length), None) == 0
            assert out.raw[: length.value] == read_text.encode(), number
        finally:
            library.varnok_code_page_free(page)
        cipher = db.execute("SELECT varnok_encode_text(?, '', ?)", (write_text, name.decode()))
        assert varnok.decode(cipher.fetchone()[0], b"") == write_bytes, number
        text = db.execute("SELECT varnok_decode_text(?, '', ?)",
                          (varnok.encode(read_bytes, b""), name.decode()))
        assert text.fetchone()[0] == read_text, number


NODE_SCRIPT = r"""
const { encode, decode } = await import(process.argv[1] + "/index.js");
let input = "";
for await (const chunk of process.stdin) input += chunk;
const out = [];
for (const { encoding, writeText, readCipher } of JSON.parse(input)) {
  out.push({ encoding, cipher: encode(writeText, "", { encoding }),
             text: decode(readCipher, "", { encoding }) });
}
process.stdout.write(JSON.stringify(out));
"""


def test_the_npm_package():
    cases, expected = [], {}
    for number, read_bytes, read_text, write_text, write_bytes in PAGES:
        for encoding in (str(number), WHATWG.get(number)):
            if encoding is None:
                continue
            cases.append({"encoding": encoding, "writeText": write_text,
                          "readCipher": varnok.encode(read_bytes, b"")})
            expected[encoding] = (write_bytes, read_text)
    result = subprocess.run(
        [os.environ.get("VARNOK_NODE", "node"), "--input-type=module", "-e", NODE_SCRIPT,
         os.environ["VARNOK_NPM_PACKAGE_DIR"]],
        input=json.dumps(cases), capture_output=True, text=True, check=True)
    results = json.loads(result.stdout)
    assert len(results) == len(cases)
    for got in results:
        write_bytes, read_text = expected[got["encoding"]]
        assert varnok.decode(got["cipher"], b"") == write_bytes, got["encoding"]
        assert got["text"] == read_text, got["encoding"]
