#!/usr/bin/python3
"""Checks that the manual is whole: a page for every operation of the list with its formula,
edges, picture and worked example; every relative link and anchor of the manual and the
README leads somewhere; the README links to the index.

    check_pages.py LIST PROJECT_ROOT

LIST is build/linux/bin/qkimage-operation-list, or a file of the JSON it prints.
"""
import os
import re
import sys

from make_manual import load_list

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#+\s+(.*?)\s*$", re.M)
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def slug(heading):
    """The anchor a Markdown renderer gives a heading."""
    text = re.sub(r"`", "", heading.lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def without_code(text):
    return FENCE.sub("", text)


def check_links(path, text, problems):
    here = os.path.dirname(path)
    for target in LINK.findall(without_code(text)):
        if re.match(r"^[a-z]+:", target):
            continue  # no outside links are checked
        file, _, anchor = target.partition("#")
        dest = os.path.normpath(os.path.join(here, file)) if file else path
        if not os.path.exists(dest):
            problems.append(f"{path}: link to {target}: no such file")
            continue
        if anchor and dest.endswith(".md"):
            with open(dest) as f:
                anchors = {slug(h) for h in HEADING.findall(without_code(f.read()))}
            if anchor not in anchors:
                problems.append(f"{path}: link to {target}: no such heading")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ops = load_list(argv[0])
    root = argv[1]
    docs = os.path.join(root, "docs")
    problems = []

    for op in ops:
        word = op["word"]
        path = os.path.join(docs, "operations", f"{word}.md")
        if not os.path.exists(path):
            problems.append(f"{path}: missing")
            continue
        with open(path) as f:
            text = f.read()
        if not text.startswith(f"# qk_image_{word} "):
            problems.append(f"{path}: does not start with '# qk_image_{word}'")
        for section in ("## Formula", "## Edges", "## Picture", "## Worked example"):
            if f"\n{section}\n" not in text:
                problems.append(f"{path}: no section '{section}'")
        for picture in ("../pictures/testcard.png", f"../pictures/{word}.png"):
            if f"({picture})" not in text:
                problems.append(f"{path}: does not show {picture}")
        command = " ".join(p for p in ("qkimage", word, op["demo"], "testcard.png", f"{word}.png") if p)
        if f"`{command}`" not in text:
            problems.append(f"{path}: does not give the picture's command `{command}`")
        for p in op["parameters"]:
            if f"`{p['name']}`" not in text:
                problems.append(f"{path}: parameter {p['name']} not described")
        if f"qk_image_{word}(source" not in text.split("## Worked example", 1)[-1]:
            problems.append(f"{path}: no worked example of qk_image_{word}")

    pages = []
    for folder, _, files in os.walk(docs):
        pages += [os.path.join(folder, f) for f in files if f.endswith(".md")]
    for path in sorted(pages) + [os.path.join(root, "README.md")]:
        with open(path) as f:
            check_links(path, f.read(), problems)

    with open(os.path.join(root, "README.md")) as f:
        if "(docs/index.md)" not in f.read():
            problems.append("README.md: no link to docs/index.md")

    for p in problems:
        print(p)
    print(f"{len(ops)} operation pages and {len(pages)} pages of the manual checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
