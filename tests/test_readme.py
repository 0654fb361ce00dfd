"""The examples of the README's function table hold for the installed module."""
import ast
import os
import re
import warnings

import pytest

import morlix

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "README.md")
ROW = re.compile(r"^\| `(\w+)\(.*\)` \| `(.+)` → `(.+?)`")


def examples():
    with open(README, encoding="utf-8") as readme:
        return [ROW.match(line).groups() for line in readme if ROW.match(line)]


def test_every_function_has_an_example():
    names = [name for name, _, _ in examples()]
    assert sorted(names) == sorted(n for n in vars(morlix) if n[0] != "_" and n[0].islower())


@pytest.mark.parametrize("name, call, result", examples())
def test_example(name, call, result):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        assert eval(call, {"__builtins__": {}}, vars(morlix)) == ast.literal_eval(result)
