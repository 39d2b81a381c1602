#!/usr/bin/python3
"""Writes the qkimage tool's manual page: the template with its list of operations filled
in from the library's list, as the tool's own help takes it.

    make_manual_page.py LIST_PROGRAM TEMPLATE VERSION OUTPUT

LIST_PROGRAM is qkimage-operation-list (or a file of the JSON it prints).
"""
import json
import os
import subprocess
import sys

TYPES = {"int32": "integer", "float32": "float"}


def roff(text, command=False):
    """Text as roff reads it: backslashes escaped, no line that starts a request; in a
    command, minus signs rather than hyphens."""
    text = text.replace("\\", "\\e")
    if command:
        text = text.replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def load(source):
    if os.access(source, os.X_OK) and not source.endswith(".json"):
        return json.loads(subprocess.run([source], check=True, capture_output=True, text=True).stdout)
    with open(source) as f:
        return json.load(f)


def operations(ops):
    lines = []
    for op in ops:
        names = " ".join(f"\\fI{p['name']}\\fR" for p in op["parameters"])
        lines.append(".TP")
        lines.append(f"\\fB{op['word']}\\fR {names}".rstrip())
        lines.append(f"{roff(op['summary'])} \\%(qk_image_{roff(op['word'])}).")
        for p in op["parameters"]:
            lines.append(".br")
            lines.append(f"\\fI{p['name']}\\fR ({TYPES[p['type']]}): {roff(p['meaning'])}")
        if op["demo"]:
            lines.append(".br")
            lines.append(f"Example: \\fBqkimage {op['word']} {roff(op['demo'], command=True)} in.png out.png\\fR")
    return "\n".join(lines)


def main(argv):
    source, template, version, output = argv[1:5]
    with open(template) as f:
        page = f.read()
    page = page.replace("@VERSION@", version).replace("@OPERATIONS@", operations(load(source)))
    with open(output, "w") as f:
        f.write(page)


if __name__ == "__main__":
    main(sys.argv)
