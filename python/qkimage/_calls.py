"""Calling the exports on numpy arrays.

Every call goes through ctypes, which lets go of the GIL for the time the library runs:
other Python threads go on meanwhile, and several threads may call at once (the library
keeps no state between calls).
"""
import collections
import ctypes
import math
import numbers
import operator
import struct

import numpy

from . import _library
from ._pictures import INT32_MAX, BufferInfo, layout, record, same_pixels, writable

LIBRARY, LIBRARY_PATH = _library.load()
FAST = _library.load_extension()

Parameter = collections.namedtuple("Parameter", "name type english meaning")
Parameter.__doc__ = """A parameter of an export: its name in the header, its C type (int32 or
float32), the name the Python function gives it, and what it means."""

Operation = collections.namedtuple(
    "Operation", "word ordinal english summary demo destination_after parameters function")
Operation.__doc__ = """An operation of the library: the export is qk_image_<word> at ordinal
`ordinal`; `english` is the Python function's name; `parameters` the arguments between the
records; the destination record comes after `destination_after` of them; `demo` parameters
that show what it does; `function` the ctypes function of the export."""

_RECORD = ctypes.POINTER(BufferInfo)
FLOAT32_MAX = 3.4028234663852886e38


def _fits_float32(number):
    try:
        struct.pack("<f", number)  # refuses what rounds past the largest float (native "f" does not)
    except OverflowError:
        return False
    return True
_C_TYPES = {"int32": ctypes.c_int32, "float32": ctypes.c_float}


def operation(word, ordinal, english, summary, demo, destination_after, parameters):
    """An entry of the list, bound to its export in the loaded library."""
    try:
        function = getattr(LIBRARY, "qk_image_" + word)
    except AttributeError:
        raise ImportError(f"qkimage: {LIBRARY_PATH} has no qk_image_{word}; it does not match "
                          "this package") from None
    types = [_C_TYPES[p.type] for p in parameters]
    types.insert(destination_after, _RECORD)
    function.argtypes = [_RECORD] + types
    function.restype = ctypes.c_int32
    return Operation(word, ordinal, english, summary, demo, destination_after, tuple(parameters),
                     function)


def _leaves_bytes(op):
    """What the library leaves of its target: 2 the pixels it does not replace, 1 byte 3 of
    4-byte pixels, 0 nothing."""
    if op.english == "replace_colour":
        return 2
    return 0 if op.english in ("invert", "scale") else 1


def _point_fallback(op):
    def call(a, out, *values):
        return run(op, a, values, out)
    return call


def _scale_fallback(op):
    def call(a, width, height, out, debug):
        return run_scale(op, a, width, height, out, debug)
    return call


def register(operations):
    """Hands each operation's export to the C module, where there is one; the functions
    that call operation index of the list: point(index, a, out, *values) and
    scale_call(index, a, width, height, out, debug)."""
    if FAST is None:
        return point, scale_call
    done = set()
    for index, op in enumerate(operations):
        scales = op.destination_after != len(op.parameters)
        types = "".join(p.type[0] for p in op.parameters)
        address = ctypes.cast(op.function, ctypes.c_void_p).value
        fallback = (_scale_fallback if scales else _point_fallback)(op)
        if FAST.register(index, address, types, op.word, _leaves_bytes(op), fallback, scales):
            done.add(index)
    if len(done) == len(operations):
        return FAST.point, FAST.scale

    # An export the C module cannot call: the Python layer calls those.
    def some_point(index, a, out, *values):
        if index in done:
            return FAST.point(index, a, out, *values)
        return run(operations[index], a, values, out)

    def some_scale(index, a, width, height, out, debug):
        if index in done:
            return FAST.scale(index, a, width, height, out, debug)
        return run_scale(operations[index], a, width, height, out, debug)

    return some_point, some_scale


def _operations():
    from ._operations import OPERATIONS
    return OPERATIONS


def point(index, a, out, *values):
    """Operation index of the list on a (the C module's point, where there is one)."""
    return run(_operations()[index], a, values, out)


def scale_call(index, a, width, height, out, debug):
    return run_scale(_operations()[index], a, width, height, out, debug)


def _other_kind(a):
    """The module that takes a when it is a dask array or a Pillow image, or None."""
    kind = type(a).__module__
    if kind.startswith("dask."):
        from . import _dask
        return _dask
    if kind.startswith("PIL."):
        from . import _pillow
        return _pillow
    return None


def _where(op):
    return "qkimage." + op.english


def _value(op, parameter, value):
    if parameter.type == "int32":
        try:
            number = operator.index(value)
        except TypeError:
            raise TypeError(f"{_where(op)}: {parameter.english} ({parameter.name}) must be an integer, "
                            f"got {type(value).__name__} {value!r}") from None
        if not -2**31 <= number <= INT32_MAX:
            raise ValueError(f"{_where(op)}: {parameter.english} ({parameter.name}) must fit in a "
                             f"signed 32-bit integer, got {number}")
        return number
    if isinstance(value, numbers.Real):
        number = float(value)
        # Rounded to the nearest 32-bit float by the call; a finite number that would round
        # to an infinity is refused, inf, -inf and nan go through as the C functions take them.
        if abs(number) > FLOAT32_MAX and math.isfinite(number) and not _fits_float32(number):
            raise ValueError(f"{_where(op)}: {parameter.english} ({parameter.name}) does not fit in "
                             f"a 32-bit float, got {value!r}")
        return number
    raise TypeError(f"{_where(op)}: {parameter.english} ({parameter.name}) must be a real number, "
                    f"got {type(value).__name__} {value!r}")


