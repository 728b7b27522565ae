#!/usr/bin/python3
"""The module vesk against the peers a Python user has, timed in one run, as ratios:

  peer       the same treatment written with numpy and SciPy: the 3 x 3 (or cross) sum by
             scipy.ndimage.correlate over a zero-padded image, with the outside-equals-centre rule
             added by counting each pixel's neighbours outside the image; the cuts by
             np.percentile; the stretch through a lookup table over the sums.
  core       the core's own treatment of the same pixels (TreatImage, as vesk-batch runs it),
             timed inside the extension without the interpreter; one call of each in turn, the
             medians compared.
  vesk-batch the same treatment through vesk-batch in a subprocess, with the file round trips a
             script makes: vesk.write, vesk-batch treat, vesk.read.
  threads    two Python threads each treating (on one core thread each) against one thread doing
             the same work alone: near 1 when the lock is released, 2 when it is not.

  bench/python-peer.py BUILD_FOLDER [--quick]
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
sys.path.insert(0, os.path.join(build, "python"))
quick = "--quick" in sys.argv

import numpy as np  # noqa: E402
from scipy import ndimage  # noqa: E402

import vesk  # noqa: E402

BATCH = os.path.join(build, "src", "batch", "vesk-batch")
EIGHT = np.ones((3, 3), dtype=np.int32)
FOUR = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], dtype=np.int32)


def peer_treat(image, kernel, percent):
    """The numpy/SciPy pipeline: sums, cuts, table."""
    pixels = image.astype(np.int32)
    inside = ndimage.correlate(np.ones_like(pixels), kernel, mode="constant", cval=0)
    sums = ndimage.correlate(pixels, kernel, mode="constant", cval=0)
    sums += (int(kernel.sum()) - inside) * pixels
    if percent is None:
        low, high = int(sums.min()), int(sums.max())
    else:
        low, high = np.percentile(sums, [percent, 100 - percent])
    table_sums = np.arange(int(sums.max()) + 1)
    span = max(high - low, 1)
    table = np.clip(np.rint((table_sums - low) * 255.0 / span), 0, 255).astype(np.uint8)
    return table[sums]


def best(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def interleaved(image, kwargs, processors, repeats):
    """vesk.treat and the core's own treatment, one call of each in turn, so that the load of the
    machine weighs on both alike: the median of each."""
    saturation = kwargs.get("saturation", "none")
    ours, core = [], []
    for _ in range(repeats):
        start = time.perf_counter()
        vesk.treat(image, **kwargs)
        ours.append(time.perf_counter() - start)
        core.append(vesk._vesk._core_treat_seconds(
            image, kwargs["vicinity"], saturation, "saturation" in kwargs, kwargs.get("percent"),
            None, None, processors, 1))
    return sorted(ours)[repeats // 2], sorted(core)[repeats // 2]


def batch_round_trip(image, folder, options):
    source = os.path.join(folder, "in.pgm")
    output = os.path.join(folder, "out.pgm")
    vesk.write(source, image)
    subprocess.run([BATCH, "treat", *options, source, output], check=True, timeout=600)
    return vesk.read(output)


def main():
    rng = np.random.default_rng(2)
    cases = [(1024, 201), (8192, 15)] if not quick else [(1024, 31), (2048, 5)]
    modes = [
        ("8 linear", dict(vicinity=8), EIGHT, None, ["--vicinity", "8"]),
        ("8 symmetric 2", dict(vicinity=8, saturation="symmetric", percent=2), EIGHT, 2,
         ["--vicinity", "8", "--saturation", "symmetric", "--percent", "2"]),
        ("4 symmetric 2", dict(vicinity=4, saturation="symmetric", percent=2), FOUR, 2,
         ["--vicinity", "4", "--saturation", "symmetric", "--percent", "2"]),
    ]
    processors = vesk._vesk.usable_processors()
    print(f"vesk {vesk.__version__}, {processors} usable processors, Python {sys.version.split()[0]}, "
          f"numpy {np.__version__}")
    tiny = np.zeros((1, 1), dtype=np.uint8)
    calls = 20000
    start = time.perf_counter()
    for _ in range(calls):
        vesk.treat(tiny)
    print(f"the cost of a call: vesk.treat of a 1 x 1 image takes {(time.perf_counter() - start) / calls * 1e6:.1f} us")
    print(f"{'side':>5} {'mode':<14} {'vesk ms':>9} {'core ms':>9} {'overhead':>9} "
          f"{'peer ms':>9} {'vesk/peer':>10} {'batch ms':>9} {'vesk/batch':>10}")
    with tempfile.TemporaryDirectory() as folder:
        for side, repeats in cases:
            image = rng.integers(0, 256, size=(side, side), dtype=np.uint8)
            for name, kwargs, kernel, percent, options in modes:
                ours, core = interleaved(image, kwargs, processors, repeats)
                peer = best(lambda: peer_treat(image, kernel, percent), min(3, repeats))
                batch = best(lambda: batch_round_trip(image, folder, options), min(3, repeats))
                print(f"{side:>5} {name:<14} {ours * 1e3:9.2f} {core * 1e3:9.2f} "
                      f"{(ours / core - 1) * 100:8.1f}% {peer * 1e3:9.1f} {ours / peer:10.4f} "
                      f"{batch * 1e3:9.1f} {ours / batch:10.4f}")

        side = 4096 if not quick else 2048
        image = rng.integers(0, 256, size=(side, side), dtype=np.uint8)
        rounds = 12 if not quick else 4

        def work():
            for _ in range(rounds):
                vesk.treat(image, threads=1, saturation="symmetric", percent=2)

        alone = best(work, 2)

        def two_at_once():
            workers = [threading.Thread(target=work) for _ in range(2)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()

        together = best(two_at_once, 2)
        print(f"two Python threads at once, {side}^2, one core thread each: {together:.3f} s "
              f"against {alone:.3f} s for one alone: ratio {together / alone:.2f} "
              f"(2.00 if they ran in turn)")


main()
