#!/usr/bin/python3
"""Writes qkimage/_operations.py, one function per operation, and the package's type stubs
(qkimage/__init__.pyi) from the library's list of operations as JSON:

    build/linux/bin/qkimage-operation-list | /usr/bin/python3 python/generate_operations.py > python/qkimage/_operations.py
    build/linux/bin/qkimage-operation-list | /usr/bin/python3 python/generate_operations.py --stubs > python/qkimage/__init__.pyi

A test remakes both from the build and fails when a checked-in file differs.
"""
import json
import keyword
import sys

PICTURE = ("picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16\n"
           "        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those\n"
           "        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA\n"
           "        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a\n"
           "        result pixel is not grey)")
OUT = ("where the result goes, an array like a (out=a works in place); None: a new array.\n"
       "        Either way the result is what the operation gives on a copy of a")

# Scaling is the one operation with parameters after its destination. Its Python function
# scales the whole of a to width x height: the old size is the source's (0).
SCALE_PARAMETERS = ["old_width", "old_height", "new_width", "new_height", "debug"]


def python_name(name):
    return name + "_" if keyword.iskeyword(name) else name


def sentence(text):
    return text[:1].upper() + text[1:]


def c_signature(op):
    names = [p["name"] for p in op["parameters"]]
    names.insert(op["destination_after"], "destination")
    return f"qk_image_{op['word']}({', '.join(['source'] + names)})"


def aliases(op):
    """The other names of the function: the export's word, where it differs."""
    word = op["word"]
    if word == op["english"]:
        return []
    return [python_name(word)]


def point_function(index, op):
    names = [python_name(p["english"]) for p in op["parameters"]]
    lines = [sentence(op["summary"]) + ".", "",
             f"Calls {c_signature(op)}."]
    lines += ["", "a: the " + PICTURE]
    for p, name in zip(op["parameters"], names):
        lines.append(f"{name} ({p['type']}, {p['name']}): {p['meaning']}")
    lines += ["out: " + OUT, "", "Returns the result: a new array (of a's kind: a dask array, an Image), or out.",
              "", manual(op)]
    args = ", ".join(["a"] + names + ["out=None"])
    return (f"def {python_name(op['english'])}({args}):\n"
            + docstring(lines)
            + f"    return point({', '.join([str(index), 'a', 'out'] + names)})\n")


def scale_function(index, op):
    english = [p["english"] for p in op["parameters"]]
    if english != SCALE_PARAMETERS or op["destination_after"] != 4:
        raise SystemExit(f"generate_operations: {op['word']} no longer has the parameters "
                         f"{SCALE_PARAMETERS} with the destination after the fourth; "
                         "its Python function needs a new look")
    meaning = {p["english"]: p for p in op["parameters"]}
    lines = [sentence(op["summary"]) + ": the whole of a to width x height.", "",
             f"Calls {c_signature(op)} with the old size 0 (the whole source);",
             "to scale a part of a picture, pass that part: scale(a[y0:y1, x0:x1], ...).",
             "", "a: the " + PICTURE,
             "width, height: the size of the result; with out, at most out's and by default out's",
             "out: where the result goes, top-left, an array with a's dtype and pixels;",
             "        out=a scales in place into a's top-left corner. None: a new array",
             f"debug: True passes {meaning['debug']['name']} 1: {meaning['debug']['meaning']}",
             "        (on standard error outside Windows)",
             "", "Returns the result, an array of the new size: a new array, or out (the",
             "top-left height x width of out where that is smaller).", "", manual(op)]
    return (f"def {python_name(op['english'])}(a, width=None, height=None, out=None, *, debug=False):\n"
            + docstring(lines)
            + f"    return scale_call({index}, a, width, height, out, debug)\n")


def manual(op):
    return f"Manual: docs/operations/{op['word']}.md"


def docstring(lines):
    body = "\n".join(("    " + line).rstrip() for line in lines)
    return '    """' + body.lstrip() + '\n    """\n'


