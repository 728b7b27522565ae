"""VESK's treatment, image files and statistics on numpy arrays.

Every pixel of a grey-tone image becomes the sum of itself and its 4 or 8 neighbours (a neighbour
outside the image counts as the pixel itself), and the sums are stretched back onto 0..255,
linearly or with a percentage of the pixels saturated at either end. The results, the reports
and the refusals are those of the command-line program ``vesk-batch``:

>>> import vesk
>>> image = vesk.read("frame.png")
>>> result, report = vesk.treat(image, saturation="symmetric", percent=2, report=True)
>>> vesk.write("treated.png", result)

Images are 2-D numpy arrays of uint8 or uint16, (lines, columns), C-contiguous or not. A 16-bit
image is treated on its own sums, which keep the faint steps an 8-bit copy of it would lose; the
result is 8 bits as always. The interpreter's lock is released while the work is done, so
several threads may treat images at once; Ctrl+C stops a long treatment on the main thread
within a band of lines.
"""

import os as _os
import operator as _operator
from collections.abc import Mapping as _Mapping

from . import _vesk

__all__ = [
    "read",
    "write",
    "treat",
    "report",
    "histogram",
    "tone_count",
    "Report",
    "ImageWarning",
    "FileError",
]

__version__ = _vesk.__version__

class _DefaultMode(str):
    """The saturation when none is given: "none", told apart from a "none" the caller gave, since
    a percentage with no saturation given is refused with another reason."""


_NOT_GIVEN = _DefaultMode("none")


class FileError(OSError):
    """A file vesk cannot read or write. ``str()`` gives the reason vesk-batch prints for it (it
    names the file), ``filename`` the file as it was given."""

    def __init__(self, reason, filename):
        super().__init__(None, reason, filename)

    def __str__(self):
        return self.strerror


class ImageWarning(UserWarning):
    """Something about a file that was read anyway, as vesk-batch warns of it: a raw file longer
    or shorter than its size, a TIFF file holding several images of which only the first is
    read."""


class Report(_Mapping):
    """The report of a treatment, read-only, with the keys ``vesk-batch --report`` prints.

    ``smallest`` and ``largest`` (the extremes of the sums) always; with saturation also
    ``low_threshold``, ``high_threshold``, ``low_cut``, ``high_cut``, ``black`` and ``white``
    (the pixels set to 0 and 255); then always ``lines``, ``columns`` and ``pixels``, the size
    of the image. Every value is a Python int. Read it as a mapping
    (``report["low_cut"]``, ``dict(report)``) or by attribute (``report.low_cut``).
    """

    __slots__ = ("_items",)

    def __init__(self, items):
        object.__setattr__(self, "_items", dict(items))

    def __getitem__(self, key):
        return self._items[key]

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)

    def __getattr__(self, name):
        try:
            return self._items[name]
        except KeyError:
            raise AttributeError(f"the report has no {name!r}; it has {', '.join(self._items)}") from None

    def __setattr__(self, name, value):
        raise AttributeError("a report cannot be changed")

    def __delattr__(self, name):
        raise AttributeError("a report cannot be changed")

    def __repr__(self):
        fields = ", ".join(f"{key}={value}" for key, value in self._items.items())
        return f"Report({fields})"

    def __eq__(self, other):
        if isinstance(other, _Mapping):
            return dict(self._items) == dict(other)
        return NotImplemented

    __hash__ = None


def _whole(name, value, accepted):
    if isinstance(value, bool):
        raise TypeError(f"{name} must be {accepted}, not a bool")
    try:
        return _operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be {accepted}, not {type(value).__name__}") from None


def _percentage(name, value):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:
        return float("inf") if value > 0 else float("-inf")


def _threads(threads):
    if threads is None:
        return 0
    count = _whole("threads", threads, "a whole number of threads or None")
    if count < 1 or count > _vesk.MOST_THREADS:
        raise ValueError(f"threads must be from 1 to {_vesk.MOST_THREADS}, not {count}")
    return count


def _run(image, vicinity, saturation, percent, left, right, threads, make_result):
    given = saturation is not _NOT_GIVEN
    if not isinstance(saturation, str):
        raise TypeError(f"saturation must be a str, not {type(saturation).__name__}")
    vicinity = _whole("vicinity", vicinity, "4 or 8")
    return _vesk.treat(
        image,
        vicinity,
        saturation,
        given,
        _percentage("percent", percent),
        _percentage("left", left),
        _percentage("right", right),
        _threads(threads),
        make_result,
    )


