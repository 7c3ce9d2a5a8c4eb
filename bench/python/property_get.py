#!/usr/bin/python3
"""A property get through the Python client (control.FileName), timed in process: the median
per get, beside the same Invoke made from C++ (automation_bench's InvokePropertyGet), whose
difference is the client's own share.

    bench/python/property_get.py [BUILD_DIR]      (default build/release)
"""

import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE_DIR / "build" / "release")
ROUNDS, GETS = 51, 2000
PATH = "C:\\Data\\Reports\\2026\\summary.txt"  # the text the C++ benchmark gets


def client_median():
    os.environ["OSTREL_LIBRARY_PATH"] = str(BUILD_DIR / "lib")
    sys.path.insert(0, str(SOURCE_DIR / "python"))
    import ostrel
    with tempfile.TemporaryDirectory() as folder:
        os.environ["OSTREL_REGISTRY"] = os.path.join(folder, "registry.reg")
        ostrel.register(BUILD_DIR / "lib" / "ostrel-scripting.so")
        ostrel.register(BUILD_DIR / "lib" / "Quorvane.ocx")
        with ostrel.Dispatch("Ostrel.Quorvane") as control:
            control.FileName = PATH
            per_get = []
            for _ in range(ROUNDS):
                start = time.perf_counter_ns()
                for _ in range(GETS):
                    control.FileName
                per_get.append((time.perf_counter_ns() - start) / GETS)
    return statistics.median(per_get)


def cxx_median():
    program = BUILD_DIR / "bin" / "automation_bench"
    if not program.exists():
        return None
    ran = subprocess.run([program, "--benchmark_filter=^InvokePropertyGet$",
                          "--benchmark_repetitions=9", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    runs = json.loads(ran.stdout)["benchmarks"]
    return next(run["real_time"] for run in runs if run.get("aggregate_name") == "median")


def main():
    client = client_median()
    print(f"obj.FileName through the client: median {client / 1000:.2f} us per get")
    cxx = cxx_median()
    if cxx is None:
        print(f"(no {BUILD_DIR}/bin/automation_bench: build the release preset for the C++ side)")
        return
    print(f"the same Invoke from C++:         median {cxx / 1000:.2f} us per get")
    print(f"the client's own share:           {(client - cxx) / 1000:.2f} us per get")


if __name__ == "__main__":
    main()
