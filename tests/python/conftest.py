"""What the tests of the module vesk share: the vesk-batch they compare it with, the fixture files
and a way to run a program with a deadline."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = SOURCE_ROOT / "tests" / "fixtures"
SAMPLES = SOURCE_ROOT / "samples"

# Files of every format vesk-batch reads, sizes odd and even, one line and one column included
# through the generated arrays below.
IMAGE_FILES = [
    SAMPLES / "shapes.bmp",
    SAMPLES / "gradient-rings.raw",
    FIXTURES / "bmp" / "im-bmp3-rle-39x9.bmp",
    FIXTURES / "pgm" / "hand-p2-max100-comments-37x23.pgm",
    FIXTURES / "png" / "grey-8bit-interlaced.png",
    FIXTURES / "png" / "rgb-grey.png",
]
IMAGE_FILES += sorted((FIXTURES / "tiff").glob("*.tif"))[:2]


@pytest.fixture(scope="session")
def batch():
    """The vesk-batch of the same build."""
    path = os.environ.get("VESK_BATCH")
    if not path:
        pytest.skip("VESK_BATCH is not set (CTest sets it)")
    return path


def run(command, timeout=120, **kwargs):
    """Runs a program to its end, within a deadline."""
    return subprocess.run(command, capture_output=True, timeout=timeout, **kwargs)


def run_other_program(command, timeout=120, **kwargs):
    """Runs a program VESK did not build (ImageMagick's convert) to its end, within a deadline,
    without the sanitizer runtime the tests may be run with preloaded: a program not built with
    that sanitizer crashes under it."""
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    return run(command, timeout=timeout, env=environment, **kwargs)


def batch_reason(completed):
    """The reason of vesk-batch's one error line, without the program's name."""
    line = completed.stderr.decode("utf-8", "surrogateescape").splitlines()[0]
    assert line.startswith("vesk-batch: "), line
    return line[len("vesk-batch: "):]


def noise(lines, columns, seed=1):
    return np.random.default_rng(seed).integers(0, 256, size=(lines, columns), dtype=np.uint8)
