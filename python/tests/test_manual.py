"""The manual's Python page (docs/hosts/python.md): its examples run as a user runs them
and give what the page says."""
import contextlib
import io
import os
import re
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import qkimage
from conftest import CHECKOUT, random_picture

PAGE = os.path.join(CHECKOUT, "docs", "hosts", "python.md")


def example(name):
    with open(PAGE) as f:
        found = re.search(r"<!-- example: %s -->\n```python\n(.*?)```\n<!-- end example -->" % name, f.read(), re.S)
    assert found, f"{PAGE} has no example '{name}'"
    return found.group(1)


def test_the_worked_call_prints_what_its_comments_say():
    code = example("numpy")
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(code, {})
    said = [line.split("# ")[-1] for line in code.splitlines() if line.startswith("print(")]
    assert [line.strip() for line in printed.getvalue().splitlines()] == [s.split(": ")[-1] for s in said]


def test_pillow_images(tmp_path):
    rgba = Image.fromarray(random_picture("32", 50, 70, seed=2), "RGBA")
    rgba.save(tmp_path / "in.png")
    done = _run(example("numpy-pillow"), tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr[-3000:]
    with Image.open(tmp_path / "grey.png") as grey, Image.open(tmp_path / "small.png") as small:
        assert grey.mode == small.mode == "RGBA" and small.size == (320, 240)
        assert grey.getchannel("A").tobytes() == rgba.getchannel("A").tobytes()
        r, g, b, _ = grey.split()
        assert r.tobytes() == g.tobytes() == b.tobytes()


def _run(code, cwd, timeout):
    script = cwd / "example.py"
    script.write_text(code)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(CHECKOUT, "python")  # as if installed
    return subprocess.run([sys.executable, str(script)], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=timeout)


def test_a_folder_of_pictures_on_a_cluster(tmp_path):
    pytest.importorskip("dask.distributed", reason="Debian's python3-distributed is not installed (scripts/setup)")
    (tmp_path / "pictures").mkdir()
    for n, size in enumerate([(40, 30), (7, 5), (64, 65)]):
        rgb = random_picture("24", size[1], size[0], seed=n)
        Image.fromarray(rgb, "RGB").save(tmp_path / "pictures" / f"p{n}.png")
    done = _run(example("numpy-cluster"), tmp_path, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout == "3 pictures warmed\n"
    for n in range(3):
        with Image.open(tmp_path / "pictures" / f"p{n}.png") as before, Image.open(tmp_path / "warm" / f"p{n}.png") as after:
            expected = qkimage.to_rgb(qkimage.multiply(qkimage.from_rgb(numpy.asarray(before)), 1.3, 1.0, 0.6))
            numpy.testing.assert_array_equal(numpy.asarray(after), expected)


def test_a_picture_from_a_memory_mapped_file(tmp_path):
    pytest.importorskip("dask.array", reason="Debian's python3-dask is not installed (scripts/setup)")
    code = example("numpy-memmap")
    # The page's picture, smaller, and its chunks with it: still several chunks each way.
    small = code.replace("width, height = 40000, 30000", "width, height = 700, 300") \
                .replace("chunks=(4096, 4096, 3)", "chunks=(128, 256, 3)")
    assert small != code.replace("chunks=(4096, 4096, 3)", "chunks=(128, 256, 3)")
    picture = random_picture("24", 300, 700, seed=5)
    picture.tofile(tmp_path / "big.raw")
    done = _run(small, tmp_path, timeout=60)
    assert done.returncode == 0, done.stderr[-3000:]
    threshold = numpy.fromfile(tmp_path / "big-threshold.raw", numpy.uint8).reshape(300, 700, 3)
    numpy.testing.assert_array_equal(threshold, qkimage.threshold(picture, 128, 128, 128))
    scaled = numpy.fromfile(tmp_path / "big-small.raw", numpy.uint8).reshape(300 // 8, 700 // 8, 3)
    numpy.testing.assert_array_equal(scaled, qkimage.scale(picture, 700 // 8, 300 // 8))
