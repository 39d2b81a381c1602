"""Several threads calling at once."""
import ctypes
import threading

import numpy

import qkimage
from qkimage import _calls
from conftest import Guarded, random_picture


def test_the_library_is_called_without_the_gil():
    # ctypes holds the GIL through a call only for libraries loaded as PyDLL
    assert not _calls.LIBRARY._func_flags_ & ctypes._FUNCFLAG_PYTHONAPI


def _in_threads(*work):
    errors = []

    def run(job):
        try:
            job()
        except BaseException as error:  # noqa: B902 - reported below
            errors.append(error)

    threads = [threading.Thread(target=run, args=(job,)) for job in work]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors


def test_two_threads_calling_at_once_get_their_own_results():
    pictures = [random_picture("24", 64, 96, seed=1), random_picture("555", 80, 64, seed=2)]
    calls = [lambda a: qkimage.replace_colour(a, 100, 100, 100, 0, 255, 0, 120.0),
             lambda a: qkimage.scale(qkimage.sine_bend(a, 360, 180, 90), 50, 70)]
    expected = [call(a) for call, a in zip(calls, pictures)]

    def job(call, a, want):
        def work():
            barrier.wait()
            for _ in range(200):
                numpy.testing.assert_array_equal(call(a), want)
        return work

    barrier = threading.Barrier(2)
    _in_threads(*[job(c, a, e) for c, a, e in zip(calls, pictures, expected)])


def test_two_threads_in_place_on_two_halves_of_one_picture():
    target = Guarded("32", 40, 30)
    target.view[...] = random_picture("32", 40, 30, seed=9)
    original = target.view.copy()
    halves = [target.view[:20], target.view[20:]]
    barrier = threading.Barrier(2)

    def job(half):
        def work():
            barrier.wait()
            for _ in range(301):
                qkimage.invert(half, out=half)
        return work

    _in_threads(*[job(h) for h in halves])
    numpy.testing.assert_array_equal(target.view, 255 - original)
    target.assert_untouched_around()
