#!/usr/bin/python3
"""The cost of one call from Python, beside cv2's for the same work, in one process:

    /usr/bin/python3 python/bench/per_call.py        (Debian's python3-opencv for cv2)

For each operation and size: microseconds per call of qkimage (a new array, as a user
calls it), of qkimage through ctypes alone (what the package does without its C
module), and of cv2, and qkimage's time as a multiple of cv2's. The last row is the bare
ctypes call of the export on a record made beforehand, the least any ctypes layer can
cost. The best of several runs is taken; figures vary with the machine's load.
"""
import ctypes
import os
import sys
import timeit

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import qkimage  # noqa: E402
from qkimage import _calls, _pictures  # noqa: E402

import cv2  # noqa: E402

SIZES = {"1x1": (1, 1), "64x64": (64, 64), "1080p": (1080, 1920)}


def peers(a):
    """(operation, the qkimage call, the cv2 call doing the same work)."""
    half = (a.shape[1] // 2 or 1, a.shape[0] // 2 or 1)
    matrix = numpy.array([[0, 1, 0], [0, 0, 1], [1, 0, 0]], numpy.float32)
    return [
        ("invert", lambda: qkimage.invert(a), lambda: cv2.bitwise_not(a)),
        ("threshold", lambda: qkimage.threshold(a, 128, 128, 128),
         lambda: cv2.threshold(a, 127, 255, cv2.THRESH_BINARY)[1]),
        ("multiply", lambda: qkimage.multiply(a, 0.6, 1.0, 1.3), lambda: cv2.multiply(a, (0.6, 1.0, 1.3, 0))),
        ("colour_matrix", lambda: qkimage.colour_matrix(a, 0, 1, 0, 0, 0, 1, 1, 0, 0),
         lambda: cv2.transform(a, matrix)),
        ("scale", lambda: qkimage.scale(a, *half), lambda: cv2.resize(a, half, interpolation=cv2.INTER_NEAREST)),
    ]


def ctypes_alone(name, a):
    op = next(op for op in qkimage.OPERATIONS if op.english == name)
    if name == "scale":
        half = (a.shape[1] // 2 or 1, a.shape[0] // 2 or 1)
        return lambda: _calls.run_scale(op, a, half[0], half[1], None, False)
    values = {"invert": [], "threshold": [128] * 3, "multiply": [0.6, 1.0, 1.3],
              "colour_matrix": [0, 1, 0, 0, 0, 1, 1, 0, 0]}[name]
    return lambda: _calls.run(op, a, values, None)


def microseconds(call):
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    return min(timer.repeat(5, number)) / number * 1e6


def main():
    print(f"qkimage {qkimage.__version__} ({qkimage.library_path}), C module: "
          f"{'yes' if _calls.FAST is not None else 'no'}; cv2 {cv2.__version__}, {cv2.getNumThreads()} threads")
    print(f"{'operation':<14} {'size':<6} {'qkimage µs':>11} {'ctypes µs':>10} {'cv2 µs':>9} {'qkimage/cv2':>12}")
    for size, shape in SIZES.items():
        a = numpy.random.default_rng(1).integers(0, 256, shape + (3,), numpy.uint8)
        for name, ours, theirs in peers(a):
            q, c, t = microseconds(ours), microseconds(ctypes_alone(name, a)), microseconds(theirs)
            print(f"{name:<14} {size:<6} {q:>11.3f} {c:>10.3f} {t:>9.3f} {q / t:>12.2f}")
    a = numpy.zeros((1, 1, 3), numpy.uint8)
    record = ctypes.byref(_pictures.record(a, _pictures.layout(a, "a", "bench")))
    export = qkimage.OPERATIONS[4].function  # qk_image_not, in place
    print(f"{'bare ctypes':<14} {'1x1':<6} {microseconds(lambda: export(record, None)):>11.3f}"
          "   (qk_image_not on a record made beforehand)")


if __name__ == "__main__":
    main()
