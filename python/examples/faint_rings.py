"""What the 16-bit road shows and the 8-bit road loses.

A 16-bit test image holds rings 40 counts high on a background of 30000, with a noise of a few
counts, as a detector or a scientific camera gives a faint structure. It is treated twice with the
same settings:

- the 8-bit road: the image cut to 8 bits first, as ``convert in.tif -depth 8 out.png`` cuts it
  (ImageMagick's Q16 build keeps floor(v / 257) of each sample), then treated;
- the 16-bit road: the 16-bit image treated itself.

Both results are written as PNG pictures, and the correlation of each with the planted rings is
printed. The rings are less than one step of 257 counts high, so the 8-bit cut turns the whole
image into one tone, and no treatment can bring them back.

    PYTHONPATH=build/release/python /usr/bin/python3 python/examples/faint_rings.py --out docs
"""

import argparse
import pathlib

import numpy as np

import vesk

BACKGROUND = 30000  # counts
RING_HEIGHT = 40  # counts above the background
NOISE = 3.0  # standard deviation of the noise, counts
SEED = 21
# The settings of both roads: eight neighbours smooth the noise most, and 1 % saturated at each
# end keeps the few sums the noise throws far out from taking the grey scale.
SETTINGS = dict(vicinity=8, saturation="symmetric", percent=1)


def planted_rings(size):
    """The pattern, 1 on the rings and 0 between them: rings of a width of size / 64 every
    size / 16 pixels from the centre."""
    lines, columns = np.mgrid[0:size, 0:size]
    centre = (size - 1) / 2
    radius = np.hypot(lines - centre, columns - centre)
    return (radius % (size / 16) < size / 64).astype(np.uint8)


def test_image(size, seed=SEED):
    """The 16-bit image: the rings on the background, with the noise."""
    noise = np.random.default_rng(seed).normal(0, NOISE, (size, size))
    counts = BACKGROUND + RING_HEIGHT * planted_rings(size) + noise
    return np.clip(np.round(counts), 0, 65535).astype(np.uint16)


def cut_to_8_bits(image):
    """The image as ``convert -depth 8`` leaves it: floor(v / 257) of each 16-bit sample."""
    return (image // 257).astype(np.uint8)


def correlation(result, pattern):
    """The correlation of a result with the planted pattern; 0 for a result of one tone, which
    holds nothing of any pattern."""
    result = result.astype(np.float64).ravel()
    pattern = pattern.astype(np.float64).ravel()
    if result.std() == 0:
        return 0.0
    return float(np.corrcoef(result, pattern)[0, 1])


def both_roads(size, seed=SEED):
    """The test image, its pattern, and the results of the 8-bit and the 16-bit road."""
    image = test_image(size, seed)
    eight_bit = vesk.treat(cut_to_8_bits(image), **SETTINGS)
    sixteen_bit = vesk.treat(image, **SETTINGS)
    return image, planted_rings(size), eight_bit, sixteen_bit


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=1024, help="lines and columns (1024)")
    parser.add_argument("--crop", type=int, default=512,
                        help="lines and columns of the pictures, from the centre (512)")
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("."),
                        help="folder of the pictures (here)")
    arguments = parser.parse_args()
    image, pattern, eight_bit, sixteen_bit = both_roads(arguments.size)
    print(f"test image: {arguments.size}x{arguments.size}, rings {RING_HEIGHT} counts on "
          f"{BACKGROUND}, noise {NOISE:g}; {vesk.tone_count(cut_to_8_bits(image))} tone(s) "
          f"once cut to 8 bits")
    print(f"settings: {', '.join(f'{key}={value!r}' for key, value in SETTINGS.items())}")
    start = (arguments.size - arguments.crop) // 2
    window = (slice(start, start + arguments.crop), slice(start, start + arguments.crop))
    for name, result in (("8bit", eight_bit), ("16bit", sixteen_bit)):
        picture = arguments.out / f"faint-rings-{name}.png"
        vesk.write(picture, result[window])
        print(f"{name} road: correlation with the rings {correlation(result, pattern):.3f}, "
              f"{vesk.tone_count(result)} tone(s); {picture}")


if __name__ == "__main__":
    main()
