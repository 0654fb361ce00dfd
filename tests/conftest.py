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
