"""Each operation on small pictures against worked values, as a new array, into out and in
place."""
import math

import numpy
import pytest

import qkimage
from conftest import pixels

NAN, INF = math.nan, math.inf
P = pixels
IDENTITY = (1, 0, 0, 0, 1, 0, 0, 0, 1)
SEARCH, NEW = (10, 20, 30), (200, 100, 50)

# (function, parameters, picture, expected); 3- and 4-byte pixels as bytes 0, 1, 2[, 3].
CASES = [
    ("invert", (), P((0x12, 0x34, 0x80)), P((0xED, 0xCB, 0x7F))),
    ("invert", (), P(0x0000, 0x1234), P(0xFFFF, 0xEDCB)),
    ("invert", (), P((1, 2, 3, 4)), P((0xFE, 0xFD, 0xFC, 0xFB))),

    ("grey", (0.299, 0.587, 0.114), P((0, 0, 0xFF)), P((0x4C, 0x4C, 0x4C))),
    ("grey", (0.299, 0.587, 0.114), P((0, 0, 0xFF, 0x77)), P((0x4C, 0x4C, 0x4C, 0x77))),
    ("grey", (0.5, 0, 0), P(5 << 11, 7 << 11), P(0x1082, 0x2104)),
    ("grey", (1, 1, 1), P(0xFFFF, 0x0020), P(0xFFDF, 0x0000)),
    ("grey", (-1, 0, 0), P((0, 0, 1)), P((0xFF, 0xFF, 0xFF))),
    ("grey", (-1, 0, 0), P(0x0800), P(0xFFFF)),
    ("grey", (0, 0, 0), P((9, 99, 199)), P((0, 0, 0))),

    ("threshold", (200, 129, 0), P((0x0A, 0x80, 0xC8)), P((0xFF, 0x00, 0xFF))),
    ("threshold", (200, 129, 0), P((0x0A, 0x80, 0xC8, 0x42)), P((0xFF, 0x00, 0xFF, 0x42))),
    ("threshold", (100, 256, 256), P(12 << 11, 11 << 11), P(0xF800, 0x0000)),
    ("threshold", (0, 0, 0), P(0x0000, 0x1234), P(0xFFDF, 0xFFDF)),
    ("threshold", (0, -5, 0), P((0, 0, 0)), P((0xFF, 0xFF, 0xFF))),
    ("threshold", (256, 248, 255), P(0xFFFF), P(0x07DF)),

    ("colour_matrix", IDENTITY, P(0xFFFF), P(0xFFDF)),
    ("colour_matrix", (0, 0, 1, 0, 1, 0, 1, 0, 0), P((1, 2, 3)), P((3, 2, 1))),
    ("colour_matrix", (2, 0, 0, 0, 1, 0, 0, 0, 1), P((0, 0, 200)), P((0, 0, 0x90))),
    ("colour_matrix", (1, 0, 0, 0, 1, 0, 0, 0, 2), P(0x001F), P(0x003E)),
    ("colour_matrix", (0, 0, 0, 0, 2, 0, 0, 0, 0), P(0x07C0), P(0x0F80)),
    ("colour_matrix", (-1, 0, 0, 0, 0, 0, 0, 0, 0), P((0, 0, 1)), P((0, 0, 0xFF))),
    ("colour_matrix", (-1, 0, 0, 0, 0, 0, 0, 0, 0), P(0x0800), P(0xF800)),
    ("colour_matrix", (0.5, 0, 0, 0, 1, 0, 0, 0, 1), P((0, 0, 5), (0, 0, 7)), P((0, 0, 2), (0, 0, 4))),

    ("replace_colour", SEARCH + NEW + (10,), P((0x1E, 0x14, 0x0A)), P((0x32, 0x64, 0xC8))),
    ("replace_colour", SEARCH + NEW + (10,), P((0x1E, 0x14, 0x0F)), P((0x28, 0x3C, 0x6B))),
    ("replace_colour", SEARCH + NEW + (10,), P((0x1E, 0x14, 0x14), (0x1E, 0x14, 0x15)),
     P((0x1E, 0x14, 0x14), (0x1E, 0x14, 0x15))),
    ("replace_colour", SEARCH + NEW + (10,), P((0x1E, 0x14, 0x0A, 0x99)), P((0x32, 0x64, 0xC8, 0x99))),
    ("replace_colour", SEARCH + (300, -8, 50, 10), P((0x1E, 0x14, 0x0A)), P((0x32, 0xF8, 0x2C))),
    ("replace_colour", (100, 100, 100, 100, 0, 0, 23), P((0x67, 0x6F, 0x64)), P((0x33, 0x37, 0x64))),
    ("replace_colour", SEARCH + NEW + (-1,), P((0x1E, 0x14, 0x0A)), P((0x1E, 0x14, 0x0A))),
    ("replace_colour", SEARCH + NEW + (NAN,), P((0x1E, 0x14, 0x0A)), P((0x1E, 0x14, 0x0A))),
    ("replace_colour", (80, 160, 240, 255, 0, 0, 20), P(0x551E, 0x5D1E, 0x5D3E, 0x0000),
     P(0xF800, 0xAA8F, 0xAA8F, 0x0000)),
    ("replace_colour", (80, 160, 240, 255, 0, 0, 7.5), P(0x551E), P(0xF800)),
    ("replace_colour", (80, 160, 240, 300, 0, 0, 20), P(0x551E), P(0x2800)),

    ("shift_right_add", (0, 0, 0, 0, 0, 8), P(0x001F), P(0x0020)),
    ("shift_right_add", (0, 0, 0, 0, 0, 7), P(0x001F), P(0x001F)),
    ("shift_right_add", (0, 0, 0, 0, 0, -8), P(0x0000), P(0xFFFF)),
    ("shift_right_add", (0, 0, 0, 0, 0, -1), P(0x0000), P(0xFFFF)),
    ("shift_right_add", (0, 0, 0, -8, 0, 0), P(0x0000), P(0xF800)),
    ("shift_right_add", (0, 0, 0, 0, -8, 0), P(0x0000), P(0xFFC0)),
    ("shift_right_add", (0, 0, 0, 0, 248, 0), P(0x07E0), P(0x0F80)),
    ("shift_right_add", (1, 1, 1, 0, 0, 0), P(0xFFFF), P(0x7BCF)),
    ("shift_right_add", (32, 33, -1, 0, 0, 0), P(0xFFFF), P(0xFBC0)),
    ("shift_right_add", (0, 0, 0, 255, 255, 255), P(0x0000), P(0xFFDF)),
    ("shift_right_add", (1, 2, 3, 10, 20, -30), P((200, 100, 50)), P((251, 45, 35))),
    ("shift_right_add", (0, 0, 0, -1, -1, -1), P((0, 0, 0)), P((255, 255, 255))),
    ("shift_right_add", (8, 8, 8, 0, 0, 0), P((255, 255, 255)), P((0, 0, 0))),
    ("shift_right_add", (7, 7, 7, 0, 0, 0), P((255, 255, 255)), P((1, 1, 1))),
    ("shift_right_add", (0, 0, 0, 100, 100, 100), P((200, 100, 50, 77)), P((44, 200, 150, 77))),

    ("shift_left_add", (1, 1, 1, 0, 0, 0), P(0xFFFF), P(0xFFDF)),
    ("shift_left_add", (27, 27, 27, 0, 0, 0), P(0x8410), P(0x0000)),
    ("shift_left_add", (0, 0, 0, -8, -8, -8), P(0x0841), P(0x0000)),
    ("shift_left_add", (0, 0, 0, 7, 7, 7), P(0x0841), P(0x0841)),
    ("shift_left_add", (0, 0, 0, 255, 255, 255), P(0x0000), P(0xFFDF)),
    ("shift_left_add", (31, 31, 24, 0, 0, 0), P((0x80, 1, 2)), P((0, 0, 0))),
    ("shift_left_add", (31, 31, 24, 5, 5, 5), P((0x80, 1, 2)), P((0, 0, 5))),
    ("shift_left_add", (0, 0, 0, 2**31 - 1, 2**31 - 2, 0), P((1, 1, 1)), P((1, 255, 0))),
    ("shift_left_add", (32, 0, 1, 0, -50, 0), P((100, 100, 100, 9)), P((200, 50, 100, 9))),

    ("shift_right_multiply", (0, 0, 0, 0, 0, 2), P(0x001F), P(0x003E)),
    ("shift_right_multiply", (0, 0, 0, 1, 1, 8), P(0x001F), P(0x00F8)),
    ("shift_right_multiply", (0, 0, 0, 0, 0, -1), P(0x0001), P(0xFFFF)),
    ("shift_right_multiply", (0, 0, 0, 1, 1, 1), P(0xFFFF), P(0xFFDF)),
    ("shift_right_multiply", (2, 1, 0, 1, 3, -1), P((100, 100, 100)), P((156, 150, 25))),

    ("multiply", (0.5, 0.5, 0.5), P((1, 3, 5), (7, 7, 7)), P((0, 2, 2), (4, 4, 4))),
    ("multiply", (1.5, 1.5, 1.5), P((200, 200, 200)), P((255, 255, 255))),
    # the float nearest 1/6 (0x3E2AAAAB): the exact product 0.50000001 rounds up
    ("multiply", (0.16666667,) * 3, P((3, 3, 3)), P((1, 1, 1))),
    ("multiply", (1e9, NAN, -1), P((10, 10, 10)), P((0, 0, 0))),
    ("multiply", (2.1e8, INF, 1e8), P((10, 10, 10)), P((255, 0, 255))),
    ("multiply", (2.5, 2.5, 2.5), P(0x0841), P(0x1082)),
    ("multiply", (1.25, 1.25, 1.25), P(0x1083), P(0x1084)),
    ("multiply", (1, 1, 1), P(0xFFFF), P(0xFFDF)),
    ("multiply", (1, 1, 1), P((1, 2, 3, 4)), P((1, 2, 3, 4))),

    ("reduce", (-4, 0, 4), P((7, 100, 255)), P((4, 0, 252))),
    ("reduce", (50, 64, 300), P((7, 100, 255)), P((0, 64, 250))),
    ("reduce", (7, 8, 16), P(0xFFFF), P(0x07DE)),
    ("reduce", (-1, -8, -9), P(0xFFFF), P(0xFFDE)),
    ("reduce", (64, 64, 64), P(0xFFFF), P(0xC618)),
    ("reduce", (-2**31, 1, 1), P((5, 5, 5)), P((5, 5, 0))),

    ("circle_darken", (), P(0x8410, 0xFFFF, 0x0020, 0x0000), P(0x2104, 0xFFDF, 0x0000, 0x0000)),
    ("circle_darken", (), P((0, 100, 255)), P((0, 20, 255))),
    ("circle_lighten", (), P(0x8410, 0xFFFF, 0x0020, 0x0000), P(0xDEDB, 0xFFDF, 0x0000, 0x0000)),
    ("circle_lighten", (), P((10, 128, 200)), P((71, 221, 249))),

    ("sine_dip", (90, 180, 45), P(0x8410, 0xFFFF), P(0x4813, 0x07C9)),
    ("sine_dip", (90, 180, 45), P((200, 100, 50)), P((108, 15, 178))),
    ("sine_bump", (90, 180, 45), P(0x8410, 0xFFFF), P(0xB7CC, 0xF816)),
    ("sine_bump", (90, 180, 45), P((200, 100, 50)), P((147, 240, 77))),
    ("sine_bend", (90, 180, 45), P(0x8410, 0xFFFF), P(0xDFD6, 0x77EA)),
    ("sine_bend", (90, 180, 45), P((200, 100, 50)), P((17, 220, 88))),
    ("sine_bump", (360, 360, 360), P(0x8410), P(0xFFFD)),
    ("sine_bend", (90, 90, 90), P(0xFFFF), P(0x7BAE)),
    ("sine_bend", (360, 360, 360), P(0xFFFF, 0x8410), P(0xFFDF, 0x7BCF)),
    ("sine_bump", (-90, -90, -90), P((128, 128, 128)), P((75, 75, 75))),
    ("sine_dip", (360, 360, 360), P((255, 255, 255, 3)), P((0, 0, 0, 3))),
    ("sine_bump", (360, 360, 360), P((255, 255, 255)), P((255, 255, 255))),
]


