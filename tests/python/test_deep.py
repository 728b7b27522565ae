"""16-bit images from Python: uint16 arrays treated on their own wider sums (an 8-bit image times
257 gives the 8-bit result), read where they lie or copied only when they must be, counted over
65536 tones, and 16-bit files read, treated and counted as vesk-batch reads, treats and counts
them."""

import json
import tracemalloc

import numpy as np
import pytest

import vesk
from conftest import FIXTURES, batch_reason, noise, run

# The keys by which vesk-batch says what a 16-bit file's samples are: an array does not say it.
SAMPLE_KEYS = ("depth", "sample_maximum", "signed_by_order")

SETTINGS = [
    pytest.param(dict(vicinity=4), ["--vicinity", "4"], id="4-linear"),
    pytest.param(dict(vicinity=8), ["--vicinity", "8"], id="8-linear"),
    pytest.param(dict(vicinity=8, saturation="symmetric", percent=3),
                 ["--vicinity", "8", "--saturation", "symmetric", "--percent", "3"], id="8-symmetric"),
    pytest.param(dict(vicinity=4, saturation="asymmetric", left=0.5, right=9),
                 ["--vicinity", "4", "--saturation", "asymmetric", "--left", "0.5", "--right", "9"],
                 id="4-asymmetric"),
]


def deep_noise(lines, columns, seed=1, low=0, high=65536):
    return np.random.default_rng(seed).integers(low, high, size=(lines, columns), dtype=np.uint16)


def faint(lines, columns, seed=2):
    """A pattern a few dozen counts high on a background of 30000 with noise: every 8-bit copy
    of it is nearly flat."""
    rows, cols = np.mgrid[0:lines, 0:columns]
    pattern = 20 * np.sin(rows * 0.4) * np.cos(cols * 0.3)
    jitter = np.random.default_rng(seed).integers(-4, 5, size=(lines, columns))
    return (30000 + pattern + jitter).astype(np.uint16)


FRAME = deep_noise(301, 203, seed=7)

SLICES = {
    "every other line": (slice(None, None, 2), slice(None)),
    "columns cut": (slice(None), slice(10, -10)),
    "steps both ways": (slice(1, None, 3), slice(None, None, 2)),
    "mirrored": (slice(None, None, -1), slice(None, None, -1)),
    "one line": (slice(5, 6), slice(None)),
    "one column": (slice(None), slice(7, 8)),
}


# ---- the treatment ---------------------------------------------------------------------------


@pytest.mark.parametrize("vicinity", [4, 8])
@pytest.mark.parametrize("shape", [(1, 1), (1, 40), (40, 1), (3, 2), (257, 129)], ids=str)
def test_an_image_times_257_treats_as_the_8_bit_image(shape, vicinity):
    image = noise(*shape, seed=shape[0] * 1000 + shape[1])
    deep = image.astype(np.uint16) * 257
    expected, expected_report = vesk.treat(image, vicinity=vicinity, report=True)
    result, report = vesk.treat(deep, vicinity=vicinity, report=True)
    assert result.dtype == np.uint8 and result.shape == image.shape
    np.testing.assert_array_equal(result, expected)
    # The sums and their extremes are simply 257 times as large; nothing else moves.
    assert list(report) == list(expected_report)
    widened = dict(expected_report, smallest=257 * expected_report["smallest"],
                   largest=257 * expected_report["largest"])
    assert dict(report) == widened
    assert vesk.report(deep, vicinity=vicinity) == widened


def test_a_faint_image_is_stretched_over_the_whole_scale():
    # The picture its 8-bit copy (round(v / 257)) turns into one or two tones.
    image = faint(64, 48)
    result, report = vesk.treat(image, report=True)
    assert (result.min(), result.max()) == (0, 255)
    assert report.largest - report.smallest < 9 * 100
    assert vesk.tone_count(np.round(image / 257).astype(np.uint8)) <= 2
    assert vesk.tone_count(result) > 100


@pytest.mark.parametrize("settings", [param.values[0] for param in SETTINGS],
                         ids=[param.id for param in SETTINGS])
@pytest.mark.parametrize("where", SLICES.values(), ids=SLICES.keys())
def test_a_slice_is_treated_as_its_copy(where, settings):
    view = FRAME[where]
    copy = np.ascontiguousarray(view)
    expected, expected_report = vesk.treat(copy, report=True, **settings)
    result, report = vesk.treat(view, report=True, **settings)
    np.testing.assert_array_equal(result, expected)
    assert report == expected_report
    assert vesk.report(view, **settings) == expected_report
    assert vesk.histogram(view).tolist() == vesk.histogram(copy).tolist()
    assert vesk.tone_count(view) == vesk.tone_count(copy)


