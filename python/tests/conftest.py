import os

import numpy
import pytest

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(CHECKOUT, "build", "linux")

# The three kinds of picture: name, dtype, pixel shape.
KINDS = {"555": (numpy.uint16, ()), "24": (numpy.uint8, (3,)), "32": (numpy.uint8, (4,))}


def pixels(*values):
    """One row of pixels: ints are 5-5-5 words, tuples the bytes of a pixel."""
    if isinstance(values[0], int):
        return numpy.array([values], numpy.uint16)
    return numpy.array([values], numpy.uint8)


def random_picture(kind, height, width, seed=1):
    dtype, pixel = KINDS[kind]
    rng = numpy.random.default_rng(seed)
    return rng.integers(0, numpy.iinfo(dtype).max, (height, width) + pixel, dtype, endpoint=True)


class Guarded:
    """A view into a larger buffer whose other bytes must come through a call untouched."""

    def __init__(self, kind, height, width, flip=False, fill=0x5A):
        dtype, pixel = KINDS[kind]
        self.buffer = numpy.full((height + 3, width + 4) + pixel, fill, dtype)
        self.region = (slice(1, 1 + height), slice(2, 2 + width))
        view = self.buffer[self.region]
        self.view = view[::-1] if flip else view
        self.before = self.buffer.copy()

    def assert_untouched_around(self):
        mask = numpy.ones(self.buffer.shape[:2], bool)
        mask[self.region] = False
        numpy.testing.assert_array_equal(self.buffer[mask], self.before[mask])


@pytest.fixture
def guarded():
    return Guarded
