import importlib.util
import os
import sys

import pytest
from hypothesis import settings

# Under user-mode emulation (tools/cross-test) a call runs tens of times slower:
# no deadline, and fewer examples for the property tests that do not set their own.
if os.environ.get("MORLIX_EMULATED"):
    settings.register_profile("emulated", deadline=None, max_examples=30)
    settings.load_profile("emulated")

# The suite tests the installed module, never a build tree next to it.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != os.path.dirname(_here)]

import morlix  # noqa: E402

DISPATCH_VARIABLES = ("MORLIX_FORCE_SCALAR", "MORLIX_MAX_ISA")


def load_morlix(**env):
    """A new module object made from the installed library, executed with the
    dispatch variables set to `env` (the others unset)."""
    saved = {name: os.environ.get(name) for name in DISPATCH_VARIABLES}
    try:
        for name in DISPATCH_VARIABLES:
            if name in env:
                os.environ[name] = env[name]
            else:
                os.environ.pop(name, None)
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


def _levels():
    """One module object per instruction-set level this processor runs, the scalar
    reference first; a level the processor lacks falls back and is left out."""
    modules = {"scalar": load_morlix(MORLIX_FORCE_SCALAR="1")}
    for name in ["ssse3", "avx2", "avx512vbmi", "neon", "neon_pmull", "neon_sha3"]:
        module = load_morlix(MORLIX_MAX_ISA=name)
        if module.__dispatch__["isa"] == name:
            modules[name] = module
    return modules


LEVELS = _levels()
SIMD_LEVELS = [name for name in LEVELS if name != "scalar"]


@pytest.fixture(scope="session")
def m():
    return morlix


@pytest.fixture(scope="session")
def scalar():
    """The module running on the scalar reference cores."""
    return LEVELS["scalar"]