def _id(case):
    return f"{case[0]}{case[1]}-{case[2].dtype}x{case[2].shape[2:] or ''}"


@pytest.mark.parametrize("name, parameters, picture, expected", CASES, ids=[_id(c) for c in CASES])
def test_worked_values(name, parameters, picture, expected):
    function = getattr(qkimage, name)
    source = picture.copy()
    numpy.testing.assert_array_equal(function(picture, *parameters), expected)
    numpy.testing.assert_array_equal(picture, source)  # a new array: a stays as it was

    out = numpy.full_like(picture, 0xA5)
    assert function(picture, *parameters, out=out) is out
    numpy.testing.assert_array_equal(out, expected)

    assert function(picture, *parameters, out=picture) is picture
    numpy.testing.assert_array_equal(picture, expected)


QUADRAT_5 = [0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 11, 13, 14, 16, 18,
             20, 23, 31]
QUADRAT2_5 = [0, 8, 11, 13, 15, 17, 18, 20, 21, 22, 23, 24, 24, 25, 26, 27, 27, 28, 28, 29, 29, 29, 30,
              30, 30, 30, 31, 31, 31, 31, 31, 31]
BYTES = [0, 1, 2, 16, 64, 100, 128, 200, 250, 254, 255]
QUADRAT_8 = [0, 0, 0, 1, 8, 20, 34, 97, 205, 232, 255]
QUADRAT2_8 = [0, 23, 32, 89, 169, 202, 221, 249, 255, 255, 255]


