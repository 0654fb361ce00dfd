"""tools/demo.py runs against the installed module and names every public function."""
import os
import subprocess
import sys

import morlix

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools", "demo.py")


def test_demo_shows_every_function():
    run = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", DEMO, "morlix     = é"],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    named = {line.split()[0] for line in run.stdout.splitlines() if line.strip() and not line.startswith("--")}
    public = {name for name in dir(morlix) if not name.startswith("_") and callable(getattr(morlix, name))
              and not (isinstance(getattr(morlix, name), type) and issubclass(getattr(morlix, name), BaseException))}
    assert public <= named, sorted(public - named)
