"""Builds the extension vexaro._vexaro with the project's CMake for pip.

The package's metadata is in pyproject.toml; this file only replaces
setuptools' compiler step: CMake configures the checkout in Release without
tests and benchmarks, builds the target _vexaro alone, and the module it
leaves in <cmake build>/python/vexaro is copied to where the wheel takes it.
The interpreter running pip is the one CMake builds for, so the module fits
the environment it is installed into. CMAKE_BUILD_PARALLEL_LEVEL sets the
build's jobs (default 4).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVEXARO_TESTS=OFF", "-DVEXARO_BENCH=OFF", "-DVEXARO_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_vexaro", "-j", jobs],
                       check=True)
        built = sorted((build_dir / "python" / "vexaro").glob("_vexaro*.so"))
        if len(built) != 1:
            raise RuntimeError(f"CMake left {len(built)} _vexaro modules in {build_dir}; "
                               "is pybind11-dev installed?")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


# pip builds in the checkout: setuptools' work goes under build/pip, beside
# (not into) a CMake build tree in build/.
setup(ext_modules=[CMakeExtension("vexaro._vexaro")], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": "build/pip"}})
