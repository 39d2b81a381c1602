"""A Python host of the library through the manual's ctypes declarations
(docs/hosts/python.md), which tests/docs/host_test.py extracts into qkimage_ctypes.py, with
the page's example as example.py. Also checks the texts of docs/messages.md as a host
without a desktop sees them, on standard error."""
import ctypes
import os
import sys
import tempfile

from qkimage_ctypes import SIGNATURES, BufferInfo, load

failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    if not ok:
        failures += 1


def describe(buffer, width, height, pitch, fmt):
    return BufferInfo(Pitch=pitch, DataAdress=ctypes.addressof(buffer), Width=width, Height=height, Depth=24,
                      Format=fmt)


def stderr_of(call):
    """What call() writes to file descriptor 2, and its result."""
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as f:
        os.dup2(f.fileno(), 2)
        try:
            result = call()
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        f.seek(0)
        return result, f.read().decode()


pointer = ctypes.sizeof(ctypes.c_void_p)
check(ctypes.sizeof(BufferInfo) == (112 if pointer == 8 else 108), f"record size {ctypes.sizeof(BufferInfo)}")
offsets = [getattr(BufferInfo, f).offset for f in ("Pitch", "DataAdress", "Width", "Height", "Depth", "Format")]
check(offsets == [56, 72, 92, 96, 100, 104], f"field offsets {offsets}")
check(len(SIGNATURES) == 16, "sixteen functions declared")

# The page's example, as a user runs it: it loads the library itself.
pixels = (ctypes.c_uint8 * (640 * 480 * 3))(*([100] * (640 * 480 * 3)))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "example.py")) as f:
    exec(f.read(), {"pixels": pixels, "BufferInfo": BufferInfo, "load": load, "ctypes": ctypes})
check(list(pixels[:3]) == [60, 100, 130] and pixels[-1] == 130,
      f"the page's example: multiply by 1.3, 1, 0.6 in place: {list(pixels[:3])}")

lib = load()
px = (ctypes.c_uint8 * 4)()
src = describe(px, 1, 1, 3, 3)

px[0:3] = [0, 0, 255]
check(lib.qk_image_monochrome(src, 0.299, 0.587, 0.114, None) == 0, "monochrome returns 0")
check(list(px[:3]) == [0x4C] * 3, f"monochrome with c_float weights: {list(px[:3])}")

px[0:3] = [1, 2, 3]
lib.qk_image_lintform(src, 0, 0, 1, 0, 1, 0, 1, 0, 0, None)
check(list(px[:3]) == [3, 2, 1], f"lintform swaps red and blue: {list(px[:3])}")

out = (ctypes.c_uint8 * 4)(0xEE, 0xEE, 0xEE, 0xEE)
px[0:3] = [200, 100, 50]
lib.qk_image_shr_add(src, 1, 2, 3, 10, 20, -30, describe(out, 1, 1, 3, 3))
check(list(out) == [251, 45, 35, 0xEE] and px[0] == 200, f"shr_add into a destination: {list(out)}")

words = (ctypes.c_uint16 * 14)(*range(14))
scaled = (ctypes.c_uint16 * 10)()
r = lib.qk_image_scale(describe(words, 14, 1, 28, 1), 14, 1, 10, 1, describe(scaled, 10, 1, 20, 1), 0)
check(r == 0 and list(scaled) == [0, 1, 2, 4, 5, 7, 8, 9, 11, 12], f"scale 14 to 10 takes columns {list(scaled)}")

px[0:3] = [10, 10, 10]
lib.qk_image_multiply(src, 2.1e8, float("inf"), float("nan"), None)
check(list(px[:3]) == [0, 0, 255], f"multiply by NaN, infinity, 2.1e8: {list(px[:3])}")

# The messages, as docs/messages.md shows them for a host without a desktop.
result, text = stderr_of(lambda: lib.qk_image_not(None, None))
check(result == 1 and text == "Quendrik Image Lib : Error\nSource buffer not found\n", f"the error box: {text!r}")

big = (ctypes.c_uint8 * (640 * 480 * 3))()
picture = describe(big, 640, 480, 640 * 3, 3)
result, text = stderr_of(lambda: lib.qk_image_scale(picture, 0, 0, 320, 240, None, 1))
address = ctypes.c_ssize_t(ctypes.addressof(big)).value
expected = ("Quendrik Image Lib :Source buffer information\n"
            f"Pitch 1920 DataAdress: {address}\nWidth: 640 Height 480 Depth: 24 Format: 3\n"
            "Quendrik Image Lib : Buffers sizes\n"
            "Old Width: 640 New Width: 320 Old Height: 480 New Height: 240 WidthKoef 2 HeightKoef 2\n")
check(result == 0 and text == expected, f"the scaling diagnostics: {text!r}")

result, text = stderr_of(lambda: lib.qk_image_scale(picture, 0, 0, 0, 240, None, 1))
check(text.endswith("Old Width: 640 New Width: 0 Old Height: 480 New Height: 240 "
                    "WidthKoef -2147483648 HeightKoef 2\n"), f"an infinite ratio: {text!r}")

if failures:
    sys.exit(1)
print("all passed")
