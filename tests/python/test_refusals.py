"""What vesk refuses, each case a row: the exception and its reason. Files are refused with the
reason vesk-batch prints for them, and the file in `filename`."""

import os

import numpy as np
import pytest

import vesk
from conftest import FIXTURES, batch_reason, run


def refused_files(folder):
    names = {
        "colour bitmap": FIXTURES / "bmp" / "im-24bit-bmp3-37x23.bmp",
        "16-bit bitmap": FIXTURES / "bmp" / "refused-im-16bit.bmp",
        "colour PNG": FIXTURES / "png" / "refused-rgb-colour.png",
        "transparent PNG": FIXTURES / "png" / "refused-rgba-transparent.png",
        "16-bit colour PNG": FIXTURES / "png16" / "refused-im-rgb16-colour.png",
        "16-bit transparent PNG": FIXTURES / "png16" / "refused-im-rgba16-transparent.png",
        "hostile PNG": FIXTURES / "hostile" / "png-ztxt-claims-2gb.png",
        "missing file": folder / "missing.png",
        "folder": folder,
        "raw without descriptor": folder / "lonely.raw",
        "name claims PNG": folder / "claims.png",
        "JPEG": folder / "photo.dat",
        "empty BMP name": folder / "empty.bmp",
    }
    (folder / "lonely.raw").write_bytes(bytes(12))
    (folder / "claims.png").write_bytes(b"just some text, no picture\n")
    (folder / "photo.dat").write_bytes(b"\xff\xd8\xff\xe0" + bytes(60))
    (folder / "empty.bmp").write_bytes(b"")
    return names


CASES = [
    "colour bitmap", "16-bit bitmap", "colour PNG", "transparent PNG", "16-bit colour PNG",
    "16-bit transparent PNG", "hostile PNG", "missing file", "folder", "raw without descriptor",
    "name claims PNG", "JPEG", "empty BMP name",
]


@pytest.mark.parametrize("case", CASES)
def test_files_are_refused_with_vesk_batch_s_reason(batch, tmp_path, case):
    path = refused_files(tmp_path)[case]
    completed = run([batch, "tones", str(path)])
    assert completed.returncode == 1
    expected = batch_reason(completed).replace(
        "give the size with --size LINESxCOLUMNS instead",
        "give the size with size=(lines, columns) instead")
    with pytest.raises(OSError) as raised:
        vesk.read(path)
    assert str(raised.value) == expected
    assert raised.value.filename == path
    with pytest.raises(OSError) as as_text:
        vesk.read(os.fspath(path))
    assert as_text.value.filename == os.fspath(path)


def test_a_raw_file_of_another_length_warns_as_vesk_batch_does(batch, tmp_path):
    path = tmp_path / "short.raw"
    path.write_bytes(bytes(range(10)))
    completed = run([batch, "tones", "--size", "3x4", str(path)])
    expected = batch_reason(completed)
    with pytest.warns(vesk.ImageWarning) as warned:
        image = vesk.read(path, size=(3, 4))
    assert str(warned[0].message) == expected.replace("--size", "size=")
    assert image.shape == (3, 4) and image.ravel().tolist() == list(range(10)) + [0, 0]


def test_size_is_for_raw_files_only(batch, tmp_path):
    path = FIXTURES / "png" / "grey-8bit.png"
    completed = run([batch, "tones", "--size", "3x4", str(path)])
    assert completed.returncode == 2
    with pytest.raises(ValueError) as raised:
        vesk.read(path, size=(3, 4))
    assert str(raised.value) == batch_reason(completed).replace("--size", "size", 1)


IMAGE = np.zeros((4, 5), dtype=np.uint8)

