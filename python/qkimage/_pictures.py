"""numpy arrays as the library's pixel buffers, and conversions to and from them."""
import ctypes

import numpy

FORMAT_555 = 1
FORMAT_24 = 3
FORMAT_32 = 4

INT32_MAX = 2**31 - 1

_SHAPES = ("H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) "
           "or H x W uint16 (5-5-5: r in bits 11-15, g in 6-10, b in 0-4)")


class BufferInfo(ctypes.Structure):
    """The record the library reads: Pitch at byte 56, DataAdress at 72 (pointer-sized),
    Width 92, Height 96, Depth 100, Format 104; the other bytes are the host's."""
    _fields_ = [
        ("HostBytes0", ctypes.c_uint8 * 56),
        ("Pitch", ctypes.c_int32),
        ("HostBytes1", ctypes.c_uint8 * 12),
        ("DataAdress", ctypes.c_size_t),
        ("HostBytes2", ctypes.c_uint8 * (92 - 72 - ctypes.sizeof(ctypes.c_size_t))),
        ("Width", ctypes.c_int32),
        ("Height", ctypes.c_int32),
        ("Depth", ctypes.c_int32),
        ("Format", ctypes.c_int32),
    ]


for _field, _offset in (("Pitch", 56), ("DataAdress", 72), ("Width", 92), ("Height", 96),
                        ("Depth", 100), ("Format", 104)):
    assert getattr(BufferInfo, _field).offset == _offset, _field


class Layout:
    """How an array's pixels are stored: the library's format code and bytes per pixel."""
    __slots__ = ("format", "size")

    def __init__(self, format, size):
        self.format = format
        self.size = size


_555 = Layout(FORMAT_555, 2)
_24 = Layout(FORMAT_24, 3)
_32 = Layout(FORMAT_32, 4)


def _described(a):
    return f"{a.dtype} array of shape {a.shape}"


def layout(a, name, where):
    """The layout of a picture, or TypeError / ValueError saying what is wrong with it."""
    if not isinstance(a, numpy.ndarray):
        raise TypeError(f"{where}: {name} must be a numpy array ({_SHAPES}), a dask array of one "
                        f"or a Pillow Image (RGB, RGBA or L), got {type(a).__name__}")
    found = kind(a, name, where)
    if a.size == 0:
        return found  # no pixel to address
    packed = a.strides[2] == 1 if a.ndim == 3 else True
    if a.shape[1] > 1 and a.strides[1] != found.size:
        packed = False
    if not packed:
        expected = (found.size, 1) if a.ndim == 3 else (found.size,)
        raise ValueError(f"{where}: the pixels within a row of {name} must be packed: strides "
                         f"(rows, {', '.join(map(str, expected))}), got {a.strides}; a mirrored, "
                         "channel-reversed or skipping view needs a packed copy: "
                         f"numpy.ascontiguousarray({name})")
    if a.shape[0] > INT32_MAX or a.shape[1] > INT32_MAX:
        raise ValueError(f"{where}: {name} has shape {a.shape}; width and height must be below 2**31")
    if a.shape[0] > 1 and not -2**31 <= a.strides[0] <= INT32_MAX:
        raise ValueError(f"{where}: the row stride of {name} ({a.strides[0]} bytes) does not fit "
                         f"in 32 bits; make a packed copy: numpy.ascontiguousarray({name})")
    return found


def kind(a, name, where):
    """The layout that the dtype and shape of a (a numpy or dask array) make, or TypeError /
    ValueError saying what is wrong with them."""
    dtype = a.dtype
    if dtype == numpy.uint8:
        if a.ndim != 3 or a.shape[2] not in (3, 4):
            hint = ""
            if a.ndim == 2:
                hint = ("; a grey picture needs three channels: "
                        "numpy.repeat(a[:, :, numpy.newaxis], 3, axis=2)")
            raise ValueError(f"{where}: {name} is a uint8 array of shape {a.shape}; "
                             f"pictures are {_SHAPES}{hint}")
        found = _24 if a.shape[2] == 3 else _32
    elif dtype.kind == "u" and dtype.itemsize == 2:
        if dtype.byteorder == ">" or (dtype.byteorder == "=" and not _little_endian()):
            raise TypeError(f"{where}: {name} holds big-endian 16-bit words; the library reads "
                            "little-endian ones: convert with a.astype('<u2')")
        if a.ndim != 2:
            raise ValueError(f"{where}: {name} is a uint16 array of shape {a.shape}; uint16 pictures "
                             "are H x W 5-5-5 words (for 16 bits per channel convert to uint8 first)")
        found = _555
    elif dtype.kind == "f":
        raise TypeError(f"{where}: {name} is a {_described(a)}; pictures are {_SHAPES}. Convert "
                        "floats first, e.g. (numpy.clip(a, 0, 1) * 255).round().astype(numpy.uint8) "
                        "for values from 0 to 1")
    else:
        raise TypeError(f"{where}: {name} is a {_described(a)}; pictures are {_SHAPES}")
    return found


