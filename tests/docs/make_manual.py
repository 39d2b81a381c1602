#!/usr/bin/python3
"""Writes the parts of the manual that are made, not written: the declarations for other
languages (docs/hosts/*.md), each operation's C prototype, tool command and Python call
(docs/operations/*.md) and the index's table of operations, all from the list of
operations, and the pictures (docs/pictures/), from the tool's gallery.

    make_manual.py declarations LIST DOCS [--check]
    make_manual.py pictures QKIMAGE_TOOL DOCS [--check]

LIST is build/linux/bin/qkimage-operation-list, or a file of the JSON it prints. A made part stands in its
page between the lines

    <!-- made: NAME -->
    <!-- end made -->

With --check nothing is written: the exit status is 1, with the stale files named, when
what is in docs/ is not what would be made.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

MARK = re.compile(r"(<!-- made: ([\w-]+) -->\n)(.*?)(<!-- end made -->)", re.S)

# --- the record, in each language ------------------------------------------------------

CSHARP_HEAD = """\
// qkimage for C#: the record and the sixteen functions.
using System;
using System.Runtime.InteropServices;

namespace QkImage
{
    // The record the library reads: six fields at fixed byte offsets, all other bytes the
    // host's. DataAdress is pointer-sized, so the record is 108 bytes in a 32-bit process
    // and 112 in a 64-bit one. A class, so that null passes a null record address.
    [StructLayout(LayoutKind.Explicit)]
    public class BufferInfo
    {
        [FieldOffset(56)] public int Pitch;          // bytes from one row to the next; may be negative
        [FieldOffset(72)] public IntPtr DataAdress;  // address of the pixel at x = 0, y = 0
        [FieldOffset(92)] public int Width;
        [FieldOffset(96)] public int Height;
        [FieldOffset(100)] public int Depth;         // shown in diagnostics only
        [FieldOffset(104)] public int Format;        // 1 or 2: 5-5-5 words, 3: b g r, 4: b g r and a spare byte
    }

    // The functions. Winapi is stdcall on 32-bit Windows and the platform's own
    // convention everywhere else. A null destination means in place.
    public static class Qk
    {
        public const string Library = "qkimage";
"""

CSHARP_TAIL = """\
    }
}
"""

PASCAL_HEAD = """\
unit QkImage;

{ qkimage for Delphi and Free Pascal: the record and the sixteen functions. }

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{ stdcall on 32-bit Windows, cdecl everywhere else }
{$IFDEF MSWINDOWS}{$IFDEF CPU386}{$DEFINE QK_STDCALL}{$ENDIF}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  QkImageLib = 'qkimage.dll';
{$ELSE}
  QkImageLib = 'qkimage';
{$ENDIF}

type
  { The record the library reads: six fields at fixed byte offsets, the HostBytes the
    host's. DataAdress is pointer-sized: the record is 108 bytes on 32-bit targets and
    112 on 64-bit ones. Pass its address; nil as the destination means in place. }
  PBufferInfo = ^TBufferInfo;
  TBufferInfo = record
    HostBytes0: array[0..55] of Byte;
    Pitch: Int32;                  { bytes from one row to the next; may be negative }
    HostBytes1: array[0..11] of Byte;
    DataAdress: NativeUInt;        { address of the pixel at x = 0, y = 0 }
    HostBytes2: array[0..19 - SizeOf(NativeUInt)] of Byte;
    Width: Int32;
    Height: Int32;
    Depth: Int32;                  { shown in diagnostics only }
    Format: Int32;                 { 1 or 2: 5-5-5 words, 3: b g r, 4: b g r and a spare byte }
  end;

"""

PASCAL_TAIL = """
implementation

end.
"""

PYTHON_HEAD = '''\
"""qkimage for Python (ctypes): the record and the sixteen functions."""
import ctypes
import sys


class BufferInfo(ctypes.Structure):
    """The record the library reads: six fields at fixed byte offsets, the HostBytes the
    host's. DataAdress is pointer-sized: 108 bytes in a 32-bit process, 112 in a 64-bit one."""
    _fields_ = [
        ("HostBytes0", ctypes.c_uint8 * 56),
        ("Pitch", ctypes.c_int32),          # bytes from one row to the next; may be negative
        ("HostBytes1", ctypes.c_uint8 * 12),
        ("DataAdress", ctypes.c_size_t),    # address of the pixel at x = 0, y = 0
        ("HostBytes2", ctypes.c_uint8 * (20 - ctypes.sizeof(ctypes.c_size_t))),
        ("Width", ctypes.c_int32),
        ("Height", ctypes.c_int32),
        ("Depth", ctypes.c_int32),          # shown in diagnostics only
        ("Format", ctypes.c_int32),         # 1 or 2: 5-5-5 words, 3: b g r, 4: b g r and a spare byte
    ]


