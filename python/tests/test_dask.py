"""Dask arrays in and out: lazy, chunk by chunk, with the numpy call's bytes, on the
threaded scheduler and on a cluster of worker processes."""
import numpy
import pytest

import qkimage
from conftest import KINDS, random_picture

dask_array = pytest.importorskip("dask.array", reason="Debian's python3-dask is not installed (scripts/setup)")

# Larger than one chunk both ways, with a last chunk of another size; the 3-byte kind
# also splits its channels, which the operations must join.
HEIGHT, WIDTH = 150, 230
CHUNKS = {"555": (64, 100), "24": (64, 100, 2), "32": (64, 100, 4)}
SIZES = [(77, 400), (400, 77), (10, 14), (WIDTH, HEIGHT), (1, 1), (1000, 3)]


def demo_values(op):
    return [float(v) if p.type == "float32" else int(v) for p, v in zip(op.parameters, op.demo.split())]


POINT_OPERATIONS = [op for op in qkimage.OPERATIONS if op.english != "scale"]


@pytest.fixture(scope="module", params=sorted(KINDS))
def pictures(request):
    a = random_picture(request.param, HEIGHT, WIDTH, seed=3)
    return a, dask_array.from_array(a, chunks=CHUNKS[request.param])


def test_point_operations_block_by_block(pictures):
    a, lazy = pictures
    for op in POINT_OPERATIONS:
        function = getattr(qkimage, op.english)
        result = function(lazy, *demo_values(op))
        assert isinstance(result, dask_array.Array)
        assert result.chunks[:2] == lazy.chunks[:2] and result.dtype == a.dtype
        numpy.testing.assert_array_equal(result.compute(scheduler="threads"), function(a, *demo_values(op)),
                                         err_msg=op.english)


def test_scaling_chunk_by_chunk(pictures):
    a, lazy = pictures
    for width, height in SIZES:
        result = qkimage.scale(lazy, width, height)
        assert result.shape[:2] == (height, width)
        numpy.testing.assert_array_equal(result.compute(scheduler="threads"), qkimage.scale(a, width, height),
                                         err_msg=f"{width} x {height}")
    assert qkimage.scale(lazy, 460, 300).numblocks[:2] == (3, 3), "output chunks about the source's"


def test_nothing_is_computed_until_asked():
    calls = []

    def counted(block):
        calls.append(block.shape)
        return block

    lazy = dask_array.from_array(random_picture("24", 100, 100), chunks=(50, 50, 3)).map_blocks(
        counted, meta=numpy.empty((0, 0, 0), numpy.uint8))
    threshold, small = qkimage.threshold(lazy, 1, 2, 3), qkimage.scale(lazy, 10, 10)
    assert calls == []
    threshold.compute(scheduler="sync")
    assert len(calls) == 4
    small.compute(scheduler="sync")


def test_dask_errors_name_the_fix():
    lazy = dask_array.zeros((4, 4, 3), dtype=numpy.uint8, chunks=2)
    with pytest.raises(TypeError, match=r"qkimage.invert: out= takes a numpy array; with a dask array the "
                                        r"result is a new dask array"):
        qkimage.invert(lazy, out=numpy.zeros((4, 4, 3), numpy.uint8))
    with pytest.raises(TypeError, match=r"qkimage.invert: a is a float32 array of shape \(4, 4, 3\)"):
        qkimage.invert(dask_array.zeros((4, 4, 3), dtype=numpy.float32))
    with pytest.raises(ValueError, match=r"qkimage.multiply: red \(RedKoef\) does not fit in a 32-bit float"):
        qkimage.multiply(lazy, 1e40, 1, 1)
    with pytest.raises(ValueError, match=r"qkimage.scale: width must be from 0 to 2\*\*31 - 1, got -1"):
        qkimage.scale(lazy, -1, 2)


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_on_a_cluster_of_worker_processes(pictures):
    distributed = pytest.importorskip("dask.distributed",
                                      reason="Debian's python3-distributed is not installed (scripts/setup)")
    a, lazy = pictures
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        threshold, scaled = client.compute([qkimage.threshold(lazy, 100, 50, 200), qkimage.scale(lazy, 77, 400)])
        numpy.testing.assert_array_equal(threshold.result(timeout=60), qkimage.threshold(a, 100, 50, 200))
        numpy.testing.assert_array_equal(scaled.result(timeout=60), qkimage.scale(a, 77, 400))
        # The workers are other processes, each with the library loaded by itself.
        paths = client.run(lambda: __import__("qkimage").library_path)
        assert len(paths) == 2 and all(path == qkimage.library_path for path in paths.values())
