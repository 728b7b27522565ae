"""The demonstration python/examples/faint_rings.py as numbers: the 16-bit road gives back the
planted rings, the 8-bit road (the image cut with ImageMagick's -depth 8 first) nothing of them;
and its cut is ImageMagick's own."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vesk
from conftest import SOURCE_ROOT, run, run_other_program

EXAMPLE = SOURCE_ROOT / "python" / "examples" / "faint_rings.py"
VESK_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(vesk.__file__)))
SIZE = 256


def load_example():
    spec = importlib.util.spec_from_file_location("faint_rings", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


rings = load_example()


def write_pgm(path, image):
    header = f"P5\n{image.shape[1]} {image.shape[0]}\n65535\n".encode()
    path.write_bytes(header + image.astype(">u2").tobytes())


def test_the_16_bit_road_shows_the_rings_and_the_8_bit_road_nothing():
    image, pattern, eight_bit, sixteen_bit = rings.both_roads(SIZE)
    assert image.dtype == np.uint16
    # Measured 0.93 at 256 x 256 (0.98 at 1024 x 1024).
    assert rings.correlation(sixteen_bit, pattern) > 0.8
    # The rings are less than one step of 257: the cut leaves one tone, and its result is flat.
    assert vesk.tone_count(rings.cut_to_8_bits(image)) == 1
    assert abs(rings.correlation(eight_bit, pattern)) < 0.1


def test_the_correlation_of_a_flat_result_is_0_and_of_the_pattern_1():
    pattern = rings.planted_rings(64)
    assert rings.correlation(np.full((64, 64), 85, dtype=np.uint8), pattern) == 0.0
    assert rings.correlation(pattern * 255, pattern) == pytest.approx(1.0)
    assert rings.correlation(255 - pattern * 255, pattern) == pytest.approx(-1.0)


@pytest.fixture
def imagemagick():
    convert = shutil.which("convert")
    if convert is None:
        pytest.skip("ImageMagick's convert is not installed (build.sh installs it)")
    return convert


def test_the_cut_is_imagemagick_s_depth_8_on_every_16_bit_value(imagemagick, tmp_path):
    every = np.arange(65536, dtype=np.uint16).reshape(256, 256)
    source = tmp_path / "every.pgm"
    write_pgm(source, every)
    cut = tmp_path / "every-8.pgm"
    completed = run_other_program([imagemagick, str(source), "-depth", "8", str(cut)])
    assert completed.returncode == 0, completed.stderr
    np.testing.assert_array_equal(vesk.read(cut), rings.cut_to_8_bits(every))


def test_the_8_bit_road_through_imagemagick_shows_nothing(imagemagick, tmp_path):
    image, pattern, eight_bit, _ = rings.both_roads(SIZE)
    source = tmp_path / "rings.pgm"
    write_pgm(source, image)
    cut = tmp_path / "rings-8.png"
    completed = run_other_program([imagemagick, str(source), "-depth", "8", str(cut)])
    assert completed.returncode == 0, completed.stderr
    treated = vesk.treat(vesk.read(cut), **rings.SETTINGS)
    np.testing.assert_array_equal(treated, eight_bit)
    assert abs(rings.correlation(treated, pattern)) < 0.1


def test_the_script_writes_both_pictures_and_prints_the_correlations(tmp_path):
    completed = subprocess.run(
        [sys.executable, str(EXAMPLE), "--size", str(SIZE), "--crop", "128", "--out", str(tmp_path)],
        capture_output=True, text=True, timeout=120,
        env=dict(os.environ, PYTHONPATH=VESK_ROOT))
    assert completed.returncode == 0, completed.stderr
    found = dict(re.findall(r"^(8bit|16bit) road: correlation with the rings (-?[0-9.]+)",
                            completed.stdout, re.MULTILINE))
    assert float(found["16bit"]) > 0.8 and abs(float(found["8bit"])) < 0.1
    for name in ("8bit", "16bit"):
        picture = vesk.read(tmp_path / f"faint-rings-{name}.png")
        assert picture.dtype == np.uint8 and picture.shape == (128, 128)


def test_the_readme_shows_the_pictures_the_script_makes():
    readme = (SOURCE_ROOT / "README.md").read_text()
    for name in ("8bit", "16bit"):
        assert f"(docs/faint-rings-{name}.png)" in readme
        assert (SOURCE_ROOT / "docs" / f"faint-rings-{name}.png").is_file()
    assert "python/examples/faint_rings.py --out docs" in readme
