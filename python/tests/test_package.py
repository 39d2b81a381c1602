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
BUILT_EXTENSION = _library.build_tree_extension(CHECKOUT) or os.path.join(BUILD, "python", "qkimage", "_fast.so")
ONE_LINER = "import qkimage, numpy; print(qkimage.invert(numpy.zeros((2,2,3), numpy.uint8)))"
WHITE = "[[[255 255 255]\n  [255 255 255]]\n\n [[255 255 255]\n  [255 255 255]]]\n"


def _needs(path):
    if not os.path.exists(path):
        pytest.skip(f"{path} is not built (cmake --preset linux && cmake --build --preset linux)")


def test_the_operations_module_and_the_stubs_are_made_from_the_current_list():
    _needs(LIST_PROGRAM)
    found = importlib.util.spec_from_file_location("generate_operations",
                                                   os.path.join(PYTHON_DIR, "generate_operations.py"))
    generator = importlib.util.module_from_spec(found)
    found.loader.exec_module(generator)
    listing = subprocess.run([LIST_PROGRAM], check=True, capture_output=True, text=True).stdout
    for made, name in ((generator.generate, "_operations.py"), (generator.stubs, "__init__.pyi")):
        with open(os.path.join(PYTHON_DIR, "qkimage", name)) as f:
            checked_in = f.read()
        assert made(listing) == checked_in, (
            f"python/qkimage/{name} is out of date: run `cmake --build --preset linux --target regenerate`")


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
    assert f"Manual: docs/operations/{op.word}.md" in doc
    assert os.path.isfile(os.path.join(CHECKOUT, "docs", "operations", op.word + ".md"))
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
    full_env = dict(os.environ)
    full_env.pop("PYTHONPATH", None)
    full_env.update(env or {})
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


def _fresh_environment(tmp_path, system_site_packages=True):
    try:
        import ensurepip  # noqa: F401  (Debian: python3-venv)
    except ImportError:
        pytest.skip("no venv with pip here: Debian's python3-venv is not installed (scripts/setup)")
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)]
                   + (["--system-site-packages"] if system_site_packages else []), check=True)
    return venv


def _check_installed(venv, tmp_path, env=None):
    python = str(venv / "bin" / "python3")
    env = dict({"QKIMAGE_LIBRARY": ""}, **(env or {}))
    done = _python(ONE_LINER, env, cwd=tmp_path, executable=python)
    assert done.returncode == 0, done.stderr
    assert done.stdout == WHITE
    done = _python("import qkimage, qkimage._calls as c; print(qkimage.library_path); print(c.FAST.__file__)",
                   env, cwd=tmp_path, executable=python)
    library, extension = done.stdout.split()
    assert library.startswith(str(venv)), "the library beside the installed package"
    assert extension.startswith(str(venv)), "the C module beside the installed package"
    package = next(venv.glob("lib/python3*/site-packages/qkimage"))
    assert (package / "py.typed").is_file() and (package / "__init__.pyi").is_file()


CLUSTER = """
import numpy, qkimage, dask.array
from dask.distributed import Client, LocalCluster
if __name__ == "__main__":
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None, silence_logs=40) as cluster, \\
            Client(cluster) as client:
        lazy = dask.array.from_array(numpy.arange(3000, dtype=numpy.uint8).reshape(20, 50, 3), chunks=(8, 16, 3))
        done = client.compute(qkimage.invert(lazy)).result(timeout=60)
        print((done == 255 - lazy.compute()).all(), set(client.run(lambda: __import__("qkimage").library_path).values()))
"""


def _check_a_cluster_finds_the_installed_library(venv, tmp_path):
    """Workers of a cluster, other processes, import the installed package and load its
    library, with nothing set."""
    (tmp_path / "cluster.py").write_text(CLUSTER)
    done = subprocess.run([str(venv / "bin" / "python3"), "cluster.py"], capture_output=True, text=True,
                          cwd=tmp_path, timeout=120, env=dict(os.environ, QKIMAGE_LIBRARY=""))
    assert done.returncode == 0, done.stderr[-3000:]
    installed = str(next(venv.glob("lib/python3*/site-packages/qkimage")) / "libqkimage.so")
    assert done.stdout == f"True {{{installed!r}}}\n"


