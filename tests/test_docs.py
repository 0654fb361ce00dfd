"""The documentation's examples hold for the installed module: every ```pycon
session of every page under docs/ (the sessions of one page share their names, as a
reader follows them), every ```console session (but those that install the package)
run by bash with the installed program, the table of every function with an example each, the table
of error messages, and the examples in the docstrings."""
import ast
import builtins
import doctest
import errno
import glob
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sysconfig
import warnings

import pytest

import morlix

DOCS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "docs"))
SESSION = re.compile(r"^```pycon[^\n]*\n(.*?)^```", re.M | re.S)
IMPORT = re.compile(r"^\s*(?:>>>|\.\.\.)\s+(?:import|from)\s+([A-Za-z_][\w]*)", re.M)
FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


def pages():
    found = sorted(glob.glob(os.path.join(DOCS, "**", "*.md"), recursive=True))
    return [path for path in found if os.sep + "_" not in os.path.relpath(path, DOCS)]


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def missing_modules(text):
    """The modules a page's examples import that this environment lacks: such pages
    (columns with pyarrow, say) are skipped, not failed."""
    names = sorted(set(IMPORT.findall(text)) - {"morlix"})
    return [name for name in names if importlib.util.find_spec(name) is None]


def run_sessions(sessions, name, path):
    """Runs the sessions in one namespace; returns the doctest runner's failures as text."""
    report = io.StringIO()
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    globs = {"__name__": "__docs__"}
    for number, text in enumerate(sessions):
        test = doctest.DocTestParser().get_doctest(text, globs, f"{name} session {number + 1}", path, 0)
        runner.run(test, out=report.write, clear_globs=False)
        globs = test.globs  # the next session goes on with this one's names
    return runner.summarize(verbose=False).failed, report.getvalue()


def test_the_pages_have_sessions():
    # A typo in the pattern or the folder would make every test below pass on nothing.
    assert len([path for path in pages() if SESSION.findall(read(path))]) >= 10


@pytest.mark.parametrize("path", pages(), ids=lambda p: os.path.relpath(p, DOCS))
def test_page_examples(path, tmp_path, monkeypatch):
    text = read(path)
    sessions = SESSION.findall(text)
    if not sessions:
        pytest.skip("no examples on this page")
    lacking = missing_modules("".join(sessions))
    if lacking:
        pytest.skip(f"the examples need {', '.join(lacking)}")
    # Examples that write files write them in a folder of their own.
    monkeypatch.chdir(tmp_path)
    with warnings.catch_warnings():
        failed, report = run_sessions(sessions, os.path.relpath(path, DOCS), path)
    assert failed == 0, report


# ---- the command line's sessions

CONSOLE = re.compile(r"^```console[^\n]*\n(.*?)^```", re.M | re.S)


def console_commands(block):
    """[(command, expected output lines)] of a console session: each `$ ` line and
    the lines after it up to the next."""
    commands = []
    for line in block.splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        elif commands:
            commands[-1][1].append(line)
    return commands


def console_sessions():
    """(page, block) of every ```console block that runs here: all but those that
    install the package (pip), which a test cannot run."""
    found = []
    for path in pages():
        for block in CONSOLE.findall(read(path)):
            if not any(command.startswith("pip ") for command, _ in console_commands(block)):
                found.append((os.path.relpath(path, DOCS), block))
    return found


def test_the_command_line_page_has_sessions():
    assert any(page == "cli.md" for page, _ in console_sessions())


@pytest.mark.parametrize("page, block", console_sessions(), ids=lambda v: v if v.endswith(".md") else "")
def test_console_session(page, block, tmp_path):
    # The program the package installs with this interpreter's scripts.
    folder = sysconfig.get_path("scripts")
    program = shutil.which("morlix", path=folder)
    if program is None:
        pytest.skip(f"no morlix program in {folder}")
    try:
        subprocess.run([program, "--version"], capture_output=True, timeout=60)
    except OSError as error:
        # A program of an emulated processor that the kernel cannot start (no binfmt
        # entry): a shell cannot run the sessions' commands either.
        if error.errno != errno.ENOEXEC:
            raise
        pytest.skip(f"{program} cannot be started here: {error}")
    # The sessions use the shell's usual programs (cat) too, which a test
    # environment's PATH of a few programs may lack.
    path = os.pathsep.join([folder, os.environ.get("PATH", ""), "/usr/bin", "/bin"])
    env = dict(os.environ, PATH=path, LC_ALL="C")
    bash = shutil.which("bash", path=path) or "/bin/bash"
    for command, expected in console_commands(block):
        run = subprocess.run([bash, "-c", command], cwd=tmp_path, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=60)
        assert run.stdout.decode().splitlines() == expected, command


# ---- the table of every function

ROW = re.compile(r"^\| `(\w+)\(.*\)` \| `(.+)` → `(.+?)`")


def function_rows():
    return [ROW.match(line).groups() for line in read(os.path.join(DOCS, "formats.md")).splitlines()
            if ROW.match(line)]


def test_every_function_has_an_example():
    names = [name for name, _, _ in function_rows()]
    public = sorted(n for n in vars(morlix) if n[0] != "_" and n[0].islower() and callable(getattr(morlix, n)))
    missing = sorted(set(public) - set(names))
    assert not missing, f"add a row for each of {missing} to the table 'Every function at a glance' in docs/formats.md"
    assert len(names) == len(set(names))


@pytest.mark.parametrize("name, call, result", function_rows())
def test_function_row(name, call, result):
    assert call.startswith(name + "(")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        assert eval(call, {"__builtins__": {}}, vars(morlix)) == ast.literal_eval(result)


# ---- the table of error messages

ERROR_ROW = re.compile(r"^\| (`.+?`|\(empty\)) \| `(\w+)` \| .+ \| `(.+)` \|$")
NAMES = {"bytes": bytes, "memoryview": memoryview, "bytearray": bytearray}


def error_rows():
    rows = []
    for line in read(os.path.join(DOCS, "errors.md")).splitlines():
        match = ERROR_ROW.match(line)
        if match:
            message, exception, call = match.groups()
            rows.append((message, exception, call.replace("``", "`")))
    return rows


def message_pattern(cell):
    """The regular expression of a message cell: its messages in backticks, each `…`
    standing for anything; (empty) for the empty message."""
    if cell == "(empty)":
        return r"\A\Z"
    texts = re.findall(r"`([^`]+)`", cell)
    return r"\A(?:" + "|".join(".+?".join(map(re.escape, t.split("…"))) for t in texts) + r")\Z"


def test_the_error_table_is_read():
    assert len(error_rows()) >= 40


@pytest.mark.parametrize("message, exception, call", error_rows(), ids=lambda v: v if len(v) < 40 else v[:40])
def test_error_row(message, exception, call):
    expected = getattr(morlix, exception, None) or getattr(builtins, exception)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with pytest.raises(expected) as raised:
            eval(call, {"__builtins__": NAMES}, vars(morlix))
    assert type(raised.value) is expected
    assert re.match(message_pattern(message), str(raised.value)), (call, str(raised.value))


# ---- the docstrings

def docstring_tests():
    finder = doctest.DocTestFinder(exclude_empty=True)
    return [test for test in finder.find(morlix, "morlix", globs={"morlix": morlix}) if test.examples]


@pytest.mark.parametrize("test", docstring_tests(), ids=lambda t: t.name)
def test_docstring_examples(test):
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    with warnings.catch_warnings():
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
