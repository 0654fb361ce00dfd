"""Every public name of the installed module has an entry in the built reference:
a target in the site's inventory and an anchor on the reference page."""
import os
import re
import zlib

import morlix


def inventory(html):
    """{name: (role, page)} of the Python objects in the site's objects.inv."""
    with open(os.path.join(html, "objects.inv"), "rb") as file:
        for _ in range(4):  # the header lines
            file.readline()
        text = zlib.decompress(file.read()).decode("utf-8")
    found = {}
    for line in text.splitlines():
        match = re.match(r"(\S+)\s+(py:\w+)\s+-?\d+\s+(\S+)", line)
        if match:
            found[match.group(1)] = (match.group(2), match.group(3).split("#")[0])
    return found


def public_names():
    return [name for name in dir(morlix) if not (name.startswith("__") and name.endswith("__"))]


def test_every_public_name_has_an_entry(html):
    targets = inventory(html)
    with open(os.path.join(html, "reference.html"), encoding="utf-8") as file:
        page = file.read()
    missing = [name for name in public_names()
               if targets.get(f"morlix.{name}", (None, None))[1] != "reference.html"
               or f'id="morlix.{name}"' not in page]
    assert not missing, f"no entry in the built reference for: {', '.join(missing)} (rebuild with tools/docs)"


def test_entries_say_something(html):
    # Each function's entry carries its signature and the first words of its docstring.
    with open(os.path.join(html, "reference.html"), encoding="utf-8") as file:
        page = file.read()
    for name in public_names():
        obj = getattr(morlix, name)
        if not callable(obj) or isinstance(obj, type):
            continue
        start = page.index(f'id="morlix.{name}"')
        entry = page[start:page.find("</dl>", start)]
        assert 'class="sig-param"' in entry or "<em" in entry, f"{name}: no parameters in its signature"
        paragraphs = [p for p in (obj.__doc__ or "").strip().split("\n\n") if p.strip()]
        if paragraphs and paragraphs[0].startswith(name + "("):
            paragraphs = paragraphs[1:]  # a signature written out, which the entry shows as one
        first = paragraphs[0].split()[:2] if paragraphs else []
        if first:
            words = re.sub(r"<[^>]+>", "", entry)
            assert " ".join(first) in " ".join(words.split()), f"{name}: its docstring is not in its entry"
