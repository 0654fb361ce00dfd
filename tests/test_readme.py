"""The README's examples hold for the installed module: its interactive sessions run
as they are written. (The table of every function, with an example each, is in the
documentation, and tests/test_docs.py holds it to the module.)"""
import doctest
import os
import re

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "README.md")
SESSION = re.compile(r"^```pycon\n(.*?)^```", re.M | re.S)


def readme():
    with open(README, encoding="utf-8") as file:
        return file.read()


def test_usage_session():
    sessions = SESSION.findall(readme())
    assert sessions, "the README has no pycon session"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for number, text in enumerate(sessions):
        test = doctest.DocTestParser().get_doctest(text, {}, f"README session {number}", README, 0)
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


def test_links_lead_to_files():
    # The README is read in a clone and on the package index: its links are to files
    # of the tree, and each must be there.
    root = os.path.dirname(README)
    for target in re.findall(r"\]\(([^)#]+)\)", readme()):
        if "://" not in target:
            assert os.path.exists(os.path.join(root, target)), target