def treat(image, *, vicinity=8, saturation=_NOT_GIVEN, percent=None, left=None, right=None,
          threads=None, report=False):
    """Treats an 8-bit or 16-bit image and gives the 8-bit result as a new array.

    Parameters
    ----------
    image : numpy.ndarray
        2-D array of uint8 or uint16 (in the machine's byte order), (lines, columns), at least
        1 x 1; C-contiguous, or any slice of one (rows apart, steps, reversed). Contiguous rows
        are read where they are, never copied. The sums of a 16-bit image reach 9 x 65535 and
        are stretched by the same rules: an image whose every pixel is an 8-bit one times 257
        gives the 8-bit image's result without saturation.
    vicinity : int
        8 (the default) sums all eight neighbours, 4 the four beside, above and below.
    saturation : str
        "none" (the default) stretches linearly from the smallest sum to the largest;
        "symmetric" saturates ``percent`` of the pixels at both ends; "asymmetric" ``left`` at
        the dark end and ``right`` at the bright end.
    percent, left, right : float
        Percentages of the pixels saturated (0 when not given); each only with the mode that
        uses it.
    threads : int or None
        Threads of the treatment, 1 to 1024; None for every processor this process may use.
        The result is the same whatever the count.
    report : bool
        Also give the report.

    Returns
    -------
    numpy.ndarray or (numpy.ndarray, Report)
        The result, a new C-contiguous uint8 array of the image's shape that owns its memory,
        for a 16-bit image too; with ``report=True`` the result and its Report.

    Raises
    ------
    TypeError
        The image is not a numpy array of uint8 or uint16, or a parameter has the wrong type.
    ValueError
        The image is not 2-D or is empty; the vicinity is not 4 or 8; the saturation is not one
        of the three; a percentage is not a finite number, or is given with a mode that does not
        use it (``left`` with "symmetric"); threads is out of range.
    MemoryError
        The result or the treatment's buffers cannot be had.
    KeyboardInterrupt
        Ctrl+C during the treatment: it stops within a band of lines.
    """
    result, items = _run(image, vicinity, saturation, percent, left, right, threads, True)
    if report:
        return result, Report(items)
    return result


def report(image, *, vicinity=8, saturation=_NOT_GIVEN, percent=None, left=None, right=None,
           threads=None):
    """The report of the treatment of an 8-bit or 16-bit image, without keeping its result.

    The parameters, the checks and the exceptions are those of :func:`treat`; the result is made
    a band of lines at a time and dropped, so no image-sized array is allocated.

    Returns
    -------
    Report
        The keys ``vesk-batch --report`` prints, as ints. For a 16-bit image, vesk-batch also
        says what the file's samples are (``depth``, ``sample_maximum``, ``signed_by_order``);
        an array does not say it, so its report has the keys of an 8-bit image.

    Raises
    ------
    TypeError, ValueError, MemoryError, KeyboardInterrupt
        As :func:`treat`.
    """
    _, items = _run(image, vicinity, saturation, percent, left, right, threads, False)
    return Report(items)


def histogram(image):
    """The count of pixels of each tone of an image: 0..255 for uint8, 0..65535 for uint16.

    Parameters
    ----------
    image : numpy.ndarray
        2-D array of uint8 or uint16, not empty, contiguous or not.

    Returns
    -------
    numpy.ndarray
        256 counts as int64, or 65536 for a 16-bit image.

    Raises
    ------
    TypeError, ValueError
        As :func:`treat` for the image.
    """
    return _vesk.histogram(image)


def tone_count(image):
    """The number of distinct tones of an image (distinct 16-bit values for uint16).

    Parameters
    ----------
    image : numpy.ndarray
        2-D array of uint8 or uint16, not empty, contiguous or not.

    Returns
    -------
    int
        1 to 256, or 1 to 65536 for a 16-bit image.

    Raises
    ------
    TypeError, ValueError
        As :func:`treat` for the image.
    """
    return _vesk.tone_count(image)


def _path_bytes(path):
    try:
        return _os.fsencode(path)
    except TypeError:
        raise TypeError(f"path must be a str, bytes or os.PathLike, not {type(path).__name__}") from None


