"""Several threads calling at once, and the library's own threads."""
import ctypes
import os
import subprocess
import sys
import textwrap
import threading

import numpy

import qkimage
from qkimage import _calls
from conftest import CHECKOUT, Guarded, random_picture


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


# Large pictures, so that calls split into bands where QKIMAGE_THREADS asks for threads:
# three Python threads at once, each on views of its own (bottom-up, a part, a new array,
# in place), print the digests of their results.
_LARGE_CALLS = textwrap.dedent("""
    import hashlib, threading, numpy, qkimage
    rng = numpy.random.default_rng(5)
    pictures = [rng.integers(0, 256, (768, 1024, 3), numpy.uint8),
                rng.integers(0, 256, (700, 900, 4), numpy.uint8),
                rng.integers(0, 65536, (800, 1000), numpy.uint16)]
    calls = [lambda a: qkimage.invert(a),
             lambda a: qkimage.replace_colour(a[::-1], 100, 100, 100, 0, 255, 0, 120.0),
             lambda a: qkimage.sine_bend(a[10:, 5:], 90, 180, 45),
             lambda a: qkimage.grey(a, 0.299, 0.587, 0.114),
             lambda a: qkimage.threshold(a, 100, 128, 200, out=a.copy()),
             lambda a: qkimage.scale(a, 1500, 900)]
    digests = [[] for _ in pictures]
    def work(i):
        for _ in range(3):
            for call in calls:
                digests[i].append(hashlib.sha256(numpy.ascontiguousarray(call(pictures[i]))).hexdigest())
    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(pictures))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(digests)
""")


def _large_calls(threads):
    env = dict(os.environ, QKIMAGE_THREADS=threads)
    env.pop("PYTHONPATH", None)
    done = subprocess.run([sys.executable, "-c", _LARGE_CALLS], capture_output=True, text=True, env=env,
                          cwd=os.path.join(CHECKOUT, "python"))
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_threads_of_the_library_give_the_bytes_of_one():
    one = _large_calls("1")
    assert _large_calls("8") == one
    assert _large_calls("auto") == one
