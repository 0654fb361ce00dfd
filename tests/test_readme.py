"""The README's examples hold for the installed module: every row of the function
table, and the interactive session under Usage."""
import ast
import doctest
import os
import re
import warnings

import pytest

import morlix

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "README.md")
ROW = re.compile(r"^\| `(\w+)\(.*\)` \| `(.+)` → `(.+?)`")
SESSION = re.compile(r"^```pycon\n(.*?)^```", re.M | re.S)


def readme():
    with open(README, encoding="utf-8") as file:
        return file.read()


def examples():
    return [ROW.match(line).groups() for line in readme().splitlines() if ROW.match(line)]


def test_every_function_has_an_example():
    names = [name for name, _, _ in examples()]
    assert sorted(names) == sorted(n for n in vars(morlix) if n[0] != "_" and n[0].islower())


@pytest.mark.parametrize("name, call, result", examples())
def test_example(name, call, result):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        assert eval(call, {"__builtins__": {}}, vars(morlix)) == ast.literal_eval(result)


def test_usage_session():
    sessions = SESSION.findall(readme())
    assert sessions, "the README has no pycon session"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for number, text in enumerate(sessions):
        test = doctest.DocTestParser().get_doctest(text, {}, f"README session {number}", README, 0)
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