OPTION_CASES = [
    ("vicinity 6", dict(vicinity=6), ValueError, "vicinity must be 4 or 8, not 6"),
    ("vicinity 4.0", dict(vicinity=4.0), TypeError, "vicinity must be 4 or 8, not float"),
    ("vicinity True", dict(vicinity=True), TypeError, "vicinity must be 4 or 8, not a bool"),
    ("unknown mode", dict(saturation="both"), ValueError,
     'saturation must be "none", "symmetric" or "asymmetric", not "both"'),
    ("mode not a str", dict(saturation=1), TypeError, "saturation must be a str, not int"),
    ("left with symmetric", dict(saturation="symmetric", left=3), ValueError,
     'left needs saturation="asymmetric", not saturation="symmetric"'),
    ("percent with asymmetric", dict(saturation="asymmetric", percent=3), ValueError,
     'percent needs saturation="symmetric", not saturation="asymmetric"'),
    ("right without mode", dict(right=3), ValueError,
     'right needs saturation="asymmetric"; without saturation there is none'),
    ("percent with none", dict(saturation="none", percent=1), ValueError,
     'percent needs saturation="symmetric", not saturation="none"'),
    ("NaN percent", dict(saturation="symmetric", percent=float("nan")), ValueError,
     "percent must be a finite number"),
    ("infinite left", dict(saturation="asymmetric", left=float("inf")), ValueError,
     "left must be a finite number"),
    ("huge integer right", dict(saturation="asymmetric", right=10**400), ValueError,
     "right must be a finite number"),
    ("percent as text", dict(saturation="symmetric", percent="5"), TypeError,
     "percent must be a number, not str"),
    ("no threads", dict(threads=0), ValueError, "threads must be from 1 to 1024, not 0"),
    ("too many threads", dict(threads=1025), ValueError, "threads must be from 1 to 1024, not 1025"),
    ("threads as float", dict(threads=2.0), TypeError,
     "threads must be a whole number of threads or None, not float"),
]


@pytest.mark.parametrize("kwargs,error,reason", [case[1:] for case in OPTION_CASES],
                         ids=[case[0] for case in OPTION_CASES])
@pytest.mark.parametrize("function", [vesk.treat, vesk.report], ids=["treat", "report"])
def test_options_are_refused(function, kwargs, error, reason):
    with pytest.raises(error) as raised:
        function(IMAGE, **kwargs)
    assert str(raised.value) == reason


ACCEPTED = "uint8 or uint16"

# A field of a record array of other fields: its 16-bit cells lie 3 bytes apart, off their bounds
# (read through a copy, test_deep.py); as big-endian it is refused like any other such array.
PACKED = np.zeros((3, 3), dtype=[("flag", "u1"), ("level", ">u2")])

ARRAY_CASES = [
    ("list", [[1, 2], [3, 4]], TypeError, f"the image must be a 2-D numpy array of {ACCEPTED}, not list"),
    ("float64", np.zeros((3, 3)), TypeError, f"the image must be an array of {ACCEPTED}, not of float64"),
    ("int16", np.zeros((3, 3), dtype=np.int16), TypeError,
     f"the image must be an array of {ACCEPTED}, not of int16"),
    ("uint32", np.zeros((3, 3), dtype=np.uint32), TypeError,
     f"the image must be an array of {ACCEPTED}, not of uint32"),
    ("big-endian uint16", np.zeros((3, 3), dtype=">u2"), TypeError,
     f"the image must be an array of {ACCEPTED}, not of >u2 (its bytes are in the other order; "
     "astype(numpy.uint16) gives the array in this machine's order)"),
    ("big-endian field", PACKED["level"], TypeError,
     f"the image must be an array of {ACCEPTED}, not of >u2 (its bytes are in the other order; "
     "astype(numpy.uint16) gives the array in this machine's order)"),
    ("bool", np.zeros((3, 3), dtype=bool), TypeError, f"the image must be an array of {ACCEPTED}, not of bool"),
    ("1-D", np.zeros(9, dtype=np.uint8), ValueError,
     "the image must be a 2-D array (lines, columns), not 1-D of shape (9,)"),
    ("3-D", np.zeros((2, 3, 4), dtype=np.uint8), ValueError,
     "the image must be a 2-D array (lines, columns), not 3-D of shape (2, 3, 4)"),
    ("3-D of uint16", np.zeros((2, 3, 4), dtype=np.uint16), ValueError,
     "the image must be a 2-D array (lines, columns), not 3-D of shape (2, 3, 4)"),
    ("no lines", np.zeros((0, 5), dtype=np.uint8), ValueError,
     "the image must have at least one line and one column, not shape (0, 5)"),
    ("no columns of uint16", np.zeros((5, 0), dtype=np.uint16), ValueError,
     "the image must have at least one line and one column, not shape (5, 0)"),
]