def _size(size):
    if size is None:
        return None
    try:
        lines, columns = size
    except (TypeError, ValueError):
        raise ValueError(f"size must be (lines, columns), not {size!r}") from None
    lines = _whole("size's lines", lines, "a whole number")
    columns = _whole("size's columns", columns, "a whole number")
    most = 2**31 - 1
    for name, count in (("lines", lines), ("columns", columns)):
        if count < 1 or count > most:
            raise ValueError(f"size's {name} must be from 1 to {most}, not {count}")
    return (lines, columns)


def read(path, *, size=None, depth=None, byte_order="little"):
    """Reads an image file as a 2-D numpy array, with the rules of vesk-batch.

    A file named ``.raw`` is a raw image whatever its bytes, its size given by ``size`` or read
    from its descriptor (its name with the extension ``.txt``); any other file is read as what
    its content is (BMP, PGM, PNG, TIFF, FITS), whatever its name says, and a name that claims
    an image format on bytes that are none is refused. A file of 9 to 16 bits a sample gives a
    16-bit image, its samples kept as stored (a 12-bit camera's 0..4095 stays 0..4095; signed
    samples are read by order, 32768 added to each); samples of 8 bits or fewer give an 8-bit
    image. Line 0 is the top of the picture: for a FITS file, whose first row is the bottom, its
    last row.

    Parameters
    ----------
    path : str, bytes or os.PathLike
    size : (int, int) or None
        (lines, columns) of a raw file; None to read its descriptor. Only for raw files.
    depth : int or None
        The bits of a raw file's samples, 8 or 16; None for 8. Only for raw files.
    byte_order : str
        "little" (the default) or "big": the order of the bytes of a 16-bit raw file's samples;
        "big" needs ``depth=16``.

    Returns
    -------
    numpy.ndarray
        uint8, or uint16 for a 16-bit image, (lines, columns), C-contiguous.

    Raises
    ------
    FileError (an OSError)
        The file cannot be read or is refused (not a format VESK reads, a colour image, a raw
        file without descriptor, too large for the memory): the reason vesk-batch prints, and
        the file in ``filename``.
    ValueError
        ``size``, ``depth`` or ``byte_order="big"`` for a file that records what they say, or a
        bad ``size``, ``depth`` or ``byte_order``.

    Warns
    -----
    ImageWarning
        What vesk-batch warns of about a file it reads anyway.
    """
    if depth is not None and (isinstance(depth, bool) or depth not in (8, 16)):
        raise ValueError(f"depth must be 8, 16 or None, not {depth!r}")
    if byte_order not in ("little", "big"):
        raise ValueError(f'byte_order must be "little" or "big", not {byte_order!r}')
    big_endian = byte_order == "big"
    if big_endian and depth != 16:
        # The order of bytes means nothing to 8-bit samples: the file was taken for a 16-bit one.
        raise ValueError("byte_order is the order of the bytes of 16-bit raw samples: it needs depth=16")
    try:
        image, warning = _vesk.read(_path_bytes(path), _size(size),
                                    None if depth is None else int(depth), big_endian)
    except _vesk.FileProblem as problem:
        raise FileError(str(problem), path) from None
    if warning:
        import warnings

        warnings.warn(warning, ImageWarning, stacklevel=2)
    return image


def write(path, image):
    """Writes an image in the format its name's extension says, safely.

    ``.bmp``, ``.pgm``, ``.png``, ``.tif``, ``.tiff``, or ``.raw`` with its descriptor beside it
    (``.txt``). The file is written under another name and put in place when whole: a failed
    write leaves the file that was there, and a raw image and its descriptor are replaced
    together.

    Parameters
    ----------
    path : str, bytes or os.PathLike
    image : numpy.ndarray
        2-D array of uint8 or uint16, not empty, contiguous or not. A 16-bit image keeps its 16
        bits in ``.pgm``, ``.png`` and ``.tif``; ``.bmp`` and ``.raw`` hold 8 bits and refuse it.

    Raises
    ------
    ValueError
        The name has no extension VESK writes; the image is not 2-D or is empty.
    TypeError
        The image is not a numpy array of uint8 or uint16.
    FileError (an OSError)
        The file cannot be written, or its format holds 8 bits and the image has 16: the reason
        vesk-batch prints, the file in ``filename``.
    """
    try:
        _vesk.write(_path_bytes(path), image)
    except _vesk.FileProblem as problem:
        raise FileError(str(problem), path) from None
