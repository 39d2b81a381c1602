#!/usr/bin/python3
"""Compiles and runs a host in another language against the library, through the
declarations and the example of its page in the manual (docs/hosts/LANG.md), as a user
would copy them:

    host_test.py pascal|csharp|python DOCS LIBRARY_DIR WORK
    host_test.py go DOCS DLL_DIR WORK RUN_WINE WINE_PREFIX

pascal, csharp and python run against libqkimage.so in LIBRARY_DIR; go is built for
windows/386 and runs under Wine against qkimage.dll in DLL_DIR. The host programs are the
*_host files beside this script.
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def block(page, kind, name):
    """The fenced code between <!-- KIND: NAME --> and <!-- end KIND --> of a page."""
    with open(page) as f:
        text = f.read()
    m = re.search(r"<!-- %s: %s -->\n```\w+\n(.*?)```\n<!-- end %s -->" % (kind, name, kind), text, re.S)
    if not m:
        sys.exit(f"{page}: no {kind} '{name}'")
    return m.group(1)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def run(command, **kwargs):
    print("+ " + " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def with_library(library_dir):
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = library_dir + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return env


def pascal(page, library_dir, work):
    write(os.path.join(work, "QkImage.pas"), block(page, "made", "pascal"))
    write(os.path.join(work, "example.inc"), block(page, "example", "pascal"))
    shutil.copy(os.path.join(HERE, "hosts", "pascal_host.pas"), work)
    run(["fpc", "-l-", "-vew", "-Sew", f"-Fl{library_dir}", f"-FE{work}", f"-FU{work}",
         os.path.join(work, "pascal_host.pas")])
    run([os.path.join(work, "pascal_host")], env=with_library(library_dir))


def csharp(page, library_dir, work):
    write(os.path.join(work, "QkImage.cs"), block(page, "made", "csharp"))
    example = block(page, "example", "csharp")
    body = "".join("        " + line + "\n" for line in example.splitlines())
    write(os.path.join(work, "Example.cs"),
          "using System;\nusing System.Runtime.InteropServices;\nusing QkImage;\n\n"
          "static class Example\n{\n    public static void Run(byte[] pixels)\n    {\n" + body + "    }\n}\n")
    exe = os.path.join(work, "host.exe")
    run(["mcs", "-warnaserror", f"-out:{exe}", os.path.join(work, "QkImage.cs"), os.path.join(work, "Example.cs"),
         os.path.join(HERE, "hosts", "csharp_host.cs")])
    run(["mono", exe], env=with_library(library_dir))
    # where only the runtime's libqkimage.so.1 is there, through the page's dllmap
    runtime_only = os.path.join(work, "runtime-only")
    os.makedirs(runtime_only, exist_ok=True)
    shutil.copy(os.path.join(library_dir, "libqkimage.so.1"), os.path.join(runtime_only, "libqkimage.so.1"))
    write(exe + ".config", block(page, "config", "csharp"))
    run(["mono", exe], env=with_library(runtime_only))


def python(page, library_dir, work):
    write(os.path.join(work, "qkimage_ctypes.py"), block(page, "made", "python"))
    write(os.path.join(work, "example.py"), block(page, "example", "python"))
    shutil.copy(os.path.join(HERE, "hosts", "python_host.py"), work)
    run(["/usr/bin/python3", os.path.join(work, "python_host.py")], env=with_library(library_dir))


def go(page, dll_dir, work, run_wine, prefix):
    os.makedirs(os.path.join(work, "qkimage"), exist_ok=True)
    write(os.path.join(work, "go.mod"), "module qkhost\n\ngo 1.19\n")
    write(os.path.join(work, "qkimage", "qkimage.go"), block(page, "made", "go"))
    example = block(page, "example", "go")
    body = "".join("\t" + line + "\n" for line in example.splitlines())
    write(os.path.join(work, "example.go"),
          'package main\n\nimport (\n\t"runtime"\n\t"unsafe"\n\n\t"qkhost/qkimage"\n)\n\n'
          "func example(pixels []byte) {\n" + body + "}\n")
    shutil.copy(os.path.join(HERE, "hosts", "go_host.go"), work)
    env = dict(os.environ, GOOS="windows", GOARCH="386", CGO_ENABLED="0", GOPROXY="off", GOFLAGS="-mod=mod",
               GOCACHE=os.path.join(work, "cache"), GOPATH=os.path.join(work, "path"))
    exe = os.path.join(work, "go_host.exe")
    run(["go", "vet", "./..."], cwd=work, env=env)
    run(["go", "build", "-o", exe, "."], cwd=work, env=env)
    # qkimage.dll is found in the current folder
    run([run_wine, prefix, exe], cwd=dll_dir)


TOOLS = {"pascal": ["fpc"], "csharp": ["mcs", "mono"], "python": [], "go": ["go"]}


def main(argv):
    if len(argv) < 4 or argv[0] not in ("pascal", "csharp", "python", "go"):
        print(__doc__, file=sys.stderr)
        return 2
    lang, docs, library_dir, work = argv[:4]
    for tool in TOOLS[lang]:
        if shutil.which(tool) is None:
            sys.exit(f"{tool} not found: scripts/setup installs it")
    page = os.path.join(docs, "hosts", f"{lang}.md")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if lang == "go":
        go(page, os.path.abspath(library_dir), work, *argv[4:6])
    else:
        {"pascal": pascal, "csharp": csharp, "python": python}[lang](page, os.path.abspath(library_dir), work)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