_RECORD = ctypes.POINTER(BufferInfo)  # pass a BufferInfo, or None (in place, as destination)
_I32 = ctypes.c_int32
_F32 = ctypes.c_float                 # the float parameters are 32-bit

'''

PYTHON_TAIL = '''

def load(path=None):
    """The library with every function declared: stdcall (WinDLL) in 32-bit Windows
    processes, the platform's own convention (CDLL) everywhere else."""
    if sys.platform == "win32":
        name = path or "qkimage.dll"
        lib = ctypes.WinDLL(name) if ctypes.sizeof(ctypes.c_void_p) == 4 else ctypes.CDLL(name)
    else:
        lib = ctypes.CDLL(path or "libqkimage.so")
    for function, argtypes in SIGNATURES.items():
        f = getattr(lib, function)
        f.argtypes = argtypes
        f.restype = ctypes.c_int32
    return lib
'''

VB_HEAD = """\
' qkimage for VB6 and VBA: the record and the sixteen functions.
' Pass a record as VarPtr(record), and 0 as the destination for in place.

Public Type BufferInfo
    HostBytes0(0 To 55) As Byte
    Pitch As Long               ' bytes from one row to the next; may be negative
    HostBytes1(0 To 11) As Byte
#If Win64 Then
    DataAdress As LongPtr       ' address of the pixel at x = 0, y = 0
    HostBytes2(0 To 11) As Byte
#Else
    DataAdress As Long          ' address of the pixel at x = 0, y = 0
    HostBytes2(0 To 15) As Byte
#End If
    Width As Long
    Height As Long
    Depth As Long               ' shown in diagnostics only
    Format As Long              ' 1 or 2: 5-5-5 words, 3: b g r, 4: b g r and a spare byte
End Type
"""

GO_HEAD = """\
//go:build windows

// Package qkimage calls qkimage.dll from Go on Windows: the record and the sixteen
// functions. Float parameters go to the DLL as their 32 bits (math.Float32bits).
package qkimage

import (
	"math"
	"syscall"
	"unsafe"
)

// BufferInfo is the record the library reads: six fields at fixed byte offsets, the
// HostBytes the host's. DataAdress is pointer-sized: 108 bytes on 386, 112 on amd64.
type BufferInfo struct {
	HostBytes0 [56]byte
	Pitch      int32 // bytes from one row to the next; may be negative
	HostBytes1 [12]byte
	DataAdress uintptr // address of the pixel at x = 0, y = 0
	HostBytes2 [20 - unsafe.Sizeof(uintptr(0))]byte
	Width      int32
	Height     int32
	Depth      int32 // shown in diagnostics only
	Format     int32 // 1 or 2: 5-5-5 words, 3: b g r, 4: b g r and a spare byte
}

var dll = syscall.NewLazyDLL("qkimage.dll")
"""

# --- the functions, from the list -------------------------------------------------------


def arguments(op):
    """The export's arguments after the source, records included, as (name, kind):
    kind is 'record', 'int32' or 'float32'."""
    params = [(p["name"], p["type"]) for p in op["parameters"]]
    at = op["destination_after"]
    return params[:at] + [("destination", "record")] + params[at:]


def camel(word):
    return "".join(part.capitalize() for part in word.split("_"))


def csharp(ops):
    types = {"record": "BufferInfo", "int32": "int", "float32": "float"}
    out = [CSHARP_HEAD]
    for op in ops:
        args = [("source", "record")] + arguments(op)
        params = ", ".join(f"{types[k]} {n}" for n, k in args)
        out.append(f"""
        // {op['summary']}
        [DllImport(Library, CallingConvention = CallingConvention.Winapi, EntryPoint = "qk_image_{op['word']}")]
        public static extern int qk_image_{op['word']}({params});
""")
    out.append(CSHARP_TAIL)
    return "".join(out)


def pascal(ops):
    types = {"record": "PBufferInfo", "int32": "Int32", "float32": "Single"}
    out = [PASCAL_HEAD]
    for op in ops:
        args = [("Source", "record")] + [(n[0].upper() + n[1:], k) for n, k in arguments(op)]
        params = "; ".join(f"{n}: {types[k]}" for n, k in args)
        out.append(f"""{{ {op['summary']} }}
function qk_image_{op['word']}({params}): Int32;
  {{$IFDEF QK_STDCALL}}stdcall{{$ELSE}}cdecl{{$ENDIF}}; external QkImageLib name 'qk_image_{op['word']}';

""")
    out.append(PASCAL_TAIL)
    return "".join(out).replace("\n\n\nimplementation", "\n\nimplementation")


def python(ops):
    types = {"record": "_RECORD", "int32": "_I32", "float32": "_F32"}
    out = [PYTHON_HEAD, "# The functions and their arguments, in order; every one returns a 32-bit integer.\n",
           "SIGNATURES = {\n"]
    for op in ops:
        args = [("source", "record")] + arguments(op)
        out.append(f"    # {op['summary']}\n")
        out.append(f"    \"qk_image_{op['word']}\": [{', '.join(types[k] for _, k in args)}],\n")
    out.append("}\n")
    out.append(PYTHON_TAIL)
    return "".join(out)


VB_NAMES = {"Debug": "DebugFlag"}  # Debug is the name of VB's own object


def vb(ops):
    out = [VB_HEAD]
    for pointer, branch in (("LongPtr", "#If VBA7 Then"), ("Long", "#Else")):
        out.append(f"\n{branch}\n")
        declare = "Public Declare PtrSafe Function" if pointer == "LongPtr" else "Public Declare Function"
        types = {"record": pointer, "int32": "Long", "float32": "Single"}
        for op in ops:
            args = [("Source", "record")] + [(VB_NAMES.get(n, n[0].upper() + n[1:]), k) for n, k in arguments(op)]
            params = ", ".join(f"ByVal {n} As {types[k]}" for n, k in args)
            out.append(f"' {op['summary']}\n")
            out.append(f'{declare} qk_image_{op["word"]} Lib "qkimage.dll" ({params}) As Long\n')
    out.append("#End If\n")
    return "".join(out)


def go(ops):
    out = [GO_HEAD, "\nvar (\n"]
    for op in ops:
        out.append(f"\tproc{camel(op['word'])} = dll.NewProc(\"qk_image_{op['word']}\")\n")
    out.append(")\n")
    types = {"record": "*BufferInfo", "int32": "int32", "float32": "float32"}
    for op in ops:
        args = [("source", "record")] + arguments(op)
        params = ", ".join(f"{n} {types[k]}" for n, k in args)
        values = []
        for n, k in args:
            if k == "record":
                values.append(f"uintptr(unsafe.Pointer({n}))")
            elif k == "float32":
                values.append(f"uintptr(math.Float32bits({n}))")
            else:
                values.append(f"uintptr({n})")
        name = camel(op["word"])
        out.append(f"""
// {name} calls qk_image_{op['word']}: {op['summary']}.
func {name}({params}) int32 {{
	r, _, _ := proc{name}.Call({', '.join(values)})
	return int32(r)
}}
""")
    return "".join(out)


def c_prototype(op):
    types = {"record": "const BufferInfo*", "int32": "int32_t", "float32": "float"}
    args = [("source", "record")] + arguments(op)
    return f"int32_t qk_image_{op['word']}({', '.join(f'{types[k]} {n}' for n, k in args)});\n"


def tool_command(op):
    """The operation from the command line, with the parameters that show what it does."""
    params = f" {op['demo']}" if op["demo"] else ""
    return f"qkimage {op['english']}{params} in.png out.png\n"


def python_call(op):
    """The operation on a numpy array. Scaling takes the result's size (the whole of a is
    scaled); the others their parameters in the export's order."""
    values = op["demo"].split()
    if op["english"] == "scale":
        values = values[2:4]
    return f"b = qkimage.{op['english']}({', '.join(['a'] + values)})\n"


def calls(op):
    also = f"; `{op['word']}` works as well" if op["word"] != op["english"] else ""
    return (f"```c\n{c_prototype(op)}```\n\n"
            f"From the command line ([the tool](../../README.md#the-qkimage-tool){also}):\n\n"
            f"```sh\n{tool_command(op)}```\n\n"
            f"From Python, on a numpy array ([the package](../hosts/python.md)):\n\n"
            f"```python\n{python_call(op)}```\n")


FENCES = {"csharp": ("csharp", csharp), "pascal": ("pascal", pascal), "python": ("python", python),
          "vb": ("vb", vb), "go": ("go", go)}


def operation_table(ops):
    rows = ["| ordinal | function | what it does |\n", "|---|---|---|\n"]
    for op in ops:
        rows.append(f"| {op['ordinal']} | [qk_image_{op['word']}](operations/{op['word']}.md) | {op['summary']} |\n")
    return "".join(rows)


def made_parts(ops):
    """{page: {name: text between the marks}} for every made part."""
    parts = {"index.md": {"operations": operation_table(ops)}}
    for page, (fence, make) in FENCES.items():
        parts[f"hosts/{page}.md"] = {page: f"```{fence}\n{make(ops)}```\n"}
    for op in ops:
        parts[f"operations/{op['word']}.md"] = {"calls": calls(op)}
    return parts


def load_list(path):
    """The list of operations: the JSON that the program at path prints, or that a .json
    file holds."""
    if path.endswith(".json"):
        with open(path) as f:
            return json.load(f)
    return json.loads(subprocess.run([path], check=True, capture_output=True, text=True).stdout)


def declarations(list_path, docs, check):
    ops = load_list(list_path)
    stale = []
    for page, wanted in sorted(made_parts(ops).items()):
        path = os.path.join(docs, page)
        if not os.path.exists(path):
            stale.append(f"{page}: missing")
            continue
        with open(path) as f:
            text = f.read()
        found = set()

        def replace(m):
            name = m.group(2)
            if name not in wanted:
                return m.group(0)
            found.add(name)
            return m.group(1) + wanted[name] + m.group(4)

        new = MARK.sub(replace, text)
        for name in set(wanted) - found:
            stale.append(f"{page}: no part '{name}' (<!-- made: {name} --> ... <!-- end made -->)")
        if new != text:
            stale.append(f"{page}: not what the list of operations makes")
            if not check:
                with open(path, "w") as f:
                    f.write(new)
    return stale


# --- pictures --------------------------------------------------------------------------

# The gallery's pictures at half their size, every second pixel of every second row, as
# the library's own scaling makes them: the card's 512 x 384 as 256 x 192, the scaled
# result's 320 x 240 as 160 x 120, so that each page shows sizes as they are.


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def pictures(tool, docs, check):
    stale = []
    with tempfile.TemporaryDirectory() as tmp:
        gallery = os.path.join(tmp, "gallery")
        subprocess.run([tool, "demo", gallery], check=True, stdout=subprocess.DEVNULL)
        names = sorted(n for n in os.listdir(gallery) if n.endswith(".png") and n != "contact-sheet.png")
        for name in names:
            small = os.path.join(tmp, name)
            width, height = png_size(os.path.join(gallery, name))
            subprocess.run([tool, "scale", "0", "0", str(width // 2), str(height // 2), "0",
                            os.path.join(gallery, name), small], check=True)
            with open(small, "rb") as f:
                made = f.read()
            path = os.path.join(docs, "pictures", name)
            old = None
            if os.path.exists(path):
                with open(path, "rb") as f:
                    old = f.read()
            if old != made:
                stale.append(f"pictures/{name}: not what the tool makes")
                if not check:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(made)
        extra = set(os.listdir(os.path.join(docs, "pictures"))) - set(names) if os.path.isdir(
            os.path.join(docs, "pictures")) else set()
        for name in sorted(extra):
            stale.append(f"pictures/{name}: not made by the tool")
    return stale


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != 3 or args[0] not in ("declarations", "pictures"):
        print(__doc__, file=sys.stderr)
        return 2
    what, source, docs = args
    stale = declarations(source, docs, check) if what == "declarations" else pictures(source, docs, check)
    for line in stale:
        print(("stale: " if check else "rewrote: ") + line)
    if check and stale:
        print("run `cmake --build --preset linux --target regenerate`", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
