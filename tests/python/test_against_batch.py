"""vesk gives the pixels and the report vesk-batch gives, file by file, for every vicinity and
saturation mode."""

import json

import numpy as np
import pytest

import vesk
from conftest import IMAGE_FILES, batch_reason, noise, run

MODES = [
    pytest.param({}, [], id="linear"),
    pytest.param({"saturation": "symmetric", "percent": 2.5},
                 ["--saturation", "symmetric", "--percent", "2.5"], id="symmetric"),
    pytest.param({"saturation": "symmetric", "percent": 0},
                 ["--saturation", "symmetric", "--percent", "0"], id="symmetric-0"),
    pytest.param({"saturation": "asymmetric", "left": 1, "right": 7.25},
                 ["--saturation", "asymmetric", "--left", "1", "--right", "7.25"], id="asymmetric"),
    pytest.param({"saturation": "asymmetric", "left": 60, "right": 60},
                 ["--saturation", "asymmetric", "--left", "60", "--right", "60"], id="asymmetric-crossed"),
]


def batch_treated(batch, tmp_path, source, vicinity, options):
    """The result vesk-batch writes as a raw file, and its JSON report."""
    output = tmp_path / "out.raw"
    completed = run([batch, "treat", "--vicinity", str(vicinity), *options, "--report", "--json",
                     str(source), str(output)])
    assert completed.returncode == 0, completed.stderr
    report = json.loads(completed.stdout)
    report.pop("file", None)
    descriptor = (tmp_path / "out.txt").read_text().split()
    lines, columns = int(descriptor[0]), int(descriptor[1])
    pixels = np.fromfile(output, dtype=np.uint8).reshape(lines, columns)
    return pixels, report


@pytest.mark.parametrize("vicinity", [4, 8])
@pytest.mark.parametrize("kwargs,options", MODES)
@pytest.mark.parametrize("source", IMAGE_FILES, ids=lambda path: path.name)
def test_files_treat_as_vesk_batch_treats_them(batch, tmp_path, source, vicinity, kwargs, options):
    expected, expected_report = batch_treated(batch, tmp_path, source, vicinity, options)
    image = vesk.read(source)
    result, report = vesk.treat(image, vicinity=vicinity, report=True, **kwargs)
    np.testing.assert_array_equal(result, expected)
    assert list(report) == list(expected_report)
    assert dict(report) == expected_report
    assert all(type(value) is int for value in report.values())
    assert vesk.report(image, vicinity=vicinity, **kwargs) == expected_report


@pytest.mark.parametrize("shape", [(1, 1), (1, 40), (40, 1), (2, 3), (257, 129)], ids=str)
@pytest.mark.parametrize("kwargs,options", MODES)
def test_arrays_of_every_shape_treat_as_their_files(batch, tmp_path, shape, kwargs, options):
    image = noise(*shape, seed=shape[0] * 1000 + shape[1])
    source = tmp_path / "in.pgm"
    vesk.write(source, image)
    expected, expected_report = batch_treated(batch, tmp_path, source, 8, options)
    result, report = vesk.treat(image, report=True, **kwargs)
    np.testing.assert_array_equal(result, expected)
    assert dict(report) == expected_report


@pytest.mark.parametrize("source", IMAGE_FILES, ids=lambda path: path.name)
def test_statistics_are_those_of_vesk_batch(batch, tmp_path, source):
    image = vesk.read(source)
    tones = run([batch, "tones", str(source)])
    assert tones.returncode == 0, tones.stderr
    assert vesk.tone_count(image) == int(tones.stdout)
    histogram_file = tmp_path / "histogram.txt"
    completed = run([batch, "histogram", str(source), str(histogram_file)])
    assert completed.returncode == 0, completed.stderr
    counts = [int(line) for line in histogram_file.read_text().split()]
    histogram = vesk.histogram(image)
    assert histogram.dtype == np.int64 and histogram.shape == (256,)
    assert histogram.tolist() == counts


@pytest.mark.parametrize("extension", [".bmp", ".pgm", ".png", ".tif", ".raw"])
def test_written_files_are_those_vesk_batch_writes(batch, tmp_path, extension):
    image = vesk.read(IMAGE_FILES[0])
    ours = tmp_path / ("ours" + extension)
    theirs = tmp_path / ("theirs" + extension)
    vesk.write(ours, image)
    completed = run([batch, "convert", str(IMAGE_FILES[0]), str(theirs)])
    assert completed.returncode == 0, completed.stderr
    assert ours.read_bytes() == theirs.read_bytes()
    if extension == ".raw":
        assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "theirs.txt").read_bytes()
    np.testing.assert_array_equal(vesk.read(ours), image)


def test_the_version_is_the_program_s(batch):
    completed = run([batch, "--version"])
    assert completed.stdout.decode().split() == ["vesk-batch", vesk.__version__]
