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

# Scaling's sizes as the tool's help gives them: the library speaks of a source and a
# destination record, the tool's destination is OUTPUT, made to the new size.
TOOL_MEANINGS = {
    ("scale", "OldWidth"): "width of the part of INPUT scaled, from its left edge; 0 or less, or more than "
                           "INPUT's width: all of it",
    ("scale", "OldHeight"): "height of that part, from the top; 0 or less, or more than INPUT's height: all of it",
    ("scale", "NewWidth"): "OUTPUT's width, to which that part is scaled; 0 or less: INPUT's width",
    ("scale", "NewHeight"): "OUTPUT's height; 0 or less: INPUT's height",
}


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
        lines.append(f"\\fB{op['english']}\\fR, \\fB{op['word']}\\fR {names}".rstrip()
                     if op["english"] != op["word"] else f"\\fB{op['word']}\\fR {names}".rstrip())
        lines.append(f"{roff(op['summary'])} \\%(qk_image_{roff(op['word'])}).")
        for p in op["parameters"]:
            lines.append(".br")
            meaning = TOOL_MEANINGS.get((op["word"], p["name"]), p["meaning"])
            lines.append(f"\\fI{p['name']}\\fR ({TYPES[p['type']]}): {roff(meaning)}")
        if op["demo"]:
            lines.append(".br")
            lines.append(f"Example: \\fBqkimage {op['english']} {roff(op['demo'], command=True)} in.png out.png\\fR")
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