def _call(op, source, values, destination):
    arguments = list(values)
    arguments.insert(op.destination_after, destination)
    result = op.function(source, *arguments)
    if result != 0:
        raise RuntimeError(f"qk_image_{op.word} returned {result}")


def _target(op, a, found, out):
    """Checks out against a; (out, whether it is a's own pixels)."""
    where = _where(op)
    if not isinstance(out, numpy.ndarray):
        raise TypeError(f"{where}: out must be a numpy array or None, got {type(out).__name__}")
    if same_pixels(out, a):
        writable(out, "a", where)
        return True
    if out.dtype != a.dtype:
        raise TypeError(f"{where}: out is {out.dtype}, a is {a.dtype}; they must be alike")
    writable(out, "out", where)
    layout(out, "out", where)
    return False


def run(op, a, values, out):
    """The operation on picture a: into a new array, into out, or in place when out is a.

    The result is always what working in place on a copy of a gives. Where the library
    leaves bytes of its target alone (byte 3 of 4-byte pixels under the channel operations,
    the pixels that replace_colour does not replace), they hold a's bytes, whether the
    result is new or goes into out."""
    where = _where(op)
    if not isinstance(a, numpy.ndarray) and (other := _other_kind(a)) is not None:
        values = [_value(op, p, v) for p, v in zip(op.parameters, values)]
        return other.point(op, a, values, out)
    found = layout(a, "a", where)
    values = [_value(op, p, v) for p, v in zip(op.parameters, values)]
    in_place = False
    if out is not None:
        in_place = _target(op, a, found, out)
        if not in_place and out.shape != a.shape:
            raise ValueError(f"{where}: out has shape {out.shape}, a has {a.shape}; they must be alike")
    if a.shape[0] == 0 or a.shape[1] == 0:
        return a.copy() if out is None else out
    if in_place:
        _call(op, ctypes.byref(record(a, found)), values, None)
        return out
    leaves_bytes = op.english == "replace_colour" or (found.size == 4 and op.english != "invert")
    if out is None:
        out = numpy.empty(a.shape, a.dtype)
    elif numpy.may_share_memory(a, out):
        a = a.copy()  # the result must not depend on the order pixels are written in
    if leaves_bytes:
        numpy.copyto(out, a)
        _call(op, ctypes.byref(record(out, found)), values, None)
    else:
        _call(op, ctypes.byref(record(a, found)), values, ctypes.byref(record(out, found)))
    return out


def _size(op, name, value, limit):
    where = _where(op)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{where}: {name} must be an integer, got {type(value).__name__} {value!r}") from None
    if number < 0 or number > limit:
        bound = "2**31 - 1" if limit == INT32_MAX else f"out's {name}, {limit}"
        raise ValueError(f"{where}: {name} must be from 0 to {bound}, got {number}")
    return number


def run_scale(op, a, width, height, out, debug):
    """Nearest-neighbour scaling of the whole of a to width x height."""
    where = _where(op)
    if not isinstance(a, numpy.ndarray) and (other := _other_kind(a)) is not None:
        if width is None or height is None:
            raise TypeError(f"{where}: give width and height")
        return other.scale(op, a, _size(op, "width", width, INT32_MAX),
                           _size(op, "height", height, INT32_MAX), out, debug)
    found = layout(a, "a", where)
    in_place = False
    if out is None:
        if width is None or height is None:
            raise TypeError(f"{where}: give width and height, or out to take them from")
        width = _size(op, "width", width, INT32_MAX)
        height = _size(op, "height", height, INT32_MAX)
        out = numpy.empty((height, width) + a.shape[2:], a.dtype)
    else:
        in_place = _target(op, a, found, out)
        if out.shape[2:] != a.shape[2:]:
            raise ValueError(f"{where}: out has shape {out.shape}, a has {a.shape}; their pixels "
                             "must be alike")
        width = out.shape[1] if width is None else _size(op, "width", width, out.shape[1])
        height = out.shape[0] if height is None else _size(op, "height", height, out.shape[0])
    result = out if (height, width) == out.shape[:2] else out[:height, :width]
    if width == 0 or height == 0:
        return result
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError(f"{where}: a has shape {a.shape}; an empty picture cannot be scaled "
                         f"to {width} x {height}")
    if not in_place and numpy.may_share_memory(a, out):
        a = a.copy()
    # Old width and height 0: the whole source.
    values = [0, 0, width, height, 1 if debug else 0]
    destination = None if in_place else ctypes.byref(record(out, found))
    _call(op, ctypes.byref(record(a, found)), values, destination)
    return result
