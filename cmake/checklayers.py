#!/usr/bin/env python3
"""Fails when a library file includes a header of a higher layer.

Layers, lowest first: platform, foundation, text, storage, then client and
system side by side. A header's layer is the folder of the source file that
defines it (include/foo.h belongs where foo.cpp lives, or as HOMES says for
a header no source is named after); an exported header in
include/ is checked as a file of that layer too. The includes allowed to run
upward are listed, each with its reason, in layer-exceptions.txt beside this
script.

Usage: checklayers.py [SOURCE_ROOT]
"""
import os
import re
import sys

ORDER = ["platform", "foundation", "text", "storage", "client", "system"]
RANK = {name: i for i, name in enumerate(ORDER)}
RANK["system"] = RANK["client"]  # peers
# Headers that no source file is named after, with the layer they belong to:
# CUtil's members are defined in several layers, the highest being system.
HOMES = {"util": "system"}
INCLUDE = re.compile(r'\s*#\s*include\s*[<"]([^>"]+)[>"]')
EXCEPTION = re.compile(r"^(\S+)\s+->\s+(\S+)\s+(\S.*)$")


def sources(root, folder):
    for dirpath, dirs, files in os.walk(os.path.join(root, folder)):
        dirs.sort()
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                yield os.path.join(dirpath, f)


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def upward_includes(root):
    home = dict(HOMES)
    for layer in ORDER:
        for path in sources(root, layer):
            home.setdefault(stem(path), layer)
    files = [(path, layer) for layer in ORDER for path in sources(root, layer)]
    files += [(path, home[stem(path)]) for path in sources(root, "include")
              if stem(path) in home]
    found = set()
    for path, layer in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = home.get(stem(m.group(1)))
                if target and RANK[target] > RANK[layer]:
                    rel = os.path.relpath(path, root).replace(os.sep, "/")
                    found.add((rel, m.group(1), layer, target))
    return found


def read_exceptions(path):
    allowed, bad = {}, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = EXCEPTION.match(line)
            if not m:
                bad.append("%s:%d: want 'FILE -> HEADER reason': %s" % (path, n, line))
                continue
            allowed[(m.group(1), m.group(2))] = m.group(3)
    return allowed, bad


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    listed = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layer-exceptions.txt")
    allowed, errors = read_exceptions(listed)
    found = upward_includes(root)
    for rel, header, layer, target in sorted(found):
        if (rel, header) not in allowed:
            errors.append("%s (%s) includes %s of the higher layer %s" % (rel, layer, header, target))
    # An entry without its include only notes: the list may trail a change
    # that turned one around, or lead one still being merged.
    for rel, header in sorted(set(allowed) - {(r, h) for r, h, _, _ in found}):
        print("note: %s -> %s is listed, but no such upward include is there" % (rel, header))
    for e in errors:
        print(e)
    if errors:
        print("layers: %d fault(s): turn an upward include around, or list it in %s"
              " with the reason" % (len(errors), os.path.basename(listed)))
        return 1
    print("layers: %d upward include(s), all listed" % len(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
