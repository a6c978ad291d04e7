"""Checks that the native code depends one way, from its #include lines.

Every file of core/ and binding/ belongs to one layer of LAYERS (the most
specific one that holds it) and may include only files of its own layer and
of those the table allows it; no file of core/ may include Python.h or
anything of binding/; and no chain of includes may come back to the file it
started from. A file in a folder that the table does not name is an error
too, so a new folder gets its place in the order before it gets code.

Run: python3 scripts/check_layers.py [--root DIR]
Prints one line per broken rule and exits 1, or prints a summary and exits 0.
"""
import argparse
import os
import re
import sys

# A layer is named by a pattern: "dir/" holds every file below dir,
# "dir/*" the files directly in dir, anything else that one file. What each
# layer may include besides itself, lowest layer first.
BASE = "core/base/"
HTTP = "core/http/"
HTTP2_SHARED = "core/http2/*"  # stream identifiers and error codes
LAYERS = {
    BASE: [],
    HTTP: [BASE],
    "core/http1/": [BASE, HTTP],
    "core/proxy/": [BASE, HTTP],
    HTTP2_SHARED: [BASE, HTTP],
    # Header compression knows nothing of frames.
    "core/http2/hpack/": [BASE, HTTP],
    # The wire format of frames; its error codes carry the HPACK decoder's.
    "core/http2/frame/": [BASE, HTTP, HTTP2_SHARED, "core/http2/hpack/error.hpp"],
    "core/http2/streams/": [BASE, HTTP2_SHARED],
    # The connection: frames and header compression together.
    "core/http2/connection/": [BASE, HTTP, "core/http2/"],
    "binding/": ["core/"],
}
SOURCE_SUFFIXES = (".hpp", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def covers(pattern, path):
    """Whether the layer pattern `pattern` holds the file `path`."""
    if pattern.endswith("/*"):
        folder = pattern[:-1]
        return path.startswith(folder) and "/" not in path[len(folder):]
    if pattern.endswith("/"):
        return path.startswith(pattern)
    return path == pattern


def layer_of(path):
    """The most specific layer that holds `path`, or None."""
    holding = [p for p in LAYERS if covers(p, path)]
    return max(holding, key=lambda p: (len(p.rstrip("/*")), p.endswith("*"))) if holding else None


def sources(root):
    """The native source files below core/ and binding/, relative to `root`."""
    found = []
    for top in ("core", "binding"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def includes(root, path):
    """[(line number, bracket, included path)] of one file."""
    out = []
    with open(os.path.join(root, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                out.append((number, m.group(1), m.group(2)))
    return out


def find_cycle(graph):
    """One cycle of `graph` ({file: [files it includes]}) as a list of files,
    or None."""
    state = {}  # absent: not seen; 1: on the current path; 2: done
    for start in sorted(graph):
        if start in state:
            continue
        path = [start]
        state[start] = 1
        stack = [iter(sorted(graph[start]))]
        while stack:
            nxt = next(stack[-1], None)
            if nxt is None:
                state[path.pop()] = 2
                stack.pop()
            elif state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            elif nxt not in state:
                state[nxt] = 1
                path.append(nxt)
                stack.append(iter(sorted(graph.get(nxt, ()))))
    return None


def check(root):
    """The broken rules of the tree at `root`, one text each; and the number
    of files and includes read."""
    problems = []
    files = sources(root)
    graph = {}
    edges = 0
    for path in files:
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: in no layer of scripts/check_layers.py")
            continue
        graph[path] = []
        for number, bracket, target in includes(root, path):
            where = f"{path}:{number}"
            if bracket == "<":
                if path.startswith("core/") and target == "Python.h":
                    problems.append(f"{where}: core/ includes Python.h")
                continue
            edges += 1
            graph[path].append(target)
            if not os.path.exists(os.path.join(root, target)):
                problems.append(f"{where}: includes {target}, which is not there")
                continue
            if covers(layer, target) or any(covers(p, target) for p in LAYERS[layer]):
                continue
            problems.append(f"{where}: {layer} may not include {target} ({layer_of(target)})")
    cycle = find_cycle(graph)
    if cycle:
        problems.append("include cycle: " + " -> ".join(cycle))
    return problems, len(files), edges


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the checkout to read (default: this script's)")
    args = parser.parse_args()
    problems, nfiles, nedges = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} broken rules")
        return 1
    print(f"check_layers: {nfiles} files, {nedges} includes, every one pointing down, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