@pytest.mark.parametrize("array,error,reason", [case[1:] for case in ARRAY_CASES],
                         ids=[case[0] for case in ARRAY_CASES])
@pytest.mark.parametrize("function", [vesk.treat, vesk.report, vesk.histogram, vesk.tone_count,
                                      lambda array: vesk.write("/tmp/never-written.png", array)],
                         ids=["treat", "report", "histogram", "tone_count", "write"])
def test_arrays_are_refused(function, array, error, reason):
    with pytest.raises(error) as raised:
        function(array)
    assert str(raised.value) == reason


READ_CASES = [
    ("depth 12", dict(depth=12), ValueError, "depth must be 8, 16 or None, not 12"),
    ("depth True", dict(depth=True), ValueError, "depth must be 8, 16 or None, not True"),
    ("byte order", dict(byte_order="middle"), ValueError,
     "byte_order must be \"little\" or \"big\", not 'middle'"),
    ("big without depth", dict(byte_order="big"), ValueError,
     "byte_order is the order of the bytes of 16-bit raw samples: it needs depth=16"),
    ("big with depth 8", dict(depth=8, byte_order="big"), ValueError,
     "byte_order is the order of the bytes of 16-bit raw samples: it needs depth=16"),
    ("size of one count", dict(size=(3,)), ValueError, "size must be (lines, columns), not (3,)"),
    ("size of 0 lines", dict(size=(0, 3)), ValueError, "size's lines must be from 1 to 2147483647, not 0"),
    ("size too wide", dict(size=(1, 2**31)), ValueError,
     "size's columns must be from 1 to 2147483647, not 2147483648"),
]


@pytest.mark.parametrize("kwargs,error,reason", [case[1:] for case in READ_CASES],
                         ids=[case[0] for case in READ_CASES])
def test_read_options_are_refused(tmp_path, kwargs, error, reason):
    path = tmp_path / "image.raw"
    path.write_bytes(bytes(12))
    with pytest.raises(error) as raised:
        vesk.read(path, **kwargs)
    assert str(raised.value) == reason


def test_an_output_name_vesk_cannot_write_is_refused_before_anything_is_written(batch, tmp_path):
    path = tmp_path / "result.jpg"
    completed = run([batch, "convert", str(FIXTURES / "png" / "grey-8bit.png"), str(path)])
    assert completed.returncode == 2
    with pytest.raises(ValueError) as raised:
        vesk.write(path, IMAGE)
    assert str(raised.value) == batch_reason(completed)
    assert not path.exists()


def test_a_write_into_a_missing_folder_names_the_file(batch, tmp_path):
    path = tmp_path / "no-such-folder" / "result.png"
    completed = run([batch, "convert", str(FIXTURES / "png" / "grey-8bit.png"), str(path)])
    with pytest.raises(OSError) as raised:
        vesk.write(path, IMAGE)
    assert str(raised.value) == batch_reason(completed)
    assert raised.value.filename == path


def test_every_percentage_goes_with_the_mode_the_core_gives_it_and_no_other():
    from vesk import _vesk

    for percentage, its_mode in _vesk.PERCENTAGES.items():
        for mode in _vesk.SATURATIONS:
            if mode == its_mode:
                vesk.report(IMAGE, saturation=mode, **{percentage: 2.5})
                continue
            with pytest.raises(ValueError) as raised:
                vesk.report(IMAGE, saturation=mode, **{percentage: 2.5})
            assert str(raised.value) == (
                f'{percentage} needs saturation="{its_mode}", not saturation="{mode}"')