def test_cells_off_their_bounds_are_read_as_their_copy():
    # A field of a packed record array (cells 3 bytes apart) and a buffer taken at an odd offset:
    # the core reads 16-bit cells at 2-byte bounds, so these are copied first.
    image = faint(37, 23)
    records = np.zeros(image.shape, dtype=[("flag", "u1"), ("level", "=u2")])
    records["level"] = image
    odd = np.frombuffer(b"\0" + image.tobytes(), dtype=np.uint16, offset=1).reshape(image.shape)
    expected, expected_report = vesk.treat(image, saturation="symmetric", percent=2, report=True)
    for view in (records["level"], odd, records["level"][::-2, 1:]):
        assert not view.flags.aligned
        copy = np.ascontiguousarray(view)
        result, report = vesk.treat(view, saturation="symmetric", percent=2, report=True)
        if view.shape == image.shape:
            np.testing.assert_array_equal(result, expected)
            assert report == expected_report
        np.testing.assert_array_equal(result, vesk.treat(copy, saturation="symmetric", percent=2))
        assert vesk.histogram(view).tolist() == vesk.histogram(copy).tolist()


def test_the_result_is_a_fresh_contiguous_array_of_its_own():
    result = vesk.treat(FRAME)
    assert result.dtype == np.uint8 and result.shape == FRAME.shape
    assert result.flags.c_contiguous and result.flags.owndata and result.flags.writeable
    assert not np.shares_memory(result, FRAME)


def test_a_contiguous_array_is_read_where_it_lies():
    address, in_place = vesk._vesk._view_for_tests(FRAME)
    assert address == FRAME.ctypes.data and in_place
    address, rows_apart = vesk._vesk._view_for_tests(FRAME[:, 1:])
    assert address == FRAME.ctypes.data + 2 and not rows_apart


@pytest.mark.parametrize("where", [(slice(None), slice(None)), (slice(None), slice(64, -64)),
                                   (slice(None, None, 2), slice(None))],
                         ids=["contiguous", "columns cut", "every other line"])
def test_no_array_beyond_the_result_is_made(where):
    # numpy tells tracemalloc of its arrays: a copy of the input would show as two results' worth.
    frame = deep_noise(2048, 2048, seed=3)
    view = frame[where]
    result_bytes = view.shape[0] * view.shape[1]
    tracemalloc.start()
    try:
        vesk.treat(view, saturation="symmetric", percent=1)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < result_bytes * 1.1
    tracemalloc.start()
    try:
        vesk.report(view, saturation="symmetric", percent=1)
        _, report_peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert report_peak < 64 * 1024


@pytest.mark.parametrize("settings", [param.values[0] for param in SETTINGS],
                         ids=[param.id for param in SETTINGS])
def test_every_thread_count_gives_the_same_bytes(settings):
    frame = faint(1031, 517)
    one, one_report = vesk.treat(frame, threads=1, report=True, **settings)
    for threads in (2, 3, 7, 16):
        result, report = vesk.treat(frame, threads=threads, report=True, **settings)
        np.testing.assert_array_equal(result, one)
        assert report == one_report


# ---- the statistics --------------------------------------------------------------------------


@pytest.mark.parametrize("image", [FRAME, faint(64, 64), np.full((3, 5), 65535, dtype=np.uint16),
                                   FRAME[::-3, 5:9]],
                         ids=["full range", "faint", "one tone", "strided"])
def test_the_histogram_has_a_count_for_each_of_the_65536_tones(image):
    histogram = vesk.histogram(image)
    assert histogram.dtype == np.int64 and histogram.shape == (65536,)
    np.testing.assert_array_equal(histogram, np.bincount(image.ravel(), minlength=65536))
    assert vesk.tone_count(image) == len(np.unique(image))
    assert type(vesk.tone_count(image)) is int


# ---- files -----------------------------------------------------------------------------------


def write_pgm(path, image, maximum=65535):
    """A binary PGM of two bytes a sample, most significant first, as the format stores them."""
    header = f"P5\n# written by the test\n{image.shape[1]} {image.shape[0]}\n{maximum}\n".encode()
    path.write_bytes(header + image.astype(">u2").tobytes())


def write_raw(path, image, byte_order):
    path.write_bytes(image.astype("<u2" if byte_order == "little" else ">u2").tobytes())
    path.with_suffix(".txt").write_bytes(
        f"{image.shape[0]}\r\n{image.shape[1]}\r\n1\r\n0\r\n255\r\n".encode())


def raw_options(byte_order):
    return ["--depth", "16", "--byte-order", byte_order]


