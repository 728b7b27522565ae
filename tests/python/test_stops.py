"""What is left when things go wrong: Ctrl+C stops a long treatment within a band and leaves no
half-written file; a write that fails leaves the file that was there."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import vesk
from conftest import noise


# The folder this vesk was imported from, for the children's interpreters.
VESK_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(vesk.__file__)))


def child(code, *arguments):
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(code), *arguments],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, PYTHONPATH=VESK_ROOT))


TREAT_UNTIL_STOPPED = """
    import os, signal, sys, threading, time
    import numpy as np
    import vesk
    dtype = np.dtype(sys.argv[1])
    tile = np.random.default_rng(5).integers(0, np.iinfo(dtype).max + 1, (256, 256), dtype=dtype)
    image = np.tile(tile, (48, 48))
    whole = float("inf")
    for _ in range(3):  # the first call also pays for the result's first pages
        start = time.monotonic()
        vesk.treat(image, threads=1, saturation="symmetric", percent=1)
        whole = min(whole, time.monotonic() - start)
    # Ctrl+C a fifth of the way into a call, from another thread, as the terminal sends it.
    threading.Timer(whole * 0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
    start = time.monotonic()
    try:
        vesk.treat(image, threads=1, saturation="symmetric", percent=1)
        print("finished", time.monotonic() - start, whole, flush=True)
    except KeyboardInterrupt:
        print("stopped", time.monotonic() - start, whole, flush=True)
"""


@pytest.mark.parametrize("dtype", ["uint8", "uint16"])
def test_ctrl_c_stops_a_treatment_within_a_band(dtype):
    process = child(TREAT_UNTIL_STOPPED, dtype)
    try:
        out, err = process.communicate(timeout=60)
    finally:
        process.kill()
    word, inside, whole = out.split()
    assert word == "stopped", err
    # Stopped within a band of the signal, not at the end of the call.
    assert float(inside) < float(whole) * 0.6, (inside, whole)


WRITE_UNTIL_STOPPED = """
    import os, sys
    import numpy as np
    import vesk
    folder = sys.argv[1]
    image = np.tile(np.arange(256, dtype=np.uint8), (4096, 16))
    print("ready", flush=True)
    try:
        while True:
            vesk.write(os.path.join(folder, "frame.raw"), image)
            vesk.write(os.path.join(folder, "frame.pgm"), image)
    except KeyboardInterrupt:
        print("stopped", flush=True)
"""


def test_ctrl_c_during_writes_leaves_whole_files_and_no_temporary(tmp_path):
    process = child(WRITE_UNTIL_STOPPED, str(tmp_path))
    try:
        assert process.stdout.readline().strip() == "ready"
        time.sleep(0.4)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
    finally:
        process.kill()
    assert out.strip() == "stopped", err
    names = sorted(os.listdir(tmp_path))
    assert set(names) <= {"frame.raw", "frame.txt", "frame.pgm"}, names
    image = np.tile(np.arange(256, dtype=np.uint8), (4096, 16))
    np.testing.assert_array_equal(vesk.read(tmp_path / "frame.raw"), image)
    if "frame.pgm" in names:
        np.testing.assert_array_equal(vesk.read(tmp_path / "frame.pgm"), image)


WRITE_BEYOND_THE_LIMIT = """
    import resource, sys
    import numpy as np
    import vesk
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
    try:
        vesk.write(sys.argv[1], np.full((2048, 1024), 7, dtype=np.uint8))
    except vesk.FileError as error:
        print(type(error).__name__, isinstance(error, OSError), error.filename == sys.argv[1])
        print(error)
"""


@pytest.mark.parametrize("name", ["old.pgm", "old.raw"])
def test_a_failed_write_leaves_the_old_file(tmp_path, name):
    path = tmp_path / name
    old = noise(20, 30)
    vesk.write(path, old)
    before = sorted(os.listdir(tmp_path))
    process = child(WRITE_BEYOND_THE_LIMIT, str(path))
    out, err = process.communicate(timeout=60)
    first, reason = out.splitlines()
    assert first == "FileError True True", err
    assert str(path) in reason
    np.testing.assert_array_equal(vesk.read(path), old)
    assert sorted(os.listdir(tmp_path)) == before
