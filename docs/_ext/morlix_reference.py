"""The reference page, made from the installed module at build time.

The page `reference` holds a comment line, `.. every public name`, that this
extension replaces with one autodoc entry for each public name of the installed
module (`dir(morlix)` less the dunders), grouped by family, so that a name added to
the module is in the reference without anyone editing a list. Names that no family
pattern claims go under "Other names".

Signatures come from the docstrings' text signatures; where those cannot be read
(a default value the interpreter cannot represent) the entry's directive carries the
installed type stubs' instead. The stubs also mark the deprecated functions.
"""
import ast
import inspect
import os
import re
import sys
import types

import morlix

PLACEHOLDER = ".. every public name"

# (title, test) in order; the first that matches a name claims it.
FAMILIES = [
    ("Exceptions", lambda name, obj: isinstance(obj, type) and issubclass(obj, BaseException)),
    ("Streams", lambda name, obj: name in {"Encoder", "Decoder", "open"} or "stream" in name.lower()),
    ("Columns", lambda name, obj: "column" in name.lower()),
    ("Hexadecimal", lambda name, obj: "hex" in name),
    ("Base64", lambda name, obj: "base64" in name),
    ("Base32", lambda name, obj: "base32" in name),
    ("Base85 forms", lambda name, obj: "85" in name),
    ("uuencode", lambda name, obj: name.endswith("_uu")),
    ("Quoted-printable", lambda name, obj: name.endswith("_qp")),
    ("Checksums", lambda name, obj: name.startswith("crc")),
    ("BinHex 4", lambda name, obj: "hqx" in name),
    ("Classes", lambda name, obj: isinstance(obj, type)),
    ("Modules", lambda name, obj: isinstance(obj, types.ModuleType)),
]
OTHER = "Other names"


def public_names(module=morlix):
    return sorted(name for name in dir(module) if not (name.startswith("__") and name.endswith("__")))


def grouped(module=morlix):
    groups = {title: [] for title, _ in FAMILIES}
    groups[OTHER] = []
    for name in public_names(module):
        obj = getattr(module, name)
        title = next((title for title, test in FAMILIES if test(name, obj)), OTHER)
        groups[title].append((name, obj))
    return [(title, entries) for title, entries in groups.items() if entries]


def stub_signature(name, obj):
    """The stubs' signature of a callable whose own cannot be read, as autodoc takes
    it in a directive's argument; empty where the module's own is readable or the
    stubs have none."""
    if signature_has_text(obj):
        return ""
    if isinstance(obj, type):
        stub = stub_of(name + ".__init__") or stub_of(name + ".__new__")
        if stub is None:
            return ""
        # The parameters without self or cls.
        return re.sub(r"^\((self|cls),?\s*", "(", stub.signature)
    stub = stub_of(name)
    if stub is None:
        return ""
    return stub.signature + (f" -> {stub.returns}" if stub.returns else "")


def entry(name, obj):
    """The reStructuredText of one name's entry."""
    full = f"morlix.{name}"
    if isinstance(obj, type) and issubclass(obj, BaseException):
        return [f".. autoexception:: {full}", ""]
    if isinstance(obj, type):
        return [f".. autoclass:: {full}{stub_signature(name, obj)}", "   :members:", "   :undoc-members:", ""]
    if isinstance(obj, types.ModuleType):
        return [f".. automodule:: {obj.__name__}", "   :members:", "   :undoc-members:", ""]
    if callable(obj):
        return [f".. autofunction:: {full}{stub_signature(name, obj)}", ""]
    return [f".. py:data:: {full}", f"   :type: {type(obj).__name__}", "", f"   ``{obj!r}``", ""]


def summary(name, obj):
    """The first line of a name's docstring, for the table of every name; a first
    paragraph that is the signature is passed over."""
    doc = inspect.getdoc(obj) if callable(obj) or isinstance(obj, types.ModuleType) else None
    paragraphs = [p.strip() for p in (doc or "").strip().split("\n\n") if p.strip()]
    if paragraphs and paragraphs[0].startswith(name + "("):
        paragraphs = paragraphs[1:]
    first = paragraphs[0].split("\n")[0].strip() if paragraphs else ""
    return escape(first) or "\\"


def summary_table(groups):
    lines = ["Every name", "----------", "", ".. list-table::", "   :header-rows: 1", "   :widths: 30 70", "",
             "   * - name", "     - what it does"]
    for _title, entries in groups:
        for name, obj in entries:
            lines += [f"   * - :py:obj:`morlix.{name}`", f"     - {summary(name, obj)}"]
    return lines + [""]


