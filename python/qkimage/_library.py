"""Finding and loading the qkimage shared library.

Where the library is looked for, in this order:

1. the file that the environment variable QKIMAGE_LIBRARY names, when it is set;
2. beside this package (where an installed package keeps it);
3. the build tree of the checkout this package lies in (build/linux/bin, or
   build/win32/bin for a 32-bit Windows Python);
4. the system's: libqkimage.so.1 as the dynamic loader finds it (the runtime package
   installs only that name; the unversioned link comes with the development package).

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


def runtime_name(platform=sys.platform):
    """The name the dynamic loader knows the installed library by, or None."""
    if platform.startswith("linux"):
        return "libqkimage.so.1"
    return None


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
    """The path of the library to load, or (None, the places looked in) when none of the
    package's own places has it; raises ImportError for a QKIMAGE_LIBRARY that is no file."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        if not os.path.isfile(named):
            raise ImportError(f"qkimage: {ENVIRONMENT_VARIABLE} names {named!r}, which is not a file")
        return named
    looked = []
    for name in dict.fromkeys([library_name(), runtime_name()]):
        if name is not None:
            beside = os.path.join(package_dir(), name)
            if os.path.isfile(beside):
                return beside
            looked.append(beside)
    checkout = os.path.dirname(os.path.dirname(package_dir()))
    built = build_tree_library(checkout)
    if built is not None and os.path.isfile(built):
        return built
    looked += [built] if built is not None else []
    return None, looked


def load():
    """(the loaded library, its path)."""
    found = find()
    loader = getattr(ctypes, loader_name())
    if isinstance(found, str):
        try:
            return loader(os.path.abspath(found)), found
        except OSError as error:
            raise ImportError(f"qkimage: cannot load {found}: {error}") from error
    _, looked = found
    system = runtime_name()
    if system is not None:
        try:
            library = loader(system)
        except OSError:
            pass
        else:
            return library, _loaded_path(library, system)
        looked.append(system + " where the system keeps libraries")
    raise ImportError(
        "qkimage: cannot find the library " + library_name() + "; looked for " + " and ".join(looked)
        + ". Build it (cmake --preset linux && cmake --build --preset linux) or set "
        + ENVIRONMENT_VARIABLE + " to its path.")


def _loaded_path(library, name):
    """Where the dynamic loader found a library loaded by name (the name itself when that
    cannot be told)."""
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                path = line.split(None, 5)[-1].strip()
                if os.path.basename(path).startswith(name):
                    return path
    except OSError:
        pass
    return name


NO_EXTENSION_VARIABLE = "QKIMAGE_NO_EXTENSION"


def build_tree_extension(checkout):
    """Where the checkout's build puts the C module qkimage._fast for this interpreter."""
    import importlib.machinery
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = os.path.join(checkout, "build", "linux", "python", "qkimage", "_fast" + suffix)
        if os.path.isfile(path):
            return path
    return None


def load_extension():
    """The C module that makes the common case of a call (qkimage._fast), or None: beside
    this package where it is installed, else from the checkout's build tree. Without it
    (not built for this Python, or QKIMAGE_NO_EXTENSION=1) every call goes through ctypes,
    with the same results."""
    if os.environ.get(NO_EXTENSION_VARIABLE, "") not in ("", "0"):
        return None
    import importlib
    import importlib.util
    try:
        return importlib.import_module("qkimage._fast")
    except ImportError:
        pass
    path = build_tree_extension(os.path.dirname(os.path.dirname(package_dir())))
    if path is None:
        return None
    found = importlib.util.spec_from_file_location("qkimage._fast", path)
    module = importlib.util.module_from_spec(found)
    try:
        found.loader.exec_module(module)
    except ImportError:
        return None
    sys.modules["qkimage._fast"] = module
    return module
