# Types of the module vesk, for editors and type checkers.
import os
from collections.abc import Iterator, Mapping
from typing import Literal, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_Saturation = Literal["none", "symmetric", "asymmetric"]
_Vicinity = Literal[4, 8]
# What the functions take: 8-bit or 16-bit grey images. What treat gives: always 8 bits.
_Image = npt.NDArray[np.uint8] | npt.NDArray[np.uint16]
_Result = npt.NDArray[np.uint8]

class ImageWarning(UserWarning): ...

class FileError(OSError):
    def __init__(self, reason: str, filename: _Path) -> None: ...

class Report(Mapping[str, int]):
    smallest: int
    largest: int
    low_threshold: int
    high_threshold: int
    low_cut: int
    high_cut: int
    black: int
    white: int
    lines: int
    columns: int
    pixels: int
    def __getitem__(self, key: str) -> int: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

@overload
def treat(
    image: _Image,
    *,
    vicinity: _Vicinity = 8,
    saturation: _Saturation = "none",
    percent: float | None = None,
    left: float | None = None,
    right: float | None = None,
    threads: int | None = None,
    report: Literal[False] = False,
) -> _Result: ...
@overload
def treat(
    image: _Image,
    *,
    vicinity: _Vicinity = 8,
    saturation: _Saturation = "none",
    percent: float | None = None,
    left: float | None = None,
    right: float | None = None,
    threads: int | None = None,
    report: Literal[True],
) -> tuple[_Result, Report]: ...
def report(
    image: _Image,
    *,
    vicinity: _Vicinity = 8,
    saturation: _Saturation = "none",
    percent: float | None = None,
    left: float | None = None,
    right: float | None = None,
    threads: int | None = None,
) -> Report: ...
def histogram(image: _Image) -> npt.NDArray[np.int64]: ...
def tone_count(image: _Image) -> int: ...
def read(
    path: _Path,
    *,
    size: tuple[int, int] | None = None,
    depth: Literal[8, 16] | None = None,
    byte_order: Literal["little", "big"] = "little",
) -> _Image: ...
def write(path: _Path, image: _Image) -> None: ...
