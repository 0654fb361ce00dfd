"""Sphinx configuration of the morlix site: MyST Markdown pages, the reference
generated from the installed module, the furo theme, nothing fetched at build time."""
import os
import sys

import morlix

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "_ext"))

project = "morlix"
author = "the morlix developers"
copyright = "the morlix developers"
release = version = morlix.__version__

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "morlix_reference",
]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
root_doc = "index"
exclude_patterns = ["_build", "_generated", "_ext", "_static", "requirements.txt", "morlix.1"]

myst_enable_extensions = ["colon_fence", "deflist"]
# Headings get anchors down to level three, so pages can link to a section.
myst_heading_anchors = 3

# Every cross-reference must resolve; the names below are types of the stubs' that
# have no page here.
nitpicky = True
nitpick_ignore = [
    ("py:class", "ReadableBuffer"),
    ("py:class", "_Ascii"),
    ("py:class", "Buffer"),
]
autodoc_typehints = "signature"
add_module_names = True

html_theme = "furo"
html_title = f"morlix {release}"
html_static_path = ["_static"]
html_css_files = ["morlix.css"]
html_favicon = "_static/favicon.svg"
html_show_sourcelink = False
html_copy_source = False
html_last_updated_fmt = None
# No inventories from elsewhere, no fonts or scripts from a CDN: the theme carries its
# own assets and the search index is a local file.
intersphinx_mapping = {}
pygments_style = "sphinx"
