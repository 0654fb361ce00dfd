import gc
import inspect
import shutil
import subprocess

import pytest

import morlix
from support import COLUMN_FUNCTIONS, FUNCTIONS, fresh_module


def test_module_docstring_and_namespace():
    assert morlix.__doc__ == "Conversion between binary data and ASCII"
    public = [name for name in vars(morlix) if not name.startswith("__")]
    functions = [name for name in public if inspect.isbuiltin(getattr(morlix, name))]
    assert functions == FUNCTIONS + COLUMN_FUNCTIONS
    assert sorted(set(public) - set(functions)) == [
        "Column", "Decoder", "Encoder", "Error", "Incomplete", "StreamFile", "open"]


def test_exception_classes():
    assert issubclass(morlix.Error, ValueError)
    assert issubclass(morlix.Incomplete, Exception)
    assert not issubclass(morlix.Incomplete, ValueError)
    for cls, name in [(morlix.Error, "Error"), (morlix.Incomplete, "Incomplete")]:
        assert (cls.__module__, cls.__name__, cls.__qualname__) == ("morlix", name, name)


def test_each_module_object_has_its_own_classes():
    other = fresh_module()
    assert other.Error is not morlix.Error
    assert other.Incomplete is not morlix.Incomplete
    with pytest.raises(other.Error) as caught:
        other.a2b_hex(b"0")
    assert not isinstance(caught.value, morlix.Error)
    with pytest.raises(morlix.Error):
        morlix.a2b_hex(b"0")


def test_module_object_survives_collection():
    other = fresh_module()
    error_class = other.Error
    del other
    gc.collect()
    # The class outlives the module that made it; a fresh module works as before.
    assert issubclass(error_class, ValueError)
    assert fresh_module().a2b_hex(b"41") == b"A"


def test_docstrings_begin_with_signature_line():
    for name in FUNCTIONS + COLUMN_FUNCTIONS:
        function = getattr(morlix, name)
        assert function.__text_signature__ is not None, name
        assert function.__text_signature__.startswith("($module")
        if "<unrepresentable>" not in function.__text_signature__:
            inspect.signature(function)


@pytest.mark.parametrize(
    "name, parameters",
    [
        ("a2b_hex", ["hexstr"]),
        ("unhexlify", ["hexstr"]),
        ("a2b_base64", ["data"]),
        ("b2a_base64", ["data", "newline"]),
        ("b2a_uu", ["data", "backtick"]),
        ("crc32", ["data", "crc"]),
        ("crc_hqx", ["data", "crc"]),
        ("a2b_qp", ["data", "header"]),
        ("b2a_qp", ["data", "quotetabs", "istext", "header"]),
        ("b2a_base64url", ["data", "padding"]),
        ("a2b_base64url", ["data"]),
        ("a2b_base64_strict", ["data"]),
    ],
)
def test_signatures(name, parameters):
    assert list(inspect.signature(getattr(morlix, name)).parameters) == parameters


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not installed")
def test_only_the_entry_point_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", morlix.__file__],
        check=True, capture_output=True, text=True,
    ).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit_morlix"]
