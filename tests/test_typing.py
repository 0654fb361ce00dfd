"""The installed stubs as type checkers see them: mypy and pyright find them, accept
correct use, report each planted mistake, and stubtest finds them true to the module.

The checkers are development tools: tools/test installs them into each environment,
and these tests are skipped where they are missing."""
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys

import pytest

import morlix

INPUTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "checker_inputs")
GOOD = "good_use.py"
MISTAKES = "mistakes.py"


def need(module):
    if importlib.util.find_spec(module) is None:
        pytest.skip(f"{module} is not installed in this environment (tools/test installs it)")


def marked_lines(name):
    with open(os.path.join(INPUTS, name), encoding="utf-8") as file:
        return {number for number, line in enumerate(file, 1) if "# mistake" in line}


@pytest.fixture
def workdir(tmp_path):
    """The inputs copied to a fresh folder, so that nothing beside them (a build tree,
    a stub in the repository) can stand in for the installed package."""
    for name in (GOOD, MISTAKES):
        shutil.copy(os.path.join(INPUTS, name), tmp_path)
    return tmp_path


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=600)


def mypy(workdir, name):
    need("mypy")
    result = run([sys.executable, "-m", "mypy", "--strict", "--enable-error-code", "deprecated",
                  "--no-error-summary", "--show-error-codes", "--cache-dir", str(workdir / ".mypy"),
                  name], workdir)
    errors = [line for line in result.stdout.splitlines() if ": error: " in line]
    return result, errors


def pyright(workdir, name):
    need("pyright")
    # The PyPI package runs its bundled checker on node; without node it would try to
    # download one.
    if shutil.which("node") is None:
        pytest.skip("pyright needs node on PATH")
    result = run([sys.executable, "-m", "pyright", "--outputjson", "--pythonpath", sys.executable,
                  name], workdir)
    try:
        report = json.loads(result.stdout)
    except ValueError:
        pytest.fail(f"pyright gave no report:\n{result.stdout}\n{result.stderr}")
    errors = [d for d in report["generalDiagnostics"] if d["severity"] == "error"]
    return result, errors


def test_correct_use_runs():
    # The stubs promise nothing the module refuses: the accepted script really runs.
    result = run([sys.executable, os.path.join(INPUTS, GOOD)], INPUTS)
    assert result.returncode == 0, result.stderr


def test_mypy_strict_accepts_correct_use(workdir):
    result, errors = mypy(workdir, GOOD)
    assert result.returncode == 0 and not errors, result.stdout + result.stderr


def test_mypy_reports_each_mistake(workdir):
    result, errors = mypy(workdir, MISTAKES)
    assert "Cannot find implementation or library stub" not in result.stdout
    found = {int(re.match(r"[^:]+:(\d+):", line).group(1)) for line in errors}
    assert found == marked_lines(MISTAKES), result.stdout


def listing(errors):
    return "\n".join(f'{os.path.basename(d["file"])}:{d["range"]["start"]["line"] + 1}: '
                     f'{d["message"]}' for d in errors)


def test_pyright_accepts_correct_use(workdir):
    result, errors = pyright(workdir, GOOD)
    assert not errors and result.returncode == 0, listing(errors) or result.stderr


def test_pyright_reports_each_mistake(workdir):
    result, errors = pyright(workdir, MISTAKES)
    found = {d["range"]["start"]["line"] + 1 for d in errors}
    assert found == marked_lines(MISTAKES), listing(errors)
    assert all(d["file"].endswith(MISTAKES) for d in errors)


def test_stubtest_finds_the_stubs_true(tmp_path):
    need("mypy")
    result = run([sys.executable, "-m", "mypy.stubtest", "--mypy-config-file", os.devnull, "morlix"],
                 tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "MISSING" not in result.stdout

