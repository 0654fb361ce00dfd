import importlib.util
import os
import sys

import pytest

# The suite tests the installed module, never a build tree next to it.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != os.path.dirname(_here)]

import morlix  # noqa: E402


@pytest.fixture(scope="session")
def m():
    return morlix


def load_morlix(**env):
    """A new module object made from the installed library, executed with the
    environment variables in `env` set (MORLIX_FORCE_SCALAR unset unless given)."""
    names = set(env) | {"MORLIX_FORCE_SCALAR"}
    saved = {name: os.environ.get(name) for name in names}
    try:
        os.environ.pop("MORLIX_FORCE_SCALAR", None)
        os.environ.update(env)
        spec = importlib.util.spec_from_file_location("morlix", morlix.__file__)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
    return module


@pytest.fixture(scope="session")
def scalar():
    """The module running on the scalar reference cores."""
    return load_morlix(MORLIX_FORCE_SCALAR="1")