def _little_endian():
    return numpy.little_endian


def writable(out, name, where):
    if not out.flags.writeable:
        raise ValueError(f"{where}: {name} is read-only; give a writable array, or leave out= "
                         "off for a new one")


def record(a, found):
    """The record that describes array a (whose layout was checked)."""
    info = BufferInfo()
    height, width = a.shape[0], a.shape[1]
    info.Pitch = a.strides[0] if height > 1 else width * found.size
    info.DataAdress = a.__array_interface__["data"][0]
    info.Width = width
    info.Height = height
    info.Depth = found.size * 8
    info.Format = found.format
    return info


def same_pixels(a, b):
    """Whether two arrays are views of the very same pixels in the same places."""
    return a is b or (a.shape == b.shape and a.strides == b.strides and a.dtype == b.dtype
                      and a.__array_interface__["data"][0] == b.__array_interface__["data"][0])


# --- conversions -------------------------------------------------------------------

def _byte_picture(a, name, where, order):
    if not isinstance(a, numpy.ndarray):
        raise TypeError(f"{where}: {name} must be a numpy array of shape H x W x 3 or H x W x 4, "
                        f"got {type(a).__name__}")
    if a.dtype != numpy.uint8:
        raise TypeError(f"{where}: {name} is a {_described(a)}; it takes uint8 arrays "
                        f"H x W x 3 ({order}) or H x W x 4 ({order}, a)")
    if a.ndim != 3 or a.shape[2] not in (3, 4):
        hint = "; a grey (mode 'L') or palette picture: picture.convert('RGB') first" if a.ndim == 2 else ""
        raise ValueError(f"{where}: {name} is a uint8 array of shape {a.shape}; it takes "
                         f"H x W x 3 ({order}) or H x W x 4 ({order}, a){hint}")


def _swap_red_blue(a):
    out = numpy.empty(a.shape, numpy.uint8)
    out[:, :, 0] = a[:, :, 2]
    out[:, :, 1] = a[:, :, 1]
    out[:, :, 2] = a[:, :, 0]
    if a.shape[2] == 4:
        out[:, :, 3] = a[:, :, 3]
    return out


def from_rgb(rgb):
    """A new picture in the library's byte order from an r, g, b[, a] array, such as
    numpy.asarray(picture) of a Pillow picture in mode RGB or RGBA: H x W x 3 uint8 becomes
    b, g, r, and H x W x 4 b, g, r, a (alpha rides in byte 3, which the channel
    operations leave alone)."""
    _byte_picture(rgb, "rgb", "qkimage.from_rgb", "r, g, b")
    return _swap_red_blue(rgb)


def to_rgb(a):
    """A new r, g, b[, a] array from a picture in the library's byte order (b, g, r[, x]),
    ready for PIL.Image.fromarray."""
    _byte_picture(a, "a", "qkimage.to_rgb", "b, g, r")
    return _swap_red_blue(a)


def to_555(a):
    """A new H x W uint16 5-5-5 picture (format 1) from H x W x 3 or 4 uint8 in the
    library's byte order: each channel keeps its top 5 bits; bit 5 and byte 3 are dropped."""
    _byte_picture(a, "a", "qkimage.to_555", "b, g, r")
    b = a[:, :, 0].astype(numpy.uint16) >> 3
    g = a[:, :, 1].astype(numpy.uint16) >> 3
    r = a[:, :, 2].astype(numpy.uint16) >> 3
    return (r << 11 | g << 6 | b).astype("<u2")


def from_555(words):
    """A new H x W x 3 uint8 picture (b, g, r) from H x W 5-5-5 words: each 5-bit field
    widened to 8 bits by repeating its top bits (31 becomes 255, 16 becomes 132); bit 5 is
    dropped."""
    if not isinstance(words, numpy.ndarray):
        raise TypeError(f"qkimage.from_555: words must be a numpy array of shape H x W, "
                        f"got {type(words).__name__}")
    if words.dtype.kind != "u" or words.dtype.itemsize != 2:
        raise TypeError(f"qkimage.from_555: words is a {_described(words)}; it takes H x W uint16")
    if words.ndim != 2:
        raise ValueError(f"qkimage.from_555: words is a uint16 array of shape {words.shape}; "
                         "it takes H x W")
    w = words.astype(numpy.uint16)
    out = numpy.empty(words.shape + (3,), numpy.uint8)
    for byte, field in ((0, w & 31), (1, (w >> 6) & 31), (2, w >> 11)):
        out[:, :, byte] = field << 3 | field >> 2
    return out
