"""The stub varnok.pyi and the module agree: the same names, the parameters
each function's docstring gives (and the module takes), and the docstrings,
which are the module's own: the stub in the source tree carries none, and the
one built beside the module carries the module's."""

import ast
import builtins
import inspect
import pathlib

import pytest

import varnok

SOURCE_STUB = pathlib.Path(__file__).resolve().parents[2] / "python" / "varnok.pyi"
BUILT_STUB = pathlib.Path(varnok.__file__).with_name("varnok.pyi")
FUNCTIONS = ("encode", "decode", "encode_many", "decode_many", "rekey", "rekey_many", "check",
             "check_many")


def test_docstrings_and_stub():
    names = FUNCTIONS
    for name in names:
        assert getattr(varnok, name).__doc__.startswith(name + "(")
    stub = pathlib.Path(varnok.__file__).with_name("varnok.pyi")
    assert stub.is_file()
    source = stub.read_text()
    for name in names:
        assert f"def {name}(" in source
    for name in ("class ConvertError(ValueError)", "class NotCanonicalError(ValueError)",
                 "FALLBACK_KEY", "__version__"):
        assert name in source


def parsed(path):
    return ast.parse(path.read_text())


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


@pytest.mark.parametrize("stub", [SOURCE_STUB, BUILT_STUB], ids=["source", "built"])
def test_the_stub_names_what_the_module_holds(stub):
    names = {n for n in defined(parsed(stub)) if not n.startswith("_") or n == "__version__"}
    assert names == {n for n in dir(varnok) if not n.startswith("_")} | {"__version__"}
    for name, nodes in defined(parsed(stub)).items():
        node = nodes[0]
        if isinstance(node, ast.ClassDef):
            cls = getattr(varnok, name)
            assert all(issubclass(cls, getattr(builtins, b.id)) for b in node.bases), name
            for item in node.body:
                if isinstance(item, ast.AnnAssign):
                    assert hasattr(cls, item.target.id), (name, item.target.id)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.annotation, ast.Name):
            assert isinstance(getattr(varnok, name), getattr(builtins, node.annotation.id)), name


MISSING = object()


def parameters(function):
    """(name, kind, default) of each parameter of an ast function."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [MISSING] * (len(positional) - len(args.defaults)) + args.defaults
    found = [(a.arg, "positional", d) for a, d in zip(positional, defaults)]
    found += [(a.arg, "keyword", MISSING if d is None else d)
              for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return [(n, k, d if d is MISSING else ast.literal_eval(d)) for n, k, d in found]


def type_names(annotation):
    """The types a return annotation names, without their parameters:
    "list[Optional[str]]" is {"list"}, "bytes | str" is {"bytes", "str"}."""
    if isinstance(annotation, ast.BinOp):
        return type_names(annotation.left) | type_names(annotation.right)
    if isinstance(annotation, ast.Subscript):
        if isinstance(annotation.value, ast.Name) and annotation.value.id in ("Union", "Optional"):
            inner = annotation.slice
            items = inner.elts if isinstance(inner, ast.Tuple) else [inner]
            return set().union(*(type_names(i) for i in items))
        return type_names(annotation.value)
    if isinstance(annotation, ast.Constant) and annotation.value is None:
        return {"None"}
    return {annotation.id}


def documented_signature(name):
    """The signature the function's docstring opens with, as an ast function."""
    first = getattr(varnok, name).__doc__.split("\n", 1)[0]
    return ast.parse(f"def {first}: ...").body[0]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_stub_takes_what_the_docstring_says(name):
    documented = documented_signature(name)
    overloads = defined(parsed(SOURCE_STUB))[name]
    expected = parameters(documented)
    for overload in overloads:
        given = parameters(overload)
        assert [(n, k) for n, k, _ in given] == [(n, k) for n, k, _ in expected]
        for (_, _, default), (_, _, stated) in zip(given, expected):
            # An overload may leave out a default, to say which calls it is for.
            assert default is MISSING or default == stated
    for i, (_, _, stated) in enumerate(expected):
        assert any(parameters(o)[i][2] == stated for o in overloads) or stated is MISSING
    returned = set().union(*(type_names(o.returns) for o in overloads))
    assert returned == type_names(documented.returns)


SAMPLES = {"text": b"t", "texts": [b"t"], "key": b"", "cipher": "00100317",
           "ciphers": ["00100317"], "old_key": b"", "new_key": b"k"}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_module_takes_what_the_docstring_says(name):
    function = getattr(varnok, name)
    given = parameters(documented_signature(name))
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


def test_the_docstrings_are_the_modules_own():
    source = parsed(SOURCE_STUB)
    assert not [n for n in ast.walk(source)
                if isinstance(n, (ast.Module, ast.ClassDef, ast.FunctionDef))
                and ast.get_docstring(n) is not None], "the source stub carries docstrings"
    built = parsed(BUILT_STUB)
    assert ast.get_docstring(built) == inspect.cleandoc(varnok.__doc__)
    documented = set()
    for name, nodes in defined(built).items():
        if not isinstance(nodes[0], (ast.FunctionDef, ast.ClassDef)):
            continue
        documented.add(name)
        assert ast.get_docstring(nodes[0]) == inspect.cleandoc(getattr(varnok, name).__doc__), name
        assert all(ast.get_docstring(n) is None for n in nodes[1:]), name
    assert documented == set(FUNCTIONS) | {"ConvertError", "NotCanonicalError"}
    # The built stub is the source's, docstrings aside.
    for tree in (source, built):
        for node in ast.walk(tree):
            if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef)) and \
                    ast.get_docstring(node) is not None:
                node.body = node.body[1:] or [ast.Expr(ast.Constant(...))]
    assert ast.dump(built) == ast.dump(source)