def generate(listing):
    ops = json.loads(listing)
    seen = set()
    for op in ops:
        for name in {python_name(op["english"]), python_name(op["word"])}:
            if name in seen:
                raise SystemExit(f"generate_operations: the name {name} is used twice")
            seen.add(name)
    out = ['"""The operations, one function each. Made by python/generate_operations.py from the',
           "library's list of operations; do not edit. To remake it:",
           "",
           "    build/linux/bin/qkimage-operation-list | /usr/bin/python3 python/generate_operations.py"
           " > python/qkimage/_operations.py",
           '"""',
           "from ._calls import Parameter, operation, register",
           "",
           "OPERATIONS = ("]
    for op in ops:
        out.append(f"    operation({op['word']!r}, {op['ordinal']}, {op['english']!r},")
        out.append(f"              {op['summary']!r},")
        out.append(f"              {op['demo']!r}, {op['destination_after']}, (")
        for p in op["parameters"]:
            out.append(f"        Parameter({p['name']!r}, {p['type']!r}, {p['english']!r},")
            out.append(f"                  {p['meaning']!r}),")
        out.append("    )),")
    out.append(")")
    out.append("point, scale_call = register(OPERATIONS)")
    names = []
    for index, op in enumerate(ops):
        resizes = op["destination_after"] != len(op["parameters"])
        block = (scale_function if resizes else point_function)(index, op)
        names.append(python_name(op["english"]))
        for alias in aliases(op):
            block += f"\n{alias} = {python_name(op['english'])}\n"
            names.append(alias)
        out += ["", "", block.rstrip("\n")]
    out += ["", ""]
    out.append("__all__ = [")
    out += [f"    {n!r}," for n in names]
    out.append("]")
    return "\n".join(out) + "\n"


STUB_HEAD = '''"""Types of the qkimage package. Made by python/generate_operations.py --stubs from the
library's list of operations; do not edit."""
from typing import Any, Callable, NamedTuple, Optional, Protocol, Tuple, TypeVar, Union, overload

import numpy
import numpy.typing

__version__: str
library_path: str

# A picture: bytes (H x W x 3 or 4) or 5-5-5 words (H x W); the result has a's type.
_Array = TypeVar("_Array", numpy.typing.NDArray[numpy.uint8], numpy.typing.NDArray[numpy.uint16])


class _DaskArray(Protocol):
    """A dask array (dask.array.Array): the result is one too, computed chunk by chunk."""
    @property
    def chunks(self) -> Tuple[Tuple[int, ...], ...]: ...
    def map_blocks(self, *args: Any, **kwargs: Any) -> Any: ...


class _PillowImage(Protocol):
    """A Pillow image (PIL.Image.Image) in mode RGB, RGBA or L."""
    @property
    def mode(self) -> str: ...
    def getbands(self) -> Tuple[str, ...]: ...


_Lazy = TypeVar("_Lazy", bound=_DaskArray)
_Image = TypeVar("_Image", bound=_PillowImage)


class Parameter(NamedTuple):
    name: str
    type: str
    english: str
    meaning: str


class Operation(NamedTuple):
    word: str
    ordinal: int
    english: str
    summary: str
    demo: str
    destination_after: int
    parameters: Tuple[Parameter, ...]
    function: Callable[..., int]


OPERATIONS: Tuple[Operation, ...]


def from_rgb(rgb: numpy.typing.NDArray[numpy.uint8]) -> numpy.typing.NDArray[numpy.uint8]: ...
def to_rgb(a: numpy.typing.NDArray[numpy.uint8]) -> numpy.typing.NDArray[numpy.uint8]: ...
def to_555(a: numpy.typing.NDArray[numpy.uint8]) -> numpy.typing.NDArray[numpy.uint16]: ...
def from_555(words: numpy.typing.NDArray[numpy.uint16]) -> numpy.typing.NDArray[numpy.uint8]: ...
'''

_PY_TYPES = {"int32": "int", "float32": "float"}


def stub_overloads(name, parameters, tail_array, tail_other, result_array="_Array"):
    """The three forms of a function: numpy arrays, dask arrays and Pillow images."""
    head = ", ".join(["a: {a}"] + parameters)
    lines = []
    for a, tail, result in (("_Array", tail_array, result_array), ("_Lazy", tail_other, "_Lazy"),
                            ("_Image", tail_other, "_Image")):
        lines += ["@overload",
                  f"def {name}({head.format(a=a)}{', ' if tail and head else ''}{tail}) -> {result}: ..."]
    return lines


def stubs(listing):
    ops = json.loads(listing)
    out = [STUB_HEAD]
    for op in ops:
        names = [python_name(op["english"])] + aliases(op)
        resizes = op["destination_after"] != len(op["parameters"])
        for name in names:
            if keyword.iskeyword(name):
                continue
            if resizes:
                out += stub_overloads(name, [], "width: Optional[int] = None, height: Optional[int] = None, "
                                      "out: Optional[_Array] = None, *, debug: bool = False",
                                      "width: int, height: int, out: None = None, *, debug: bool = False")
            else:
                parameters = [f"{python_name(p['english'])}: {_PY_TYPES[p['type']]}" for p in op["parameters"]]
                out += stub_overloads(name, parameters, "out: Optional[_Array] = None", "out: None = None")
            out.append("")
    return "\n".join(out).rstrip("\n") + "\n"


if __name__ == "__main__":
    if sys.argv[1:] == ["--stubs"]:
        sys.stdout.write(stubs(sys.stdin.read()))
    elif sys.argv[1:]:
        raise SystemExit("usage: generate_operations.py [--stubs] < list.json")
    else:
        sys.stdout.write(generate(sys.stdin.read()))
