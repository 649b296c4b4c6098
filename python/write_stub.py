"""Writes the stub varnok.pyi that is installed beside the module: the types
from the stub in the source tree, which carries no docstrings, and the
docstrings of the built module, so that they are written in one place.

    write_stub.py SOURCE_STUB MODULE_DIR OUTPUT
"""

import ast
import pathlib
import sys


def quoted(doc, indent):
    """doc as a triple-quoted string literal, its lines after the first indented."""
    text = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if text.endswith('"'):
        text = text[:-1] + '\\"'
    lines = text.split("\n")
    body = "\n".join([lines[0]] + [indent + line if line else "" for line in lines[1:]])
    return f'"""{body}"""'


def with_docstrings(source, module):
    """source with module's docstrings added to its top-level functions and
    classes, and its own at the top."""
    tree = ast.parse(source)
    data = source.encode()  # ast's columns count bytes
    offsets = [0]
    for line in data.splitlines(keepends=True):
        offsets.append(offsets[-1] + len(line))
    edits = []  # (start, end, text)
    documented = set()  # names given their docstring: an overload's first def only
    for node in tree.body:
        if not isinstance(node, (ast.FunctionDef, ast.ClassDef)) or node.name in documented:
            continue
        documented.add(node.name)
        doc = getattr(module, node.name).__doc__
        if not doc:
            continue
        first = node.body[0]
        start = offsets[first.lineno - 1] + first.col_offset
        end = offsets[first.end_lineno - 1] + first.end_col_offset
        lone_ellipsis = (len(node.body) == 1 and isinstance(first, ast.Expr)
                         and isinstance(first.value, ast.Constant) and first.value.value is ...)
        if lone_ellipsis and data[offsets[first.lineno - 1]:start].strip():
            # "def f(...) -> T: ...": the docstring becomes the body.
            while data[start - 1:start] == b" ":
                start -= 1
            edits.append((start, end, "\n    " + quoted(doc, "    ")))
        elif lone_ellipsis:
            edits.append((start, end, quoted(doc, " " * first.col_offset)))
        else:
            indent = " " * first.col_offset
            edits.append((start, start, quoted(doc, indent) + "\n\n" + indent))
    for start, end, text in sorted(edits, reverse=True):
        data = data[:start] + text.encode() + data[end:]
    # The source's opening comment is about the source.
    body = data.decode().split("\n")
    while body and (body[0].startswith("#") or body[0] == ""):
        body.pop(0)
    return (quoted(module.__doc__, "") + "\n\n# Written when the module is built, from its "
            "docstrings and python/varnok.pyi.\n\n" + "\n".join(body))


def main(source_stub, module_dir, output):
    sys.path.insert(0, module_dir)
    import varnok

    if pathlib.Path(varnok.__file__).parent != pathlib.Path(module_dir):
        sys.exit(f"write_stub.py: imported {varnok.__file__}, not the module in {module_dir}")
    stub = with_docstrings(pathlib.Path(source_stub).read_text(), varnok)
    ast.parse(stub)
    pathlib.Path(output).write_text(stub)


if __name__ == "__main__":
    main(*sys.argv[1:])
