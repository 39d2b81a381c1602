"""Puts the qkimage library into the package it builds, and the C module qkimage._fast
where the build made one for this Python (see pyproject.toml for the rest).

The library comes from QKIMAGE_LIBRARY when that is set, otherwise from the build tree of
this checkout (build/linux/bin/libqkimage.so; build/win32/bin/qkimage.dll for a 32-bit
Windows Python); the C module from build/linux/python/qkimage. Build them first:
cmake --preset linux && cmake --build --preset linux.
"""
import importlib.util
import os

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))

# The package's own rules for names and places, without importing the package (that
# would load the library and numpy).
_spec = importlib.util.spec_from_file_location("qkimage_library", os.path.join(HERE, "qkimage", "_library.py"))
library = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(library)


def library_to_ship():
    named = os.environ.get(library.ENVIRONMENT_VARIABLE)
    if named:
        if not os.path.isfile(named):
            raise SystemExit(f"setup.py: {library.ENVIRONMENT_VARIABLE} names {named!r}, which is not a file")
        return named
    built = library.build_tree_library(os.path.dirname(HERE))
    if built is None or not os.path.isfile(built):
        raise SystemExit("setup.py: no qkimage library to put into the package"
                         + (f" at {built}" if built else " for this platform")
                         + "; build it (cmake --preset linux && cmake --build --preset linux) or set "
                         + library.ENVIRONMENT_VARIABLE + " to its path")
    return built


class build_py_with_library(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "qkimage", library.library_name())
        self.copy_file(library_to_ship(), target)
        extension = extension_to_ship()
        if extension is not None:
            self.copy_file(extension, os.path.join(self.build_lib, "qkimage", os.path.basename(extension)))


def extension_to_ship():
    """The C module built for the Python running this, or None: the package then calls
    through ctypes alone."""
    return library.build_tree_extension(os.path.dirname(HERE))


commands = {"build_py": build_py_with_library}

try:
    from wheel.bdist_wheel import bdist_wheel

    class bdist_wheel_for_platform(bdist_wheel):
        """A library for one platform: any Python 3 on it, or with the C module, this
        Python only."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            tag = super().get_tag()
            return tag if extension_to_ship() is not None else ("py3", "none", tag[2])

    commands["bdist_wheel"] = bdist_wheel_for_platform
except ImportError:
    pass

setup(cmdclass=commands)
