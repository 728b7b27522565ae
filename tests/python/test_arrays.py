"""Arrays as numpy users hold them: slices and steps read as their copies, contiguous rows read
where they are, results that are fresh arrays, the same bytes on any number of threads, from
several Python threads at once."""

import threading
import tracemalloc

import numpy as np
import pytest

import vesk
from conftest import noise

FRAME = noise(301, 203, seed=7)

SLICES = {
    "every other line": (slice(None, None, 2), slice(None)),
    "columns cut": (slice(None), slice(10, -10)),
    "steps both ways": (slice(1, None, 3), slice(None, None, 2)),
    "mirrored": (slice(None, None, -1), slice(None, None, -1)),
    "one line": (slice(5, 6), slice(None)),
    "one column": (slice(None), slice(7, 8)),
}

SETTINGS = [
    dict(vicinity=4),
    dict(vicinity=8, saturation="symmetric", percent=3),
    dict(vicinity=8, saturation="asymmetric", left=0.5, right=9),
]


@pytest.mark.parametrize("settings", SETTINGS, ids=["4-linear", "8-symmetric", "8-asymmetric"])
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


def test_a_transposed_array_is_treated_as_its_copy():
    view = FRAME.T
    np.testing.assert_array_equal(vesk.treat(view), vesk.treat(np.ascontiguousarray(view)))


def test_a_read_only_array_is_treated():
    frozen = FRAME.copy()
    frozen.flags.writeable = False
    np.testing.assert_array_equal(vesk.treat(frozen), vesk.treat(FRAME))


def test_the_result_is_a_fresh_contiguous_array_of_its_own():
    result = vesk.treat(FRAME)
    assert result.dtype == np.uint8 and result.shape == FRAME.shape
    assert result.flags.c_contiguous and result.flags.owndata and result.flags.writeable
    assert not np.shares_memory(result, FRAME)


def test_a_contiguous_array_is_read_where_it_lies():
    address, in_place = vesk._vesk._view_for_tests(FRAME)
    assert address == FRAME.ctypes.data and in_place
    _, rows_apart = vesk._vesk._view_for_tests(FRAME[:, 1:])
    assert not rows_apart


@pytest.mark.parametrize("where", [(slice(None), slice(None)), (slice(None), slice(64, -64)),
                                   (slice(None, None, 2), slice(None))],
                         ids=["contiguous", "columns cut", "every other line"])
def test_no_array_beyond_the_result_is_made(where):
    # numpy tells tracemalloc of its arrays: a copy of the input would show as a second image.
    frame = noise(2048, 2048, seed=3)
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


@pytest.mark.parametrize("settings", SETTINGS, ids=["4-linear", "8-symmetric", "8-asymmetric"])
def test_every_thread_count_gives_the_same_bytes(settings):
    frame = noise(1031, 517, seed=11)
    one, one_report = vesk.treat(frame, threads=1, report=True, **settings)
    for threads in (2, 3, 7, 16, 64):
        result, report = vesk.treat(frame, threads=threads, report=True, **settings)
        np.testing.assert_array_equal(result, one)
        assert report == one_report
    np.testing.assert_array_equal(vesk.treat(frame, **settings), one)


def test_python_threads_treat_at_once_with_the_results_of_one():
    frames = [noise(513, 257, seed=seed) for seed in range(8)]
    expected = [vesk.treat(frame, threads=1) for frame in frames]
    results = [None] * len(frames)

    def treat(index):
        for _ in range(5):
            results[index] = vesk.treat(frames[index], threads=2)

    workers = [threading.Thread(target=treat, args=(i,)) for i in range(len(frames))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(timeout=60)
        assert not worker.is_alive()
    for result, wanted in zip(results, expected):
        np.testing.assert_array_equal(result, wanted)


def test_the_report_is_read_only_and_holds_ints():
    _, report = vesk.treat(FRAME, saturation="asymmetric", left=1, right=2, report=True)
    assert list(report) == ["smallest", "largest", "low_threshold", "high_threshold", "low_cut",
                            "high_cut", "black", "white", "lines", "columns", "pixels"]
    assert (report.lines, report.columns) == FRAME.shape
    assert report.pixels == FRAME.size
    assert report.low_cut == report["low_cut"]
    with pytest.raises(AttributeError):
        report.low_cut = 3
    with pytest.raises(TypeError):
        report["low_cut"] = 3
    assert repr(report).startswith("Report(smallest=")
