#!/usr/bin/env python3
"""Fails when an include points the wrong way.

Each library lists the libraries below it that it may include; an include of any other
library's header is an arrow pointing up. Inside a library, the folders of its sources form a
graph that must have no circle, and no file in a folder includes a private header at the
library's root (the root holds entry points, which nothing includes).
"""
import os
import re
import sys
from collections import defaultdict

os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

# Bottom to top: a library may include itself and those it names.
LIBRARIES = {
    'src/platform/com': [],
    'src/platform/forms': ['src/platform/com'],
    'src/platform/fs': ['src/platform/com'],
    'src/platform/scripting': ['src/platform/com', 'src/platform/fs'],
    'src/control': ['src/platform/com', 'src/platform/forms', 'src/platform/fs'],
    'src/automation': ['src/platform/com', 'src/platform/forms', 'src/platform/fs',
                       'src/control'],
    'src/hostkit': ['src/platform/com', 'src/platform/forms', 'src/control'],
    'src/host': ['src/platform/com', 'src/platform/forms', 'src/control', 'src/hostkit'],
    'src/workbench': ['src/platform/com', 'src/platform/forms', 'src/control', 'src/hostkit'],
}
# A C host's one include: it names the runtime's entries and the container pieces' loop
# entries, so it sits above both; no source of a library includes it.
UMBRELLA = 'src/platform/com/include/ostrel/c/ostrel.h'
SOURCE = re.compile(r'\.(h|hpp|c|cc|cpp)$')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    for d, _, names in os.walk(root):
        for n in sorted(names):
            if SOURCE.search(n):
                yield os.path.join(d, n)


def owner(path):
    for lib in LIBRARIES:
        if path.startswith(lib + '/'):
            return lib
    return None


def resolve(including, text, lib):
    """The file an include names, searched as the build searches: beside the including file,
    the library's own root, then every library's public headers."""
    places = [os.path.dirname(including), lib, os.path.join(lib, 'include'), 'src']
    places += [os.path.join(other, 'include') for other in LIBRARIES if other != lib]
    for place in places:
        candidate = os.path.normpath(os.path.join(place, text))
        if os.path.isfile(candidate):
            return candidate
    return None


def folder_of(path, lib):
    rel = os.path.relpath(path, lib)
    return rel.split(os.sep)[0] if os.sep in rel else '.'


def find_circle(graph):
    state, stack = {}, []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 'open':
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                circle = visit(nxt)
                if circle:
                    return circle
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(graph):
        if node not in state:
            circle = visit(node)
            if circle:
                return circle
    return None


def main():
    faults = []
    for lib, below in LIBRARIES.items():
        folders = defaultdict(set)
        for path in sources(lib):
            if path == UMBRELLA:
                continue
            here = folder_of(path, lib)
            folders[here]
            for text in INCLUDE.findall(open(path, encoding='utf-8').read()):
                target = resolve(path, text, lib)
                if target is None:
                    continue  # a generated file or a system header
                if target == UMBRELLA:
                    faults.append(f'{path}: includes {target}, which is for C hosts')
                    continue
                target_lib = owner(target)
                if target_lib is None:
                    continue
                if target_lib != lib:
                    if target_lib not in below:
                        faults.append(f'{path}: includes {target} of {target_lib}, above it')
                    continue
                there = folder_of(target, lib)
                if there == '.' and here != '.':
                    faults.append(f'{path}: includes {target} at the library root')
                if there != here and there != 'include':
                    folders[here].add(there)
        circle = find_circle(folders)
        if circle:
            faults.append(f'{lib}: folders include each other: ' + ' -> '.join(circle))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