def _checkout_copy(tmp_path):
    """A copy of the checkout's package beside a build tree, so that pip's build leaves
    nothing in the checkout."""
    _needs(BUILT_LIBRARY)
    _needs(BUILT_EXTENSION)
    checkout = tmp_path / "checkout"
    shutil.copytree(PYTHON_DIR, checkout / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests", "bench"))
    (checkout / "build" / "linux" / "bin").mkdir(parents=True)
    shutil.copy(BUILT_LIBRARY, checkout / "build" / "linux" / "bin")
    shutil.copytree(os.path.dirname(BUILT_EXTENSION), checkout / "build" / "linux" / "python" / "qkimage")
    return checkout


def _readme_install_command():
    """The README's pip command, as a user copies it."""
    with open(os.path.join(CHECKOUT, "README.md")) as f:
        line = next(line for line in f if line.startswith("venv/bin/pip install"))
    return line.split("#")[0].split()


@pytest.mark.parametrize("system_site_packages", [True, False], ids=["with-system-packages", "plain"])
def test_the_readme_pip_command_installs_into_a_virtual_environment(tmp_path, system_site_packages):
    checkout = _checkout_copy(tmp_path)
    venv = _fresh_environment(checkout, system_site_packages)
    command = _readme_install_command()
    env = {"QKIMAGE_LIBRARY": ""}
    if not system_site_packages:
        # A plain venv sees no Debian package, numpy included, and without an index pip
        # cannot fetch one: the package goes in alone, and numpy is lent from Debian's.
        command.append("--no-deps")
        lent = tmp_path / "lent"
        lent.mkdir()
        import numpy
        os.symlink(os.path.dirname(numpy.__file__), lent / "numpy")
        env["PYTHONPATH"] = str(lent)
    done = subprocess.run(command, capture_output=True, text=True, cwd=checkout,
                          env=dict(os.environ, QKIMAGE_LIBRARY=""))
    assert done.returncode == 0, done.stdout + done.stderr
    if env.get("PYTHONPATH"):
        done = subprocess.run([str(venv / "bin" / "python3"), "-c", "import numpy"], capture_output=True,
                              cwd=tmp_path)
        assert done.returncode != 0, "a plain venv sees no numpy of its own"
    _check_installed(venv, tmp_path, env)
    if system_site_packages and importlib.util.find_spec("distributed") is not None:
        _check_a_cluster_finds_the_installed_library(venv, tmp_path)


def test_cmake_install_into_a_fresh_virtual_environment(tmp_path):
    _needs(BUILT_LIBRARY)
    venv = _fresh_environment(tmp_path)
    _needs(BUILT_EXTENSION)
    done = subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", str(venv)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    _check_installed(venv, tmp_path)
    plain = tmp_path / "plain"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(plain)], check=True, capture_output=True)
    assert not any("_operations.py" in files for _, _, files in os.walk(plain)), "only with --component python"


