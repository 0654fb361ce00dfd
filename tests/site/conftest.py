"""The tests of the built site, run by tools/docs once it has built the site into
$MORLIX_DOCS_HTML. Without that variable (the suite run by tools/test, the wheels'
runs) they are not collected: there is no site to test."""
import os

import pytest

if not os.environ.get("MORLIX_DOCS_HTML"):
    collect_ignore_glob = ["test_*.py"]


@pytest.fixture(scope="session")
def html():
    folder = os.environ["MORLIX_DOCS_HTML"]
    assert os.path.isfile(os.path.join(folder, "index.html")), f"no built site in {folder}"
    return folder
