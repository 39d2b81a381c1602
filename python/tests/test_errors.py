"""Every error the package raises, and its message."""
import re

import numpy
import pytest

import qkimage

U8 = numpy.zeros((2, 3, 3), numpy.uint8)
U16 = numpy.zeros((2, 3), numpy.uint16)


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


CASES = [
    # what a picture must be
    (lambda: qkimage.invert([[1, 2, 3]]), TypeError,
     "qkimage.invert: a must be a numpy array (H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or "
     "H x W uint16 (5-5-5: r in bits 11-15, g in 6-10, b in 0-4)), a dask array of one or a Pillow Image "
     "(RGB, RGBA or L), got list"),
    (lambda: qkimage.invert(numpy.zeros((2, 2, 3), numpy.float32)), TypeError,
     "qkimage.invert: a is a float32 array of shape (2, 2, 3); pictures are H x W x 3 uint8"),
    (lambda: qkimage.invert(numpy.zeros((2, 2, 3), numpy.float32)), TypeError,
     "Convert floats first, e.g. (numpy.clip(a, 0, 1) * 255).round().astype(numpy.uint8) for values from 0 to 1"),
    (lambda: qkimage.invert(numpy.zeros((2, 2), numpy.int16)), TypeError,
     "qkimage.invert: a is a int16 array of shape (2, 2); pictures are H x W x 3 uint8"),
    (lambda: qkimage.invert(numpy.zeros((2, 2), ">u2")), TypeError,
     "qkimage.invert: a holds big-endian 16-bit words; the library reads little-endian ones: "
     "convert with a.astype('<u2')"),
    (lambda: qkimage.invert(numpy.zeros((2, 2), numpy.uint8)), ValueError,
     "qkimage.invert: a is a uint8 array of shape (2, 2); pictures are H x W x 3 uint8 (b, g, r), "
     "H x W x 4 uint8 (b, g, r, x) or H x W uint16 (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); "
     "a grey picture needs three channels: numpy.repeat(a[:, :, numpy.newaxis], 3, axis=2)"),
    (lambda: qkimage.invert(numpy.zeros((2, 2, 2), numpy.uint8)), ValueError,
     "qkimage.invert: a is a uint8 array of shape (2, 2, 2); pictures are"),
    (lambda: qkimage.invert(numpy.zeros((2, 2, 3), numpy.uint16)), ValueError,
     "qkimage.invert: a is a uint16 array of shape (2, 2, 3); uint16 pictures are H x W 5-5-5 words "
     "(for 16 bits per channel convert to uint8 first)"),
    # pixels within a row must be packed
    (lambda: qkimage.invert(U8[:, ::-1]), ValueError,
     "qkimage.invert: the pixels within a row of a must be packed: strides (rows, 3, 1), got (9, -3, 1); "
     "a mirrored, channel-reversed or skipping view needs a packed copy: numpy.ascontiguousarray(a)"),
    (lambda: qkimage.invert(U8[..., ::-1]), ValueError, "strides (rows, 3, 1), got (9, 3, -1)"),
    (lambda: qkimage.invert(numpy.zeros((2, 2, 4), numpy.uint8)[..., :3]), ValueError,
     "strides (rows, 3, 1), got (8, 4, 1)"),
    (lambda: qkimage.invert(U16[:, ::2]), ValueError, "strides (rows, 2), got (6, 4)"),
    (lambda: qkimage.invert(numpy.zeros((2, 3, 3), numpy.uint8, order="F")), ValueError,
     "strides (rows, 3, 1), got (1, 2, 6)"),
    (lambda: qkimage.invert(numpy.lib.stride_tricks.as_strided(U16, (3, 2), (2**31, 2))), ValueError,
     "qkimage.invert: the row stride of a (2147483648 bytes) does not fit in 32 bits; make a packed copy: "
     "numpy.ascontiguousarray(a)"),
    # out
    (lambda: qkimage.invert(U8, out=[]), TypeError, "qkimage.invert: out must be a numpy array or None, got list"),
    (lambda: qkimage.invert(U8, out=read_only(U8)), ValueError,
     "qkimage.invert: out is read-only; give a writable array, or leave out= off for a new one"),
    (lambda: (lambda a: qkimage.invert(a, out=a))(read_only(U8)), ValueError, "qkimage.invert: a is read-only"),
    (lambda: qkimage.invert(U8, out=numpy.zeros((2, 3, 3), numpy.uint16)), TypeError,
     "qkimage.invert: out is uint16, a is uint8; they must be alike"),
    (lambda: qkimage.invert(U8, out=numpy.zeros((2, 3, 4), numpy.uint8)), ValueError,
     "qkimage.invert: out has shape (2, 3, 4), a has (2, 3, 3); they must be alike"),
    (lambda: qkimage.invert(U8, out=numpy.zeros((3, 3, 3), numpy.uint8)), ValueError,
     "qkimage.invert: out has shape (3, 3, 3), a has (2, 3, 3)"),
    (lambda: qkimage.invert(U8, out=numpy.zeros((2, 6, 3), numpy.uint8)[:, ::2]), ValueError,
     "qkimage.invert: the pixels within a row of out must be packed"),
    # parameters
    (lambda: qkimage.threshold(U8, 1.5, 2, 3), TypeError,
     "qkimage.threshold: red (RedThreshold) must be an integer, got float 1.5"),
    (lambda: qkimage.threshold(U8, 2**31, 2, 3), ValueError,
     "qkimage.threshold: red (RedThreshold) must fit in a signed 32-bit integer, got 2147483648"),
    (lambda: qkimage.shift_left_add(U8, 0, 0, 0, 0, -2**31 - 1, 0), ValueError,
     "qkimage.shift_left_add: green_add (GreenAdd) must fit in a signed 32-bit integer, got -2147483649"),
    (lambda: qkimage.grey(U8, "0.3", 0.6, 0.1), TypeError,
     "qkimage.grey: red (RedKoef) must be a real number, got str '0.3'"),
    (lambda: qkimage.threshold(U8, 1, 2), TypeError, "missing 1 required positional argument: 'blue'"),
    # a float that would round past the largest 32-bit float (inf, -inf and nan go through)
    (lambda: qkimage.multiply(U8, 1e40, 1, 1), ValueError,
     "qkimage.multiply: red (RedKoef) does not fit in a 32-bit float, got 1e+40"),
    (lambda: qkimage.replace_colour(U8, 0, 0, 0, 0, 0, 0, -3.4028235677973366e38), ValueError,
     "qkimage.replace_colour: tolerance (Tolerance) does not fit in a 32-bit float, got -3.4028235677973366e+38"),
    (lambda: qkimage.grey(U8, 0.3, 0.6, 10**39), ValueError,
     "qkimage.grey: blue (BlueKoef) does not fit in a 32-bit float, got 1000000000000000000000000000000000000000"),
    # scale
    (lambda: qkimage.scale(U8, 4), TypeError, "qkimage.scale: give width and height, or out to take them from"),
    (lambda: qkimage.scale(U8, -1, 2), ValueError, "qkimage.scale: width must be from 0 to 2**31 - 1, got -1"),
    (lambda: qkimage.scale(U8, 2, 2.0), TypeError, "qkimage.scale: height must be an integer, got float 2.0"),
    (lambda: qkimage.scale(U8, 5, 2, out=numpy.zeros((4, 4, 3), numpy.uint8)), ValueError,
     "qkimage.scale: width must be from 0 to out's width, 4, got 5"),
    (lambda: qkimage.scale(U8, out=numpy.zeros((4, 4, 4), numpy.uint8)), ValueError,
     "qkimage.scale: out has shape (4, 4, 4), a has (2, 3, 3); their pixels must be alike"),
    (lambda: qkimage.scale(U8, out=read_only(U8)), ValueError, "qkimage.scale: out is read-only"),
    (lambda: qkimage.scale(numpy.zeros((0, 3, 3), numpy.uint8), 2, 2), ValueError,
     "qkimage.scale: a has shape (0, 3, 3); an empty picture cannot be scaled to 2 x 2"),
    # conversions
    (lambda: qkimage.from_rgb(numpy.zeros((2, 2), numpy.uint8)), ValueError,
     "qkimage.from_rgb: rgb is a uint8 array of shape (2, 2); it takes H x W x 3 (r, g, b) or "
     "H x W x 4 (r, g, b, a); a grey (mode 'L') or palette picture: picture.convert('RGB') first"),
    (lambda: qkimage.from_rgb(numpy.zeros((2, 2, 3))), TypeError,
     "qkimage.from_rgb: rgb is a float64 array of shape (2, 2, 3); it takes uint8 arrays"),
    (lambda: qkimage.to_rgb("picture"), TypeError, "qkimage.to_rgb: a must be a numpy array"),
    (lambda: qkimage.to_555(U16), TypeError, "qkimage.to_555: a is a uint16 array of shape (2, 3); "
     "it takes uint8 arrays H x W x 3 (b, g, r) or H x W x 4 (b, g, r, a)"),
    (lambda: qkimage.from_555(U8), TypeError, "qkimage.from_555: words is a uint8 array of shape (2, 3, 3); "
     "it takes H x W uint16"),
    (lambda: qkimage.from_555(numpy.zeros(4, numpy.uint16)), ValueError,
     "qkimage.from_555: words is a uint16 array of shape (4,); it takes H x W"),
    (lambda: qkimage.from_555(None), TypeError, "qkimage.from_555: words must be a numpy array"),
]


@pytest.mark.parametrize("call, error, message", CASES, ids=[f"{i}-{c[2][:40]}" for i, c in enumerate(CASES)])
def test_error_messages(call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call()


def test_floats_that_a_32_bit_float_holds_go_through():
    a = numpy.arange(18, dtype=numpy.uint8).reshape(2, 3, 3) * 14
    for value in (float("inf"), float("-inf"), float("nan"), 3.4028235677973362e38, 1e-50, numpy.float64(2.5)):
        # as the C function takes the float it rounds to
        numpy.testing.assert_array_equal(qkimage.multiply(a, value, 1, value),
                                         qkimage.multiply(a, float(numpy.float32(value)), 1,
                                                          float(numpy.float32(value))),
                                         err_msg=str(value))


def test_a_failed_call_writes_nothing():
    out = numpy.full((2, 3, 3), 7, numpy.uint8)
    with pytest.raises(ValueError):
        qkimage.threshold(U8, 2**31, 0, 0, out=out)
    assert (out == 7).all()
