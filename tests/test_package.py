"""What the installed distribution tells its users: version, licence, docstrings."""
import importlib.metadata

import pytest

import morlix


def test_version_is_the_distributions():
    # One source for both: the module's attribute and the installed metadata agree.
    assert isinstance(morlix.__version__, str)
    assert morlix.__version__ == importlib.metadata.version("morlix")


def test_licence_travels_with_the_distribution():
    distribution = importlib.metadata.distribution("morlix")
    assert distribution.metadata["License-Expression"] == "MIT"
    licence = [f for f in distribution.files if f.name == "LICENSE"]
    assert licence, "no LICENSE file installed"
    assert "MIT License" in licence[0].read_text()


@pytest.mark.parametrize("cls", [morlix.Error, morlix.Incomplete])
def test_exception_classes_have_docstrings(cls):
    assert cls.__doc__ and cls.__doc__.strip()
    assert cls.__doc__ != cls.__base__.__doc__
