"""qkimage on numpy arrays: exact point operations and nearest-neighbour scaling.

A picture is an array in the library's own byte order:

- H x W x 3 uint8, bytes b, g, r;
- H x W x 4 uint8, bytes b, g, r and a byte that belongs to no channel (the channel
  operations leave it alone, so alpha can ride in it);
- H x W uint16, 5-5-5 words: r in bits 11-15, g in bits 6-10, b in bits 0-4 (format 1).

Any row stride will do, negative included (a[::-1] is a bottom-up picture, a[10:20, 5:9]
a part of one); the pixels within a row must be packed. Pillow pictures go in and out
with from_rgb and to_rgb (and to_555 and from_555 for 5-5-5).

There is one function per operation, named in English (threshold, invert, scale ...),
each also under the word of its export (porog, not_ and getattr(qkimage, "not"), ...);
OPERATIONS lists them. The parameters come in the export's order. The result is a new
array unless out= is given; out=a works in place.

The calls let go of the GIL while the library runs, and several threads may call at
once: the library keeps nothing from one call to the next.
"""
import keyword as _keyword

from ._calls import LIBRARY_PATH as library_path
from ._calls import Operation, Parameter
from ._operations import *  # noqa: F401,F403
from ._operations import OPERATIONS, __all__ as _operation_names
from ._pictures import from_555, from_rgb, to_555, to_rgb

__version__ = "1.0.0"

__all__ = list(_operation_names) + ["OPERATIONS", "Operation", "Parameter", "library_path",
                                    "from_rgb", "to_rgb", "to_555", "from_555"]

# An export's word that Python cannot spell after a dot (not) is there for getattr.
for _op in OPERATIONS:
    if _keyword.iskeyword(_op.word):
        globals()[_op.word] = globals()[_op.english]
del _op
