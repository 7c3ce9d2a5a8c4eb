#!/usr/bin/python3
"""The file-system service from Python, side by side with Python's own calls, in one run:

- `for f in folder.Files: (f.Name, f.Size)` over a folder of 100,000 files, against an
  os.scandir loop reading each entry's name and stat().st_size;
- TextStream.ReadAll of a 100 MB UTF-8 file, against open(path, encoding="utf-8").read().

Each pair runs turn by turn (which goes first alternates); the figure is the ratio of the
medians. The folder and the file are made in a fresh temporary folder (TMPDIR is honoured).

    bench/python/service_costs.py [BUILD_DIR]      (default build/release)
"""

import os
import pathlib
import statistics
import sys
import tempfile
import time

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE_DIR / "build" / "release")
FILES, TEXT_MB, ROUNDS = 100_000, 100, 5


def side_by_side(first, second):
    times = ([], [])
    for round_ in range(ROUNDS):
        order = ((0, first), (1, second)) if round_ % 2 == 0 else ((1, second), (0, first))
        for slot, work in order:
            started = time.perf_counter()
            work()
            times[slot].append(time.perf_counter() - started)
    return statistics.median(times[0]), statistics.median(times[1])


def make_files(folder):
    for index in range(FILES):
        with open(os.path.join(folder, f"f{index:06d}.txt"), "wb") as file:
            file.write(b"x" * (index % 100))


def main():
    os.environ["OSTREL_LIBRARY_PATH"] = str(BUILD_DIR / "lib")
    sys.path.insert(0, str(SOURCE_DIR / "python"))
    import ostrel
    with tempfile.TemporaryDirectory() as scratch:
        os.environ["OSTREL_REGISTRY"] = os.path.join(scratch, "registry.reg")
        ostrel.register(BUILD_DIR / "lib" / "ostrel-scripting.so")
        tree = os.path.join(scratch, "files")
        os.mkdir(tree)
        make_files(tree)
        text_path = os.path.join(scratch, "text.txt")
        line = "Ostrel строка 文字 " * 4 + "\n"
        with open(text_path, "w", encoding="utf-8") as file:
            for _ in range(TEXT_MB * 2**20 // len(line.encode())):
                file.write(line)
        with ostrel.Dispatch("Scripting.FileSystemObject") as fso:
            folder = fso.GetFolder(tree)

            def through_service():
                for f in folder.Files:
                    (f.Name, f.Size)

            def through_scandir():
                with os.scandir(tree) as entries:
                    for entry in entries:
                        (entry.name, entry.stat().st_size)
            service, scandir = side_by_side(through_service, through_scandir)

            def read_all():
                stream = fso.OpenTextFile(text_path, ostrel.constants.ForReading)
                stream.ReadAll()
                stream.Close()

            def read_python():
                with open(text_path, encoding="utf-8") as file:
                    file.read()
            read_service, read_own = side_by_side(read_all, read_python)
            folder = None
    print(f"cores: {os.cpu_count()}, load average {os.getloadavg()[0]:.1f}")
    print(f"{FILES:,} files, (Name, Size) each: {service * 1000:.0f} ms through folder.Files, "
          f"{scandir * 1000:.0f} ms through os.scandir ({service / scandir:.2f}x)")
    print(f"ReadAll of {TEXT_MB} MB of UTF-8: {read_service * 1000:.0f} ms through the service, "
          f"{read_own * 1000:.0f} ms through open().read() ({read_service / read_own:.2f}x)")


if __name__ == "__main__":
    main()
