"""The operations on dask arrays: lazily, chunk by chunk, with the bytes of the numpy call.

A point operation works on each pixel alone, so it maps block by block (the channels of
a pixel in one block). Scaling copies, for every target pixel, one whole source pixel
chosen by its column and row alone; the columns and rows are found by the library itself,
scaling pictures whose pixels hold their own index, and each output chunk is made from
the source rows and columns it reads.

The blocks are worked on by the package's own functions, looked up by name on whatever
machine runs them: a cluster's workers import qkimage there, and it finds its library as
it always does (beside the installed package, QKIMAGE_LIBRARY, the system's).
"""
import math

import dask.array
import numpy

from ._pictures import kind


def _where(op):
    return "qkimage." + op.english


def _no_out(op, out):
    if out is not None:
        raise TypeError(f"{_where(op)}: out= takes a numpy array; with a dask array the result is "
                        "a new dask array (write it out with dask.array.store or .to_zarr)")


def _whole_pixels(a):
    """a with each pixel's channels in one chunk."""
    if a.ndim == 3 and len(a.chunks[2]) > 1:
        return a.rechunk({2: -1})
    return a


def _block(block, english, values):
    import qkimage
    return getattr(qkimage, english)(block, *values)


def _dask_array(op, a):
    if not isinstance(a, dask.array.Array):
        raise TypeError(f"{_where(op)}: a must be a numpy array, a dask array or a Pillow Image, "
                        f"got {type(a).__name__}")
    kind(a, "a", _where(op))


def point(op, a, values, out):
    _no_out(op, out)
    _dask_array(op, a)
    return _whole_pixels(a).map_blocks(_block, english=op.english, values=tuple(values), dtype=a.dtype,
                                       meta=_meta(a), name=f"qkimage-{op.english}-" + dask.base.tokenize(a, values))


def _meta(a):
    """What the result's blocks are, told so that dask need not call the operation to see."""
    return numpy.empty((0,) * a.ndim, a.dtype)


def source_indices(old, new, debug=False):
    """For each of new target columns (or rows), the source column the library copies
    when scaling old to new: found by scaling a row of pixels that hold their index."""
    import qkimage
    index = numpy.arange(old, dtype="<u4").view(numpy.uint8).reshape(1, old, 4)
    return qkimage.scale(index, new, 1, debug=debug).reshape(new, 4).view("<u4")[:, 0].astype(numpy.intp)


def _pick(block, rows, columns):
    return block[rows][:, columns]


def _target_chunks(chunks, old, new):
    """Chunks of the target about as large as the source's."""
    size = max(1, math.ceil(max(chunks) * new / old))
    return (size,) * (new // size) + ((new % size,) if new % size else ())


def scale(op, a, width, height, out, debug):
    where = _where(op)
    _no_out(op, out)
    _dask_array(op, a)
    if width == 0 or height == 0:
        return dask.array.empty((height, width) + a.shape[2:], dtype=a.dtype)
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError(f"{where}: a has shape {a.shape}; an empty picture cannot be scaled "
                         f"to {width} x {height}")
    a = _whole_pixels(a)
    rows = source_indices(a.shape[0], height, debug)
    columns = source_indices(a.shape[1], width, debug)
    pieces = []
    y = 0
    for h in _target_chunks(a.chunks[0], a.shape[0], height):
        row_index = rows[y:y + h]
        top, bottom = int(row_index.min()), int(row_index.max()) + 1
        line = []
        x = 0
        for w in _target_chunks(a.chunks[1], a.shape[1], width):
            column_index = columns[x:x + w]
            left, right = int(column_index.min()), int(column_index.max()) + 1
            region = a[top:bottom, left:right].rechunk(-1)  # what this chunk reads, in one block
            piece = region.map_blocks(_pick, rows=row_index - top, columns=column_index - left, dtype=a.dtype,
                                      meta=_meta(a), chunks=(h, w) + a.shape[2:])
            line.append([piece] if a.ndim == 3 else piece)  # block() joins the innermost lists on the last axis
            x += w
        pieces.append(line)
        y += h
    return dask.array.block(pieces)