def deep_files(folder):
    """The same 16-bit picture as PGM and as raw files in either byte order, and what reads them."""
    image = faint(67, 45)
    image[0, :5] = [0, 1, 255, 256, 65535]
    pgm = folder / "deep.pgm"
    write_pgm(pgm, image)
    files = [(pgm, {}, [])]
    for byte_order in ("little", "big"):
        raw = folder / f"deep-{byte_order}.raw"
        write_raw(raw, image, byte_order)
        files.append((raw, dict(depth=16, byte_order=byte_order), raw_options(byte_order)))
    return image, files


# 16-bit files other programs wrote, each with the samples those programs read back from it (two
# bytes a sample, most significant first; tests/fixtures/make-pgm16-fixtures.sh,
# make-png-16bit-fixtures.sh and make-tiff16-fixtures.sh).
def written_by_others():
    cases = []
    for path in sorted((FIXTURES / "pgm16").glob("*.pgm")):
        columns, lines = (int(word) for word in path.with_suffix(".size").read_text().split())
        cases.append(pytest.param(path, path.with_suffix(".samples"), (lines, columns),
                                  id=path.name))
    for folder in ("png16", "tiff16"):
        for line in (FIXTURES / folder / "expected.txt").read_text().splitlines():
            name, columns, lines = line.split()[:3]
            path = FIXTURES / folder / name
            cases.append(pytest.param(path, path.with_name(name + ".grey16"),
                                      (int(lines), int(columns)), id=name))
    return cases


WRITTEN_BY_OTHERS = written_by_others()


@pytest.mark.parametrize("path,samples,shape", WRITTEN_BY_OTHERS)
def test_files_of_other_programs_read_as_those_programs_read_them(path, samples, shape):
    read = vesk.read(path)
    assert read.dtype == np.uint16 and read.flags.c_contiguous
    np.testing.assert_array_equal(read, np.fromfile(samples, dtype=">u2").reshape(shape))


# FITS files astropy wrote, with the samples astropy read from each (32-bit little-endian, the
# file's rows in order, its first row the bottom of the picture) and its type (expected.txt).
def fits_files():
    folder = FIXTURES / "fits"
    cases = []
    for line in (folder / "expected.txt").read_text().splitlines():
        name, columns, lines, kind = line.split()
        cases.append(pytest.param(folder / name, (int(lines), int(columns)), kind, id=name))
    return cases


@pytest.mark.parametrize("path,shape,kind", fits_files())
def test_fits_files_read_as_astropy_reads_them_top_line_first(path, shape, kind):
    # The file's first row is the bottom of the picture, as astronomers' viewers show it.
    values = np.fromfile(path.with_name(path.name + ".astropy"), dtype="<i4").reshape(shape)[::-1]
    if kind == "int16":
        values = values + 32768  # signed samples read by order
    read = vesk.read(path)
    assert read.dtype == (np.uint8 if kind == "uint8" else np.uint16)
    np.testing.assert_array_equal(read, values)


@pytest.mark.parametrize("path", [case.values[0] for case in WRITTEN_BY_OTHERS + fits_files()],
                         ids=lambda path: path.name)
def test_files_of_other_programs_report_as_vesk_batch_reports_them(batch, path):
    image = vesk.read(path)
    for settings, options in ((dict(vicinity=4), ["--vicinity", "4"]),
                              (dict(saturation="symmetric", percent=2.5),
                               ["--vicinity", "8", "--saturation", "symmetric", "--percent", "2.5"])):
        completed = run([batch, "report", *options, "--json", str(path)])
        assert completed.returncode == 0, completed.stderr
        expected = json.loads(completed.stdout)
        expected.pop("file", None)
        # Only a 16-bit image's report says what its samples are.
        assert all((key in expected) == (image.dtype == np.uint16) for key in SAMPLE_KEYS)
        for key in SAMPLE_KEYS:
            expected.pop(key, None)
        assert dict(vesk.report(image, **settings)) == expected


def test_16_bit_files_read_as_the_values_they_store(tmp_path):
    image, files = deep_files(tmp_path)
    for path, read_options, _ in files:
        read = vesk.read(path, **read_options)
        assert read.dtype == np.uint16 and read.flags.c_contiguous, path.name
        np.testing.assert_array_equal(read, image, err_msg=path.name)
    # A maximum below 65535 keeps the samples as stored: no scaling.
    low = (image % 1001).astype(np.uint16)
    write_pgm(tmp_path / "max1000.pgm", low, maximum=1000)
    np.testing.assert_array_equal(vesk.read(tmp_path / "max1000.pgm"), low)
    # Without depth=16 a raw file is 8 bits a sample, as it always was: twice the columns' bytes.
    eight = vesk.read(tmp_path / "deep-little.raw", size=(67, 90))
    assert eight.dtype == np.uint8
    np.testing.assert_array_equal(eight.view("<u2"), image)


