"""The operations on Pillow images: an Image in, an Image of its own mode out.

Pillow hands its pixels over in the library's byte order itself (raw mode BGR or BGRA),
so the only copies are the two conversions into and out of Pillow and the result.

- RGB goes in as 3-byte pixels.
- RGBA goes in as 4-byte pixels with alpha in byte 3, which the channel operations leave
  alone and scaling moves with its pixel; invert, the one operation that changes byte 3,
  has alpha put back as it was, so alpha always comes out as it went in.
- L goes in as 3-byte pixels of equal channels; the result is L where every result
  pixel is still grey, RGB where the operation gave it colour.
"""
import numpy
from PIL import Image


def _where(op):
    return "qkimage." + op.english


def _pixels(op, image, out):
    """The picture of image in the library's byte order (read-only where Pillow's bytes
    can be used as they are)."""
    where = _where(op)
    if out is not None:
        raise TypeError(f"{where}: out= takes a numpy array; with a Pillow Image the result is a "
                        "new Image")
    if not isinstance(image, Image.Image):
        raise TypeError(f"{where}: a must be a numpy array, a dask array or a Pillow Image, "
                        f"got {type(image).__name__}")
    width, height = image.size
    if image.mode == "RGB":
        return numpy.frombuffer(image.tobytes("raw", "BGR"), numpy.uint8).reshape(height, width, 3)
    if image.mode == "RGBA":
        return numpy.frombuffer(image.tobytes("raw", "BGRA"), numpy.uint8).reshape(height, width, 4)
    if image.mode == "L":
        grey = numpy.asarray(image)
        a = numpy.empty((height, width, 3), numpy.uint8)
        a[...] = grey[:, :, numpy.newaxis]
        return a
    raise TypeError(f"{where}: a is a Pillow Image in mode {image.mode!r}; it takes RGB, RGBA and L: "
                    "convert it first, e.g. image.convert('RGB') (or 'RGBA' to keep alpha)")


def _image(result, mode):
    height, width = result.shape[:2]
    if mode == "L":
        if (result[:, :, 0] == result[:, :, 1]).all() and (result[:, :, 1] == result[:, :, 2]).all():
            return Image.fromarray(numpy.ascontiguousarray(result[:, :, 0]), "L")
        mode = "RGB"
    raw = "BGR" if mode == "RGB" else "BGRA"
    return Image.frombuffer(mode, (width, height), numpy.ascontiguousarray(result), "raw", raw, 0, 1)


def point(op, image, values, out):
    import qkimage
    a = _pixels(op, image, out)
    result = getattr(qkimage, op.english)(a, *values)
    if image.mode == "RGBA" and op.english == "invert":
        result[:, :, 3] = a[:, :, 3]  # alpha set aside for the call
    return _image(result, image.mode)


def scale(op, image, width, height, out, debug):
    import qkimage
    a = _pixels(op, image, out)
    return _image(qkimage.scale(a, width, height, debug=debug), image.mode)
