"""The README's example is the file python/examples/side_by_side.py, and it runs."""

import os
import re
import subprocess
import sys

import pytest

import vesk
from conftest import SAMPLES, SOURCE_ROOT

# The folder this vesk was imported from, for the example's own interpreter.
VESK_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(vesk.__file__)))
EXAMPLE = SOURCE_ROOT / "python" / "examples" / "side_by_side.py"


def test_the_readme_shows_the_example_as_it_stands():
    readme = (SOURCE_ROOT / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.DOTALL)
    assert EXAMPLE.read_text() in blocks


def test_the_example_prints_the_report_and_draws_both_images(tmp_path):
    pytest.importorskip("matplotlib")
    completed = subprocess.run(
        [sys.executable, str(EXAMPLE), str(SAMPLES / "gradient-rings.raw")],
        cwd=tmp_path, capture_output=True, text=True, timeout=120,
        env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=VESK_ROOT))
    assert completed.returncode == 0, completed.stderr
    image = vesk.read(SAMPLES / "gradient-rings.raw")
    _, report = vesk.treat(image, vicinity=8, saturation="symmetric", percent=2, report=True)
    assert completed.stdout.strip() == repr(report)
    picture = tmp_path / "side-by-side.png"
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert picture.stat().st_size > 10000
