"""Views as sources and destinations: flipped, sub-rectangles, skipping rows; the bytes
around the region untouched; results that never depend on what out held."""
import numpy
import pytest

import qkimage
from conftest import KINDS, Guarded, random_picture


def demo_parameters(op):
    return [float(v) if p.type == "float32" else int(v) for p, v in zip(op.parameters, op.demo.split())]


POINT_OPERATIONS = [op for op in qkimage.OPERATIONS if op.english != "scale"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("op", POINT_OPERATIONS, ids=lambda op: op.english)
def test_every_way_of_calling_gives_one_result(op, kind):
    """New array, out= prefilled two ways, in place: the same bytes; a new array leaves a alone."""
    function = getattr(qkimage, op.english)
    parameters = demo_parameters(op)
    if op.english == "replace_colour":
        parameters[-1] = 150.0  # some pixels replaced, some not
    a = random_picture(kind, 5, 7)
    original = a.copy()
    result = function(a, *parameters)
    numpy.testing.assert_array_equal(a, original)
    for fill in (0x00, 0xFF):
        out = numpy.full_like(a, fill)
        numpy.testing.assert_array_equal(function(a, *parameters, out=out), result)
    function(a, *parameters, out=a)
    numpy.testing.assert_array_equal(a, result)
    assert not numpy.array_equal(result, original)
    if op.english == "replace_colour":
        assert ((result == original).all(axis=-1) if a.ndim == 3 else (result == original)).any()


def _sources(kind):
    """(name, view) pairs, each a 4 x 5 picture."""
    big = random_picture(kind, 10, 9, seed=7)
    return [("packed", big[:4, :5].copy()),
            ("flipped", big[:4, :5][::-1]),
            ("sub-rectangle", big[3:7, 2:7]),
            ("every second row", big[::2, 1:6][:4]),
            ("flipped sub-rectangle", big[5:1:-1, 4:9])]


CALLS = [("invert", ()), ("threshold", (100, 150, 200)), ("replace_colour", (128, 128, 128, 0, 255, 0, 150.0)),
         ("sine_bend", (360.0, 180.0, 90.0))]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name, parameters", CALLS, ids=[c[0] for c in CALLS])
def test_views_as_sources_and_destinations(name, parameters, kind):
    function = getattr(qkimage, name)
    for source_name, source in _sources(kind):
        expected = function(numpy.ascontiguousarray(source), *parameters)
        numpy.testing.assert_array_equal(function(source, *parameters), expected, err_msg=source_name)
        for flip in (False, True):
            target = Guarded(kind, 4, 5, flip=flip)
            function(source, *parameters, out=target.view)
            numpy.testing.assert_array_equal(target.view, expected, err_msg=f"{source_name} into flip={flip}")
            target.assert_untouched_around()

            target = Guarded(kind, 4, 5, flip=flip)
            target.view[...] = source
            function(target.view, *parameters, out=target.view)
            numpy.testing.assert_array_equal(target.view, expected, err_msg=f"{source_name} in place")
            target.assert_untouched_around()


@pytest.mark.parametrize("kind", KINDS)
def test_scale_views_as_sources_and_destinations(kind):
    for source_name, source in _sources(kind):
        expected = qkimage.scale(numpy.ascontiguousarray(source), 3, 7)
        for flip in (False, True):
            target = Guarded(kind, 7, 3, flip=flip)
            assert qkimage.scale(source, out=target.view) is target.view
            numpy.testing.assert_array_equal(target.view, expected, err_msg=f"{source_name}, flip={flip}")
            target.assert_untouched_around()


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name, parameters", CALLS[:3], ids=[c[0] for c in CALLS[:3]])
def test_out_overlapping_a_gets_the_result_of_a_as_it_was(name, parameters, kind):
    function = getattr(qkimage, name)
    big = random_picture(kind, 6, 5, seed=3)
    expected = function(big[0:4].copy(), *parameters)
    function(big[0:4], *parameters, out=big[1:5])
    numpy.testing.assert_array_equal(big[1:5], expected)


def test_scale_into_an_overlapping_out():
    big = random_picture("24", 8, 8, seed=4)
    expected = qkimage.scale(big[:4, :4].copy(), 8, 6)
    qkimage.scale(big[:4, :4], out=big[2:8])
    numpy.testing.assert_array_equal(big[2:8], expected)


@pytest.mark.parametrize("kind", KINDS)
def test_empty_pictures(kind):
    dtype, pixel = KINDS[kind]
    for shape in ((0, 4), (3, 0)):
        a = numpy.zeros(shape + pixel, dtype)
        assert qkimage.invert(a).shape == a.shape
        assert qkimage.threshold(a, 1, 2, 3, out=a) is a
    assert qkimage.scale(numpy.zeros((2, 2) + pixel, dtype), 0, 5).shape == (5, 0) + pixel


def test_single_rows_and_columns_with_any_stride():
    big = random_picture("24", 6, 6, seed=5)
    column = big[:, 2:3]          # one pixel per row
    row = big[3:4, ::1]           # one row
    for view in (column, row, column[::-1]):
        numpy.testing.assert_array_equal(qkimage.invert(view), 255 - view)
