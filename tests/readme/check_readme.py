#!/usr/bin/python3
"""Runs the console blocks of the README's tour and compares what they print with the blocks.

Every ```console block of the sections named by --section FROM TO (the lines from the heading
FROM up to the heading TO; the option may be given more than once) is a run of commands:
a line starting with "$ " is a command, the lines after it up to the next command are what it
prints (standard output and standard error, in order). The blocks run in order, in one shell,
in a fresh temporary folder that stands for the checkout: build/default/bin and lib there lead
to the build under test, python and examples to the checkout's own, and nothing else is in it. So the state a reader's shell keeps from
block to block (variables, the registry, files made) is kept here too.

In the expected text:
  <checkout>  the folder the tour runs in (the reader's checkout); a library registers the path
              it was loaded from, with links resolved, so the real build's path is read as
              <checkout>/build/default
  <date>      a local date and time as the host prints it, 2026-12-22T02:55:44
  <number>    a number, such as an automation date's raw value
  ...         a line of its own: any number of lines, none included
With BUILD_DIR "-" the blocks run the installed programs instead: the fresh folder is empty,
and it is the home folder and the working folder of the shell (a user who has just installed).
Usage: check_readme.py README BUILD_DIR [--source DIR] --section FROM TO [--section FROM TO ...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

PLACEHOLDERS = {
    "<date>": r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d",
    "<number>": r"-?[0-9]+(?:\.[0-9]+)?(?:e[-+]?[0-9]+)?",
}


def tour_blocks(text, sections):
    """The console blocks of the sections, in the README's order, as lists of (line, text)."""
    lines = text.split("\n")
    inside = False
    blocks, block = [], None
    for number, line in enumerate(lines, 1):
        if line.startswith("#") and block is None:
            title = line.lstrip("#").strip()
            if any(title == first for first, _ in sections):
                inside = True
            elif any(title == last for _, last in sections):
                inside = False
        if block is not None:
            if line.startswith("```"):
                blocks.append(block)
                block = None
            else:
                block.append((number, line))
        elif inside and line.strip() == "```console":
            block = []
    return blocks


def commands_of(block):
    """(line number, command, expected lines) for each "$ " line of a block."""
    out = []
    for number, line in block:
        if line.startswith("$ "):
            out.append((number, line[2:], []))
        elif out:
            out[-1][2].append(line)
        elif line.strip():
            raise SystemExit(f"README:{number}: output before the first command: {line}")
    return out


def pattern_of(expected_line, checkout):
    parts = re.split(r"(<date>|<number>|<checkout>)", expected_line)
    regex = ""
    for part in parts:
        if part in PLACEHOLDERS:
            regex += PLACEHOLDERS[part]
        elif part == "<checkout>":
            regex += re.escape(checkout)
        else:
            regex += re.escape(part)
    return re.compile(regex + r"\Z")


def matches(expected, actual, checkout):
    """Whether the actual lines match the expected ones, "..." standing for any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[i:], checkout) for i in range(len(actual) + 1))
    return bool(actual) and bool(pattern_of(expected[0], checkout).match(actual[0])) and matches(
        expected[1:], actual[1:], checkout)


def make_checkout(build_dir, source_dir):
    """A fresh folder standing for the checkout, its build folder leading to the real build."""
    checkout = tempfile.mkdtemp(prefix="ostrel-readme-")
    if build_dir is None:
        return checkout
    os.makedirs(os.path.join(checkout, "build", "default"))
    for part in ("bin", "lib"):
        os.symlink(os.path.join(build_dir, part), os.path.join(checkout, "build", "default", part))
    for part in ("python", "examples"):
        os.symlink(os.path.join(source_dir, part), os.path.join(checkout, part))
    return checkout


def run_all(commands, checkout):
    """Runs every command in one shell; returns each one's output lines."""
    script = ["exec 2>&1", "cd " + shlex_quote(checkout)]
    for index, (_, command, _) in enumerate(commands):
        # The marker keeps the status of the command before it, so "echo $?" still tells.
        script.append(f"__status=$?; echo '@@ostrel-readme {index}'; (exit $__status)")
        script.append(command)
    environment = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": checkout,
        "LC_ALL": "C.UTF-8",
        "TZ": "UTC",
        "TERM": "dumb",
        # The tour imports the checkout's own package: leave no bytecode in the source tree.
        "PYTHONDONTWRITEBYTECODE": "1",
    }
    result = subprocess.run(["/bin/bash", "--noprofile", "--norc", "-c", "\n".join(script)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=environment,
                            timeout=120)
    outputs, current = [], None
    for line in result.stdout.decode("utf-8", "surrogateescape").split("\n"):
        marker = re.fullmatch(r"@@ostrel-readme (\d+)", line)
        if marker:
            current = []
            outputs.append(current)
        elif current is not None:
            current.append(line)
    if outputs and outputs[-1] and outputs[-1][-1] == "":
        outputs[-1].pop()
    return outputs


def shlex_quote(text):
    return "'" + text.replace("'", "'\"'\"'") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("build_dir")
    parser.add_argument("--source", help="the checkout whose python and examples the tour uses "
                        "(default: the README's folder)")
    parser.add_argument("--section", nargs=2, action="append", required=True,
                        metavar=("FROM", "TO"))
    arguments = parser.parse_args()
    with open(arguments.readme, encoding="utf-8") as f:
        blocks = tour_blocks(f.read(), arguments.section)
    commands = [c for block in blocks for c in commands_of(block)]
    if not commands:
        print("no console block found", file=sys.stderr)
        return 1
    build_dir = None if arguments.build_dir == "-" else os.path.realpath(arguments.build_dir)
    source_dir = arguments.source or os.path.dirname(os.path.realpath(arguments.readme))
    checkout = make_checkout(build_dir, source_dir)
    try:
        outputs = run_all(commands, checkout)
    finally:
        shutil.rmtree(checkout, ignore_errors=True)
    failed = 0
    for index, (number, command, expected) in enumerate(commands):
        actual = outputs[index] if index < len(outputs) else ["(the command did not run)"]
        if build_dir:
            actual = [line.replace(build_dir, os.path.join(checkout, "build", "default"))
                      for line in actual]
        if not matches(expected, actual, checkout):
            failed += 1
            print(f"README:{number}: $ {command}\n  expected:")
            print("\n".join("    " + line for line in expected) or "    (nothing)")
            print("  printed:")
            print("\n".join("    " + line.replace(checkout, "<checkout>") for line in actual)
                  or "    (nothing)")
    print(f"{len(commands) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
