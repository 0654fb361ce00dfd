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
from support import REFERENCE  # noqa: E402


def pytest_configure(config):
    # Declared here too, so that the mark is known where pytest-xdist is not installed.
    config.addinivalue_line("markers", "xdist_group(name): tests that pytest-xdist keeps on one process")


@pytest.fixture(scope="session")
def m():
    return morlix


@pytest.fixture(scope="session")
def reference():
    """The module running on the reference cores."""
    return REFERENCE


def pytest_assertrepr_compare(op, left, right):
    # pytest's own explanation of two unequal byte strings is a difflib run over
    # their reprs, which on megabytes of output takes many minutes: large ones are
    # explained by their lengths and the first offset where they differ.
    kinds = (bytes, bytearray, memoryview)
    if op != "==" or not isinstance(left, kinds) or not isinstance(right, kinds):
        return None
    if max(len(left), len(right)) <= 4096:
        return None
    left, right = bytes(left), bytes(right)
    common = min(len(left), len(right))
    at = next((k for k in range(0, common, 4096) if left[k:k + 4096] != right[k:k + 4096]), None)
    if at is None:
        at = common
    else:
        at = next(k for k in range(at, min(at + 4096, common)) if left[k] != right[k])
    return [
        f"byte strings of {len(left)} and {len(right)} bytes differ from offset {at}:",
        f"  left  {left[at:at + 32]!r}",
        f"  right {right[at:at + 32]!r}",
    ]
