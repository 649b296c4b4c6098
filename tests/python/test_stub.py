"""The package's stub __init__.pyi and the package agree: the same names, the
same bases, the parameters each function takes, which inspect.signature and
help() show; the stub installed is the source's."""

import ast
import builtins
import inspect
import pathlib
import pydoc

import pytest

import varnok

SOURCE_STUB = pathlib.Path(__file__).resolve().parents[2] / "python" / "varnok" / "__init__.pyi"
INSTALLED_STUB = pathlib.Path(varnok.__file__).with_name("__init__.pyi")
FUNCTIONS = ("encode", "decode", "encode_many", "decode_many", "rekey", "rekey_many", "check",
             "check_many")


def defined(tree):
    """The stub's top-level names: {name: [nodes]} (overloads give several)."""
    found = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            found.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.AnnAssign):
            found.setdefault(node.target.id, []).append(node)
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                found.setdefault(target.id, []).append(node)
    return found


STUB = defined(ast.parse(SOURCE_STUB.read_text()))


def test_the_installed_package_carries_its_types():
    assert INSTALLED_STUB.read_bytes() == SOURCE_STUB.read_bytes()
    assert INSTALLED_STUB.with_name("py.typed").is_file()
    assert pathlib.Path(varnok._varnok.__file__).parent == INSTALLED_STUB.parent


def test_the_stub_names_what_the_package_holds():
    public = {n for n in STUB if not n.startswith("_")} | {"__version__"}
    assert public == set(varnok.__all__)
    assert {n for n in dir(varnok) if not n.startswith("_")} == public - {"__version__"}
    for name, nodes in STUB.items():
        node = nodes[0]
        if isinstance(node, ast.ClassDef):
            cls = getattr(varnok, name)
            assert cls.__module__ == "varnok", name
            assert all(issubclass(cls, getattr(builtins, b.id)) for b in node.bases), name
            for item in node.body:
                if isinstance(item, ast.AnnAssign):
                    assert hasattr(cls, item.target.id), (name, item.target.id)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.annotation, ast.Name):
            assert isinstance(getattr(varnok, name), getattr(builtins, node.annotation.id)), name


MISSING = object()


def stub_parameters(function):
    """(name, kind, default) of each parameter of a stub's function."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [MISSING] * (len(positional) - len(args.defaults)) + args.defaults
    found = [(a.arg, "positional", d) for a, d in zip(positional, defaults)]
    found += [(a.arg, "keyword", MISSING if d is None else d)
              for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return [(n, k, d if d is MISSING else ast.literal_eval(d)) for n, k, d in found]


def real_parameters(function):
    kinds = {inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
             inspect.Parameter.KEYWORD_ONLY: "keyword"}
    return [(p.name, kinds[p.kind], MISSING if p.default is p.empty else p.default)
            for p in inspect.signature(function).parameters.values()]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_stub_takes_what_the_function_takes(name):
    expected = real_parameters(getattr(varnok, name))
    overloads = STUB[name]
    for overload in overloads:
        given = stub_parameters(overload)
        assert [(n, k) for n, k, _ in given] == [(n, k) for n, k, _ in expected]
        for (_, _, default), (_, _, stated) in zip(given, expected):
            # An overload may leave out a default, to say which calls it is for.
            assert default is MISSING or default == stated
    for i, (_, _, stated) in enumerate(expected):
        assert any(stub_parameters(o)[i][2] == stated for o in overloads) or stated is MISSING


SAMPLES = {"text": b"t", "texts": [b"t"], "key": b"", "cipher": "00100317",
           "ciphers": ["00100317"], "old_key": b"", "new_key": b"k"}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_help_and_signature_show_the_parameters(name):
    function = getattr(varnok, name)
    signature = inspect.signature(function)
    shown = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert f"{name}{signature}" in shown
    assert inspect.cleandoc(function.__doc__).split("\n")[0] in shown
    given = real_parameters(function)
    required = [SAMPLES[n] for n, _, d in given if d is MISSING]
    # Every parameter by its name, the defaults as stated: as if left out.
    every = function(**{n: SAMPLES[n] if d is MISSING else d for n, _, d in given})
    plain = function(*required)
    assert type(every) is type(plain) and len(every) == len(plain)
    for _, kind, d in given:
        if kind == "keyword":
            with pytest.raises(TypeError):
                function(*required, d)
    with pytest.raises(TypeError):
        function(*required, no_such_parameter=1)


def test_every_public_name_is_documented():
    assert varnok.__doc__
    for name in varnok.__all__:
        if name not in ("FALLBACK_KEY", "__version__"):
            assert inspect.getdoc(getattr(varnok, name)), name
