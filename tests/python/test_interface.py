"""What an editor and help() see: every public name documented, and the type stub naming the
same functions with the same parameters as the module."""

import ast
import inspect
import pathlib

import vesk
from conftest import SOURCE_ROOT

STUB = SOURCE_ROOT / "python" / "vesk" / "__init__.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    functions = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            arguments = node.args
            names = [a.arg for a in arguments.posonlyargs + arguments.args]
            names += [a.arg for a in arguments.kwonlyargs]
            functions.setdefault(node.name, set()).add(tuple(names))
    return functions, {node.name for node in tree.body if isinstance(node, ast.ClassDef)}


def test_every_public_name_has_its_documentation():
    for name in vesk.__all__:
        thing = getattr(vesk, name)
        assert thing.__doc__ and len(thing.__doc__.strip()) > 40, name
    for name in ("treat", "report", "read", "write"):
        doc = getattr(vesk, name).__doc__
        assert "Raises" in doc and ("Returns" in doc or name == "write"), name


def test_the_stub_names_the_module_s_functions_and_their_parameters():
    functions, classes = stub_functions()
    public = set(vesk.__all__)
    assert set(functions) | classes == public
    for name, signatures in functions.items():
        parameters = tuple(inspect.signature(getattr(vesk, name)).parameters)
        assert signatures == {parameters}, name


def test_the_stub_is_shipped_beside_the_module():
    package = pathlib.Path(vesk.__file__).parent
    assert (package / "__init__.pyi").read_text() == STUB.read_text()
    assert (package / "py.typed").exists()


def stub_literal(name):
    """The values of the stub's Literal type alias `name`."""
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.Assign) and node.targets[0].id == name:
            values = node.value.slice
            elements = values.elts if isinstance(values, ast.Tuple) else [values]
            return tuple(element.value for element in elements)
    raise AssertionError(f"no {name} in the stub")


def test_the_keywords_and_the_stub_offer_the_treatment_the_core_describes():
    from vesk import _vesk

    assert stub_literal("_Saturation") == _vesk.SATURATIONS
    assert stub_literal("_Vicinity") == _vesk.VICINITIES
    for function in (vesk.treat, vesk.report):
        keywords = inspect.signature(function).parameters
        for percentage in _vesk.PERCENTAGES:
            assert keywords[percentage].default is None, (function.__name__, percentage)
