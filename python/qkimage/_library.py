"""Finding and loading the qkimage shared library.

Where the library is looked for, in this order:

1. the file that the environment variable QKIMAGE_LIBRARY names, when it is set;
2. beside this package (where an installed package keeps it);
3. the build tree of the checkout this package lies in (build/linux/bin, or
   build/win32/bin for a 32-bit Windows Python).

The first place that applies is the one used: a QKIMAGE_LIBRARY that cannot be loaded
is an error, not a reason to look elsewhere.

This module needs nothing but the standard library, so that setup.py can use the same
names to find the library it puts into the package.
"""
import ctypes
import os
import struct
import sys

ENVIRONMENT_VARIABLE = "QKIMAGE_LIBRARY"


def pointer_bits():
    return struct.calcsize("P") * 8


def library_name(platform=sys.platform):
    if platform == "win32":
        return "qkimage.dll"
    if platform == "darwin":
        return "libqkimage.dylib"
    return "libqkimage.so"


def loader_name(platform=sys.platform, bits=None):
    """The ctypes class that loads the library: the 32-bit Windows exports use the
    standard Win32 convention (the callee removes the arguments), every other build the
    platform's C convention."""
    bits = pointer_bits() if bits is None else bits
    return "WinDLL" if platform == "win32" and bits == 32 else "CDLL"


def build_tree_library(checkout, platform=sys.platform, bits=None):
    """Where the checkout's build puts a library this interpreter can load, or None."""
    bits = pointer_bits() if bits is None else bits
    if platform == "win32":
        preset = "win32" if bits == 32 else None
    elif platform.startswith("linux") and bits == 64:
        preset = "linux"
    else:
        preset = None
    if preset is None:
        return None
    return os.path.join(checkout, "build", preset, "bin", library_name(platform))


def package_dir():
    return os.path.dirname(os.path.abspath(__file__))


def find():
    """The path of the library to load; raises ImportError saying where it looked."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        if not os.path.isfile(named):
            raise ImportError(f"qkimage: {ENVIRONMENT_VARIABLE} names {named!r}, which is not a file")
        return named
    beside = os.path.join(package_dir(), library_name())
    if os.path.isfile(beside):
        return beside
    checkout = os.path.dirname(os.path.dirname(package_dir()))
    built = build_tree_library(checkout)
    if built is not None and os.path.isfile(built):
        return built
    looked = [beside] + ([built] if built is not None else [])
    raise ImportError(
        "qkimage: cannot find the library " + library_name() + "; looked for " + " and ".join(looked)
        + ". Build it (cmake --preset linux && cmake --build --preset linux) or set "
        + ENVIRONMENT_VARIABLE + " to its path.")


def load():
    """(the loaded library, its path)."""
    path = find()
    loader = getattr(ctypes, loader_name())
    try:
        return loader(os.path.abspath(path)), path
    except OSError as error:
        raise ImportError(f"qkimage: cannot load {path}: {error}") from error