@pytest.mark.parametrize("name, curve_5, curve_8", [("circle_darken", QUADRAT_5, QUADRAT_8),
                                                    ("circle_lighten", QUADRAT2_5, QUADRAT2_8)])
def test_circle_curves_reference_values(name, curve_5, curve_8):
    words = P(*[c * 0x0841 for c in range(32)])
    numpy.testing.assert_array_equal(getattr(qkimage, name)(words), P(*[v * 0x0841 for v in curve_5]))
    bytes_ = P(*[(c, c, c) for c in BYTES])
    numpy.testing.assert_array_equal(getattr(qkimage, name)(bytes_), P(*[(v, v, v) for v in curve_8]))


def test_scale_takes_the_source_column_of_the_rounded_ratio():
    row = numpy.arange(14, dtype=numpy.uint16).reshape(1, 14)
    # 5 x 1.4 lies just below 7 and becomes 7 as a 32-bit float
    assert qkimage.scale(row, 10, 1).tolist() == [[0, 1, 2, 4, 5, 7, 8, 9, 11, 12]]


def test_scale_copies_whole_pixels_and_enlarges():
    a = numpy.arange(2 * 2 * 4, dtype=numpy.uint8).reshape(2, 2, 4)
    numpy.testing.assert_array_equal(qkimage.scale(a, 2, 2), a)
    numpy.testing.assert_array_equal(qkimage.scale(a, 4, 4), a.repeat(2, axis=0).repeat(2, axis=1))