def batch_treated(batch, tmp_path, source, options):
    output = tmp_path / "out.raw"
    completed = run([batch, "treat", *options, "--report", "--json", str(source), str(output)])
    assert completed.returncode == 0, completed.stderr
    report = json.loads(completed.stdout)
    report.pop("file", None)
    descriptor = (tmp_path / "out.txt").read_text().split()
    pixels = np.fromfile(output, dtype=np.uint8).reshape(int(descriptor[0]), int(descriptor[1]))
    return pixels, report


@pytest.mark.parametrize("settings,options", [param.values for param in SETTINGS],
                         ids=[param.id for param in SETTINGS])
def test_16_bit_files_treat_as_vesk_batch_treats_them(batch, tmp_path, settings, options):
    image, files = deep_files(tmp_path)
    for path, read_options, file_options in files:
        expected, expected_report = batch_treated(batch, tmp_path, path, options + file_options)
        assert [expected_report.pop(key) for key in SAMPLE_KEYS] == [16, 65535, 0], path.name
        result, report = vesk.treat(vesk.read(path, **read_options), report=True, **settings)
        np.testing.assert_array_equal(result, expected, err_msg=path.name)
        assert list(report) == list(expected_report), path.name
        assert dict(report) == expected_report, path.name
        assert vesk.report(image, **settings) == expected_report, path.name


def test_16_bit_statistics_are_those_of_vesk_batch(batch, tmp_path):
    image, files = deep_files(tmp_path)
    for path, read_options, file_options in files:
        read = vesk.read(path, **read_options)
        tones = run([batch, "tones", *file_options, str(path)])
        assert tones.returncode == 0, tones.stderr
        assert vesk.tone_count(read) == int(tones.stdout), path.name
        histogram_file = tmp_path / "histogram.txt"
        completed = run([batch, "histogram", *file_options, str(path), str(histogram_file)])
        assert completed.returncode == 0, completed.stderr
        counts = [int(line) for line in histogram_file.read_text().split()]
        assert len(counts) == 65536
        assert vesk.histogram(read).tolist() == counts, path.name


@pytest.mark.parametrize("extension", [".pgm", ".png", ".tif"])
def test_a_16_bit_image_keeps_its_16_bits_in_a_file(batch, tmp_path, extension):
    image = faint(41, 29)
    image[0, :3] = [0, 65535, 257]
    ours = tmp_path / ("ours" + extension)
    vesk.write(ours, image)
    read = vesk.read(ours)
    assert read.dtype == np.uint16
    np.testing.assert_array_equal(read, image)
    source = tmp_path / "source.pgm"
    write_pgm(source, image)
    theirs = tmp_path / ("theirs" + extension)
    completed = run([batch, "convert", str(source), str(theirs)])
    assert completed.returncode == 0, completed.stderr
    assert ours.read_bytes() == theirs.read_bytes()


@pytest.mark.parametrize("extension", [".bmp", ".raw"])
def test_a_16_bit_image_is_refused_by_a_format_of_8_bits(batch, tmp_path, extension):
    image = faint(5, 4)
    source = tmp_path / "source.pgm"
    write_pgm(source, image)
    output = tmp_path / ("out" + extension)
    completed = run([batch, "convert", str(source), str(output)])
    assert completed.returncode == 1
    with pytest.raises(vesk.FileError) as raised:
        vesk.write(output, image)
    assert str(raised.value) == batch_reason(completed)
    assert raised.value.filename == output
    assert list(tmp_path.iterdir()) == [source]


OPTIONS_FOR_RAW = [
    pytest.param(dict(depth=16), ["--depth", "16"], "--depth", id="depth 16"),
    pytest.param(dict(depth=8), ["--depth", "8"], "--depth", id="depth 8"),
    pytest.param(dict(depth=16, byte_order="big"), ["--depth", "16", "--byte-order", "big"],
                 "--depth", id="depth 16 big"),
]


@pytest.mark.parametrize("kwargs,options,option", OPTIONS_FOR_RAW)
def test_options_of_raw_files_are_refused_for_others(batch, tmp_path, kwargs, options, option):
    image = faint(3, 4)
    path = tmp_path / "deep.pgm"
    write_pgm(path, image)
    completed = run([batch, "tones", *options, str(path)])
    assert completed.returncode == 2
    with pytest.raises(ValueError) as raised:
        vesk.read(path, **kwargs)
    assert str(raised.value) == batch_reason(completed).replace(option, option[2:], 1)
