"""Builds the module vesk for pip: CMake makes the extension from this folder's CMakeLists.txt
(the core taken from ../src/core), setuptools installs it with the package vesk."""

import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(vesk VERSION ([0-9.]+)",
                    (HERE.parent / "CMakeLists.txt").read_text()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DVESK_PYTHON={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "vesk_python_extension",
                        "-j", str(os.cpu_count() or 2)], check=True)
        built = next((build / "vesk").glob("_vesk*" + target.suffix))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    name="vesk",
    version=VERSION,
    description="VESK's stretching of grey-tone images and their statistics, on numpy arrays",
    packages=["vesk"],
    package_data={"vesk": ["__init__.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("vesk._vesk")],
    cmdclass={"build_ext": BuildWithCMake},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