def test_the_runtime_name_libqkimage_so_1_is_found(tmp_path):
    """The runtime package installs only libqkimage.so.1: beside the package, or where the
    dynamic loader looks."""
    _needs(BUILT_LIBRARY)
    package = tmp_path / "beside"
    shutil.copytree(os.path.join(PYTHON_DIR, "qkimage"), package / "qkimage",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so"))
    shutil.copy(BUILT_LIBRARY, package / "qkimage" / "libqkimage.so.1")
    done = _python(ONE_LINER + "; print(qkimage.library_path)", {"QKIMAGE_LIBRARY": ""}, cwd=package)
    assert done.returncode == 0, done.stderr
    assert done.stdout == WHITE + str(package / "qkimage" / "libqkimage.so.1") + "\n"

    alone = tmp_path / "alone"
    shutil.copytree(os.path.join(PYTHON_DIR, "qkimage"), alone / "qkimage",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so"))
    system = tmp_path / "lib"
    system.mkdir()
    shutil.copy(os.path.realpath(BUILT_LIBRARY), system / "libqkimage.so.1")
    done = _python(ONE_LINER + "; print(qkimage.library_path)",
                   {"QKIMAGE_LIBRARY": "", "LD_LIBRARY_PATH": str(system)}, cwd=alone)
    assert done.returncode == 0, done.stderr
    assert done.stdout == WHITE + str(system / "libqkimage.so.1") + "\n"


def test_the_c_module_of_the_build_is_used():
    _needs(BUILT_EXTENSION)
    if os.environ.get(_library.NO_EXTENSION_VARIABLE, "") not in ("", "0"):
        pytest.skip("QKIMAGE_NO_EXTENSION is set")
    assert qkimage._calls.FAST is not None and os.path.samefile(qkimage._calls.FAST.__file__, BUILT_EXTENSION)
    assert qkimage._operations.point is qkimage._calls.FAST.point


def test_through_ctypes_alone_the_results_and_messages_are_the_same():
    """Without the C module (a Python it was not built for, Windows) every call goes
    through ctypes: the tests of results and messages pass that way too."""
    tests = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           *(os.path.join(tests, name) for name in ("test_worked_values.py", "test_errors.py",
                                                                     "test_layouts.py", "test_pictures.py"))],
                          capture_output=True, text=True, cwd=PYTHON_DIR,
                          env=dict(os.environ, **{_library.NO_EXTENSION_VARIABLE: "1"}))
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    done = _python("import qkimage; print(qkimage._calls.FAST)", {_library.NO_EXTENSION_VARIABLE: "1"})
    assert done.stdout == "None\n"


MYPY_USER = '''\
import numpy
import numpy.typing
import dask.array
import qkimage

a = numpy.zeros((4, 4, 3), numpy.uint8)
b: numpy.typing.NDArray[numpy.uint8] = qkimage.threshold(a, 128, 128, 128)
qkimage.multiply(a, 1.3, 1.0, 0.6, out=a)
qkimage.porog(a, red=1, green=2, blue=3)
qkimage.not_(a)
words: numpy.typing.NDArray[numpy.uint16] = qkimage.scale(numpy.zeros((4, 4), numpy.uint16), 2, 2)
lazy: dask.array.Array = qkimage.invert(dask.array.zeros((4, 4, 3), dtype=numpy.uint8))
print(qkimage.OPERATIONS[0].parameters[0].english.upper(), qkimage.library_path.upper())
lazier: dask.array.Array = qkimage.scale(lazy, 2, 2)
qkimage.threshold(a, 1.5, 128, 128)  # error: an int parameter
qkimage.threshold(a, 128, 128)  # error: one missing
qkimage.invert(numpy.zeros((4, 4), numpy.float64))  # error: not a picture's dtype
qkimage.grey(a, 1, 2, 3, shade=4)  # error: no such parameter
x: numpy.typing.NDArray[numpy.uint16] = qkimage.invert(a)  # error: the result is a's type
qkimage.invert(lazy, out=a)  # error: out= only with numpy arrays
'''


def test_mypy_checks_a_user_file_against_the_stubs(tmp_path):
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("Debian's python3-mypy is not installed (scripts/setup)")
    user = tmp_path / "user.py"
    user.write_text(MYPY_USER)
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--implicit-reexport",
                           "--cache-dir", str(tmp_path / "cache"), "--no-error-summary", str(user),
                           os.path.join(PYTHON_DIR, "qkimage", "__init__.pyi")],
                          capture_output=True, text=True, cwd=tmp_path, env=dict(os.environ, MYPYPATH=PYTHON_DIR))
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    expected = [n for n, line in enumerate(MYPY_USER.splitlines(), 1) if "# error" in line]
    assert sorted({int(line.split(":")[1]) for line in errors if line.startswith("user.py:")}) == expected, done.stdout
    assert all(line.startswith("user.py:") for line in errors), "the stubs themselves check clean:\n" + done.stdout
