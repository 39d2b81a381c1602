"""The package as a whole: its functions made from the library's list of operations, where
it finds the library, and installing it."""
import importlib.util
import inspect
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import qkimage
from qkimage import _library
from conftest import BUILD, CHECKOUT

PYTHON_DIR = os.path.join(CHECKOUT, "python")
LIST_PROGRAM = os.path.join(BUILD, "bin", "qkimage-operation-list")
BUILT_LIBRARY = os.path.join(BUILD, "bin", "libqkimage.so")
ONE_LINER = "import qkimage, numpy; print(qkimage.invert(numpy.zeros((2,2,3), numpy.uint8)))"
WHITE = "[[[255 255 255]\n  [255 255 255]]\n\n [[255 255 255]\n  [255 255 255]]]\n"


def _needs(path):
    if not os.path.exists(path):
        pytest.skip(f"{path} is not built (cmake --preset linux && cmake --build --preset linux)")


def test_the_operations_module_is_made_from_the_current_list():
    _needs(LIST_PROGRAM)
    found = importlib.util.spec_from_file_location("generate_operations",
                                                   os.path.join(PYTHON_DIR, "generate_operations.py"))
    generator = importlib.util.module_from_spec(found)
    found.loader.exec_module(generator)
    listing = subprocess.run([LIST_PROGRAM], check=True, capture_output=True, text=True).stdout
    with open(os.path.join(PYTHON_DIR, "qkimage", "_operations.py")) as f:
        checked_in = f.read()
    assert generator.generate(listing) == checked_in, (
        "python/qkimage/_operations.py is out of date: run `cmake --build --preset linux --target regenerate`")


@pytest.mark.parametrize("op", qkimage.OPERATIONS, ids=lambda op: op.word)
def test_each_operation_has_its_function_under_both_names(op):
    function = getattr(qkimage, op.english)
    assert getattr(qkimage, op.word) is function
    parameters = list(inspect.signature(function).parameters)
    if op.english == "scale":
        assert parameters == ["a", "width", "height", "out", "debug"]
    else:
        assert parameters == ["a"] + [p.english for p in op.parameters] + ["out"]
    doc = inspect.getdoc(function)
    assert f"qk_image_{op.word}(source" in doc
    assert op.summary[1:] in doc
    for p in op.parameters:
        # scale's Python function takes the whole source and the result's size its own way
        assert p.meaning in doc or (op.english == "scale" and p.english != "debug")
    assert op.function.__name__ == "qk_image_" + op.word


def test_ordinals_and_names():
    assert [op.ordinal for op in qkimage.OPERATIONS] == list(range(1, 17))
    assert qkimage.not_ is getattr(qkimage, "not") is qkimage.invert
    assert qkimage.porog is qkimage.threshold


def test_one_version():
    with open(os.path.join(CHECKOUT, "CMakeLists.txt")) as f:
        cmake = re.search(r"project\(qkimage VERSION ([0-9.]+)", f.read()).group(1)
    with open(os.path.join(PYTHON_DIR, "pyproject.toml")) as f:
        pyproject = re.search(r'^version = "([0-9.]+)"', f.read(), re.M).group(1)
    assert qkimage.__version__ == pyproject == cmake


def test_from_a_checkout_the_library_of_the_build_tree_is_used():
    if os.environ.get(_library.ENVIRONMENT_VARIABLE):
        pytest.skip("QKIMAGE_LIBRARY is set")
    assert os.path.samefile(qkimage.library_path, BUILT_LIBRARY)


def test_loaders_by_platform():
    assert _library.loader_name("win32", 32) == "WinDLL"  # the callee removes the arguments
    assert _library.loader_name("win32", 64) == "CDLL"
    assert _library.loader_name("linux", 64) == "CDLL"
    assert _library.build_tree_library("/c", "win32", 32) == os.path.join("/c", "build", "win32", "bin", "qkimage.dll")
    assert _library.build_tree_library("/c", "win32", 64) is None


def _python(code, env=None, cwd=None, executable=sys.executable):
    full_env = dict(os.environ, **(env or {}))
    full_env.pop("PYTHONPATH", None)
    return subprocess.run([executable, "-c", code], capture_output=True, text=True, env=full_env,
                          cwd=cwd or PYTHON_DIR)


def test_qkimage_library_names_the_library(tmp_path):
    _needs(BUILT_LIBRARY)
    elsewhere = tmp_path / "other-name.so"
    shutil.copy(BUILT_LIBRARY, elsewhere)
    done = _python("import qkimage; print(qkimage.library_path)", {"QKIMAGE_LIBRARY": str(elsewhere)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(elsewhere)

    missing = tmp_path / "missing.so"
    done = _python("import qkimage", {"QKIMAGE_LIBRARY": str(missing)})
    assert f"ImportError: qkimage: QKIMAGE_LIBRARY names '{missing}', which is not a file" in done.stderr

    (tmp_path / "broken.so").write_text("not a library")
    done = _python("import qkimage", {"QKIMAGE_LIBRARY": str(tmp_path / "broken.so")})
    assert f"ImportError: qkimage: cannot load {tmp_path / 'broken.so'}:" in done.stderr


def test_without_a_library_the_import_says_where_it_looked(tmp_path):
    shutil.copytree(os.path.join(PYTHON_DIR, "qkimage"), tmp_path / "qkimage",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so"))
    done = _python("import qkimage", {"QKIMAGE_LIBRARY": ""}, cwd=tmp_path)
    assert "ImportError: qkimage: cannot find the library libqkimage.so; looked for " \
           f"{tmp_path / 'qkimage' / 'libqkimage.so'}" in done.stderr
    assert "set QKIMAGE_LIBRARY to its path" in done.stderr


def _fresh_environment(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    return venv


def _check_installed(venv, tmp_path):
    python = str(venv / "bin" / "python3")
    done = _python(ONE_LINER, {"QKIMAGE_LIBRARY": ""}, cwd=tmp_path, executable=python)
    assert done.returncode == 0, done.stderr
    assert done.stdout == WHITE
    done = _python("import qkimage; print(qkimage.library_path)", {"QKIMAGE_LIBRARY": ""}, cwd=tmp_path,
                   executable=python)
    assert done.stdout.strip().startswith(str(venv)), "the library beside the installed package"


def test_pip_install_into_a_fresh_virtual_environment(tmp_path):
    _needs(BUILT_LIBRARY)
    # A copy of the checkout's package beside a build tree, so that pip's build leaves
    # nothing in the checkout.
    checkout = tmp_path / "checkout"
    shutil.copytree(PYTHON_DIR, checkout / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    (checkout / "build" / "linux" / "bin").mkdir(parents=True)
    shutil.copy(BUILT_LIBRARY, checkout / "build" / "linux" / "bin")
    venv = _fresh_environment(tmp_path)
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-index", "--no-build-isolation", "./python"],
                          capture_output=True, text=True, cwd=checkout, env=dict(os.environ, QKIMAGE_LIBRARY=""))
    assert done.returncode == 0, done.stdout + done.stderr
    _check_installed(venv, tmp_path)


def test_cmake_install_into_a_fresh_virtual_environment(tmp_path):
    _needs(BUILT_LIBRARY)
    venv = _fresh_environment(tmp_path)
    done = subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", str(venv)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    _check_installed(venv, tmp_path)
    plain = tmp_path / "plain"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(plain)], check=True, capture_output=True)
    assert not any("_operations.py" in files for _, _, files in os.walk(plain)), "only with --component python"