def reference_text(module=morlix):
    lines = summary_table(grouped(module))
    for title, entries in grouped(module):
        lines += [title, "-" * len(title), ""]
        for name, obj in entries:
            lines += entry(name, obj)
    return "\n".join(lines)


# ---- the stubs

def stub_path():
    """The installed stubs (the package morlix-stubs), else the tree's."""
    for folder in sys.path:
        candidate = os.path.join(folder or ".", "morlix-stubs", "__init__.pyi")
        if os.path.isfile(candidate):
            return candidate
    tree = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                        "morlix-stubs", "__init__.pyi")
    return tree if os.path.isfile(tree) else None


class Stub:
    def __init__(self, node):
        arguments = node.args
        self.signature = f"({ast.unparse(arguments)})"
        self.returns = ast.unparse(node.returns) if node.returns else None
        self.deprecated = any(
            isinstance(d, ast.Call) and getattr(d.func, "id", getattr(d.func, "attr", "")) == "deprecated"
            for d in node.decorator_list)


def read_stubs(path):
    """{qualified name: Stub} of every function and method in the stub file."""
    found = {}
    if not path:
        return found
    with open(path, encoding="utf-8") as file:
        tree = ast.parse(file.read())

    def walk(body, prefix):
        for node in body:
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                # The last of several overloads wins; the first would do as well.
                found[prefix + node.name] = Stub(node)
            elif isinstance(node, ast.ClassDef):
                walk(node.body, prefix + node.name + ".")

    walk(tree.body, "")
    return found


STUBS = {}


def stub_of(name):
    name = name[len("morlix."):] if name.startswith("morlix.") else name
    return STUBS.get(name)


def signature_has_text(obj):
    try:
        inspect.signature(obj)
        return True
    except (TypeError, ValueError):
        return False


DOCTEST_START = re.compile(r"^\s*>>>")
LIST_MARKER = re.compile(r"^(\s*)([-+*]|\d+[.)]|#|\.\.|:)(\s|$)")
TITLE_LINE = re.compile(r"^([!-/:-@\[-`{-~])\1{3,}\s*$")


def escape(text):
    """Plain text as reStructuredText that shows it as it is: no markup character
    (emphasis, literals, substitutions, references) takes effect."""
    text = text.replace("\\", "\\\\")
    text = re.sub(r"([*`|])", r"\\\1", text)
    # A trailing underscore makes a reference (name_); one before a word does not.
    text = re.sub(r"_(?=\W|$)", r"\\_", text)
    if TITLE_LINE.match(text):
        text = "\\" + text
    return LIST_MARKER.sub(lambda m: m.group(1) + "\\" + m.group(2) + m.group(3), text, count=1)


def plain_to_rst(lines):
    """A docstring written as plain text, the interpreter's way, as reStructuredText:
    paragraphs stay paragraphs, lines indented under a paragraph (option and
    parameter lists laid out in columns) become literal blocks, and interactive
    examples doctest blocks."""
    blocks, block = [], []
    for line in lines + [""]:
        if line.strip():
            block.append(line.rstrip())
        elif block:
            blocks.append(block)
            block = []
    out = []
    for block in blocks:
        while block:
            if DOCTEST_START.match(block[0]):
                # An example runs to the end of its block.
                out += [line.strip() if DOCTEST_START.match(line) else line for line in block] + [""]
                break
            head = []
            while block and not block[0].startswith(" ") and not DOCTEST_START.match(block[0]):
                head.append(block.pop(0))
            rest = []
            while block and not DOCTEST_START.match(block[0]):
                rest.append(block.pop(0))
            if head:
                text = [escape(line) for line in head]
                if rest:
                    text[-1] += ":" if text[-1].endswith(":") else " ::"
                out += text + [""]
            elif rest:
                out += ["::", ""]
            if rest:
                indent = min(len(line) - len(line.lstrip()) for line in rest)
                out += ["    " + line[indent:] for line in rest] + [""]
    return out


def process_docstring(app, what, name, obj, options, lines):
    if name == "morlix" or name.startswith("morlix."):
        lines[:] = plain_to_rst(lines)
    stub = stub_of(name)
    if stub is not None and stub.deprecated:
        lines += ["", ".. deprecated:: 0.1.0",
                  "   Every call issues a :exc:`DeprecationWarning`.", ""]


def source_read(app, docname, source):
    if docname != "reference":
        return
    text = source[0]
    if PLACEHOLDER not in text:
        raise RuntimeError(f"the reference page lost its placeholder line {PLACEHOLDER!r}")
    source[0] = text.replace(PLACEHOLDER, reference_text())


def setup(app):
    STUBS.update(read_stubs(stub_path()))
    app.connect("source-read", source_read)
    app.connect("autodoc-process-docstring", process_docstring)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
