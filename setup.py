"""Builds the wendrel package: the Python files of python/wendrel/ and the
_wendrel extension, which the project's own CMake build compiles.

setuptools only drives the build here: its build_ext step runs CMake (the
one build of the project) with the interpreter that runs pip, telling it to
put the module where setuptools collects the package, so
`pip install --no-build-isolation .` makes the same module as scripts/setup.
The package version is the module's, read from binding/module.cpp.

Environment:
  CMAKE_BUILD_PARALLEL_LEVEL  compile jobs (default: at most 8)
  WENDREL_CMAKE_ARGS          further CMake arguments, split on white space
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def module_version():
    """The module's `__version__`: its package version with "-alpha" as "a"
    and "-beta" as "b", as the module derives it."""
    source = (ROOT / "binding" / "module.cpp").read_text()
    match = re.search(r'kPackageVersion\[\] = "([^"]+)"', source)
    if not match:
        raise RuntimeError("no kPackageVersion in binding/module.cpp")
    return match.group(1).replace("-alpha", "a").replace("-beta", "b")


class CMakeBuild(build_ext):
    """Runs the CMake build for each extension instead of compiling sources."""

    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        # One CMake tree per interpreter ABI, kept between builds so that a
        # second install only rebuilds what changed.
        abi = sysconfig.get_config_var("EXT_SUFFIX").strip(".").removesuffix(".so")
        tree = Path(self.build_temp).resolve() / f"cmake-{abi}"
        tree.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(tree),
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DWENDREL_MODULE_DIR={target.parent}",
            "-DWENDREL_TESTS=OFF",
        ]
        if shutil.which("ninja") and not (tree / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("WENDREL_CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(tree), "-j", jobs], check=True)
        if not target.exists():
            raise RuntimeError(f"the CMake build did not make {target}")


setup(
    version=module_version(),
    ext_modules=[Extension("wendrel._wendrel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # build/ is the CMake tree of scripts/setup; setuptools keeps to its own.
    options={"build": {"build_base": "build-pip"}},
)