def test_scale_in_place_halves_into_the_top_left_corner():
    a = numpy.arange(4 * 4 * 3, dtype=numpy.uint8).reshape(4, 4, 3)
    before = a.copy()
    corner = qkimage.scale(a, 2, 2, out=a)
    assert corner.shape == (2, 2, 3) and numpy.shares_memory(corner, a)
    numpy.testing.assert_array_equal(a[:2, :2], before[::2, ::2])
    numpy.testing.assert_array_equal(a[2:], before[2:])
    numpy.testing.assert_array_equal(a[:2, 2:], before[:2, 2:])


def test_scale_into_out_writes_its_top_left_and_returns_it():
    a = numpy.arange(4 * 6, dtype=numpy.uint16).reshape(4, 6)
    out = numpy.full((5, 5), 7, numpy.uint16)
    assert qkimage.scale(a, out=out) is out
    whole = qkimage.scale(a, 5, 5)
    numpy.testing.assert_array_equal(out, whole)
    out[:] = 7
    part = qkimage.scale(a, 3, 2, out=out)
    numpy.testing.assert_array_equal(part, qkimage.scale(a, 3, 2))
    assert numpy.shares_memory(part, out) and (out[2:] == 7).all() and (out[:, 3:] == 7).all()


def test_scale_debug_shows_the_boxes_on_standard_error(capfd):
    qkimage.scale(numpy.zeros((480, 640, 3), numpy.uint8), 320, 240, debug=True)
    err = capfd.readouterr().err
    assert "Quendrik Image Lib : Buffers sizes\nOld Width: 640 New Width: 320 Old Height: 480 " \
           "New Height: 240 WidthKoef 2 HeightKoef 2\n" in err
    assert err.count("Quendrik Image Lib :Source buffer information") == 1
    qkimage.scale(numpy.zeros((4, 4), numpy.uint16), 2, 2)
    assert capfd.readouterr().err == ""
