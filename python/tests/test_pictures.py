"""Pictures in and out: r, g, b[, a] arrays and Pillow, 5-5-5 words."""
import numpy
import pytest
from PIL import Image, ImageOps

import qkimage
from conftest import random_picture


def test_from_rgb_and_to_rgb_swap_red_and_blue_and_keep_alpha():
    rgba = numpy.array([[[1, 2, 3, 4], [5, 6, 7, 8]]], numpy.uint8)
    bgra = qkimage.from_rgb(rgba)
    assert bgra.tolist() == [[[3, 2, 1, 4], [7, 6, 5, 8]]]
    assert bgra.flags.c_contiguous
    numpy.testing.assert_array_equal(qkimage.to_rgb(bgra), rgba)
    flipped = random_picture("24", 4, 5)[::-1, ::-1]  # any view will do
    numpy.testing.assert_array_equal(qkimage.to_rgb(qkimage.from_rgb(flipped)), flipped)


def test_555_keeps_the_top_five_bits_and_widens_them_by_replication():
    bgr = numpy.array([[[0, 0, 0], [255, 255, 255], [0x07, 0x80, 0xF8], [0x10, 0x20, 0x30]]], numpy.uint8)
    words = qkimage.to_555(bgr)
    assert words.dtype == numpy.dtype("<u2")
    assert [hex(w) for w in words[0]] == ["0x0", "0xffdf", "0xfc00", "0x3102"]
    assert qkimage.from_555(words).tolist() == [[[0, 0, 0], [255, 255, 255], [0, 132, 255], [16, 33, 49]]]
    every_word = numpy.arange(65536, dtype=numpy.uint16).reshape(256, 256)
    # back to words: each word without its bit 5
    numpy.testing.assert_array_equal(qkimage.to_555(qkimage.from_555(every_word)), every_word & 0xFFDF)
    assert qkimage.to_555(random_picture("32", 2, 2)).shape == (2, 2)


def _picture():
    rng = numpy.random.default_rng(11)
    return Image.fromarray(rng.integers(0, 256, (6, 9, 3), numpy.uint8), "RGB")


def test_pillow_round_trip():
    picture = _picture()
    inverted = Image.fromarray(qkimage.to_rgb(qkimage.invert(qkimage.from_rgb(numpy.asarray(picture)))))
    assert inverted.mode == "RGB" and inverted.size == picture.size
    assert inverted.tobytes() == ImageOps.invert(picture).tobytes()

    rgba = picture.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(picture.size))
    grey = qkimage.grey(qkimage.from_rgb(numpy.asarray(rgba)), 0.299, 0.587, 0.114)
    back = Image.fromarray(qkimage.to_rgb(grey))
    assert back.mode == "RGBA"
    assert back.getchannel("A").tobytes() == rgba.getchannel("A").tobytes()  # alpha rides in byte 3
    r, g, b, _ = back.split()
    assert r.tobytes() == g.tobytes() == b.tobytes()

    words = qkimage.to_555(qkimage.from_rgb(numpy.asarray(picture)))
    back = Image.fromarray(qkimage.to_rgb(qkimage.from_555(qkimage.invert(words))))
    top5 = numpy.asarray(ImageOps.invert(picture)) >> 3
    numpy.testing.assert_array_equal(numpy.asarray(back), top5 << 3 | top5 >> 2)


def test_pillow_bottom_up_view():
    """A picture flipped by a view (a negative row stride) gives what the flipped picture gives."""
    picture = _picture()
    a = qkimage.from_rgb(numpy.asarray(picture))
    result = Image.fromarray(qkimage.to_rgb(qkimage.threshold(a[::-1], 128, 128, 128)))
    expected = picture.transpose(Image.Transpose.FLIP_TOP_BOTTOM).point(lambda v: 255 if v >= 128 else 0)
    assert result.tobytes() == expected.tobytes()


def _demo(op):
    return [float(v) if p.type == "float32" else int(v) for p, v in zip(op.parameters, op.demo.split())]


def _by_array(op, rgb, *values):
    """What the numpy call gives on the r, g, b[, a] bytes of a picture, back in that order."""
    return qkimage.to_rgb(getattr(qkimage, op.english)(qkimage.from_rgb(rgb), *values))


def test_pillow_images_in_and_out_in_their_mode():
    rgb = _picture()
    rgba = rgb.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(rgb.size))
    alpha = numpy.asarray(rgba)[:, :, 3]
    for op in qkimage.OPERATIONS:
        values = [14, 10] if op.english == "scale" else _demo(op)
        function = getattr(qkimage, op.english)
        for picture in (rgb, rgba):
            result = function(picture, *values)
            assert isinstance(result, Image.Image) and result.mode == picture.mode, op.english
            expected = _by_array(op, numpy.asarray(picture), *values)
            if picture.mode == "RGBA" and op.english != "scale":
                expected[:, :, 3] = alpha  # alpha comes out as it went in, invert or not
            numpy.testing.assert_array_equal(numpy.asarray(result), expected, err_msg=f"{op.english} {picture.mode}")
    # scaling moves alpha with its pixels
    small = qkimage.scale(rgba, 3, 2)
    numpy.testing.assert_array_equal(numpy.asarray(small)[:, :, 3], qkimage.scale(
        numpy.repeat(alpha[:, :, numpy.newaxis], 3, axis=2), 3, 2)[:, :, 0])


def test_a_grey_image_stays_grey_while_its_pixels_do():
    grey = _picture().convert("L")
    levels = numpy.asarray(grey)
    inverted = qkimage.invert(grey)
    assert inverted.mode == "L" and inverted.tobytes() == (255 - levels).astype(numpy.uint8).tobytes()
    assert qkimage.scale(grey, 4, 3).mode == "L"
    warm = qkimage.multiply(grey, 1.3, 1, 0.6)
    assert warm.mode == "RGB", "an operation that gives it colour makes it RGB"
    numpy.testing.assert_array_equal(numpy.asarray(warm), _by_array(qkimage.OPERATIONS[3], numpy.asarray(
        grey.convert("RGB")), 1.3, 1, 0.6))


def test_pillow_errors_name_the_fix():
    with pytest.raises(TypeError, match=r"qkimage.invert: a is a Pillow Image in mode 'P'; it takes RGB, RGBA "
                                        r"and L: convert it first, e.g. image.convert\('RGB'\)"):
        qkimage.invert(_picture().convert("P"))
    with pytest.raises(TypeError, match="qkimage.threshold: out= takes a numpy array; with a Pillow Image"):
        qkimage.threshold(_picture(), 1, 2, 3, out=numpy.zeros((6, 9, 3), numpy.uint8))
