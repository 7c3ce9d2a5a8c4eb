#!/usr/bin/python3
"""What the Python client costs, in process, in one run: a property get and a method call
(each the median per call, beside the same Invoke from C++, automation_bench, whose difference
is the client's own share), property gets a second on one thread and on eight threads with an
object each (on each core in turn), and `import ostrel` plus the first Dispatch in a fresh
interpreter.

    taskset -c CORES bench/python/client_costs.py [BUILD_DIR]      (default build/release)

The per-call figures come from many short rounds taken turn by turn with a call of an empty
Python function, the interpreter's own pace: a change in the machine's speed while the script
runs (a neighbour's build filling the shared cache) falls on all three alike, and the pace
printed beside them tells a slow machine from a slow client. The first rounds warm up and are
not counted. Pin the script to cores of its own (taskset): the per-call figures are taken on
each of them in turn, the thread held to one core at a time, since on a shared (virtual)
machine one core may run at half the pace of its neighbour for minutes on end.
"""

import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE_DIR / "build" / "release")
ROUNDS, CALLS, WARM_UP = 201, 500, 20
PATH = "C:\\Data\\Reports\\2026\\summary.txt"  # the text the C++ benchmark gets
THREADS, SECONDS, TURNS = 8, 0.2, 9


def medians_per_call(calls):
    """For each of `calls`, the median and the quartiles of its time per call (ns) over
    rounds taken turn by turn."""
    per_call = [[] for _ in calls]
    for turn in range(WARM_UP + ROUNDS):
        for call, times in zip(calls, per_call):
            start = time.perf_counter_ns()
            for _ in range(CALLS):
                call()
            if turn >= WARM_UP:
                times.append((time.perf_counter_ns() - start) / CALLS)
    return [statistics.quantiles(times, n=4) for times in per_call]


def nothing():
    pass


def loops_a_second(threads):
    """The interpreter alone, for comparison: a Python loop's turns a second on `threads`
    threads, which share the interpreter lock as the client's calls do."""
    ready = threading.Barrier(threads + 1)
    counts = [0] * threads
    stop = threading.Event()

    def work(index):
        ready.wait()
        count = 0
        while not stop.is_set():
            for _ in range(200):
                pass
            count += 200
        counts[index] = count
    workers = [threading.Thread(target=work, args=(index,)) for index in range(threads)]
    for worker in workers:
        worker.start()
    ready.wait()
    started = time.perf_counter()
    time.sleep(SECONDS)
    stop.set()
    for worker in workers:
        worker.join()
    return sum(counts) / (time.perf_counter() - started)


def gets_a_second(ostrel, threads):
    """Property gets a second in all, each thread with a control of its own, started together."""
    ready = threading.Barrier(threads + 1)
    counts = [0] * threads
    stop = threading.Event()

    def work(index):
        with ostrel.Dispatch("Ostrel.Quorvane") as control:
            control.FileName = PATH
            ready.wait()
            count = 0
            while not stop.is_set():
                for _ in range(200):
                    control.FileName
                count += 200
            counts[index] = count
    workers = [threading.Thread(target=work, args=(index,)) for index in range(threads)]
    for worker in workers:
        worker.start()
    ready.wait()
    started = time.perf_counter()
    time.sleep(SECONDS)
    stop.set()
    for worker in workers:
        worker.join()
    return sum(counts) / (time.perf_counter() - started)


def first_dispatch_ms(registry, folder):
    """As an installed package runs: its bytecode compiled once (into a cache of this run's
    own, so the checkout stays clean), then each run a fresh interpreter."""
    script = ("import time; t = time.perf_counter(); import ostrel; "
              "ostrel.Dispatch('Ostrel.Quorvane')._release(); "
              "print((time.perf_counter() - t) * 1000)")
    env = {**os.environ, "OSTREL_REGISTRY": registry, "PYTHONPATH": str(SOURCE_DIR / "python"),
           "PYTHONPYCACHEPREFIX": os.path.join(folder, "bytecode")}
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    runs = [float(subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                                 text=True, check=True).stdout) for _ in range(6)]
    return statistics.median(runs[1:])


def cxx_medians():
    program = BUILD_DIR / "bin" / "automation_bench"
    if not program.exists():
        return {}
    ran = subprocess.run([program, "--benchmark_filter=^Invoke(PropertyGet|Method)$",
                          "--benchmark_repetitions=9", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    return {run["run_name"]: run["real_time"] for run in json.loads(ran.stdout)["benchmarks"]
            if run.get("aggregate_name") == "median"}


def main():
    os.environ["OSTREL_LIBRARY_PATH"] = str(BUILD_DIR / "lib")
    sys.path.insert(0, str(SOURCE_DIR / "python"))
    import ostrel
    with tempfile.TemporaryDirectory() as folder:
        registry = os.environ["OSTREL_REGISTRY"] = os.path.join(folder, "registry.reg")
        ostrel.register(BUILD_DIR / "lib" / "ostrel-scripting.so")
        ostrel.register(BUILD_DIR / "lib" / "Quorvane.ocx")
        with ostrel.Dispatch("Ostrel.Quorvane") as control, \
                ostrel.Dispatch("Ostrel.Quorvane") as idle:
            control.FileName = PATH
            # FileExist answers at once while FileName is empty.
            cores = sorted(os.sched_getaffinity(0))
            per_core = []
            for core in cores:
                os.sched_setaffinity(0, {core})
                # As a user writes them: the method looked up at each call.
                per_core.append((core, medians_per_call((lambda: control.FileName,
                                                         lambda: idle.FileExist(), nothing))))
            os.sched_setaffinity(0, cores)
        # On each core in turn, all threads held to it: the interpreter lock lets one thread
        # run at a time, and a neighbour core at another pace would tell more of the machine
        # than of the client. In short turns, so that a change in the machine's pace, which
        # lasts seconds, falls on every figure of a core alike.
        threads = []
        for core in cores:
            os.sched_setaffinity(0, {core})  # the threads started from here inherit it
            ones, eights, bare_ones, bare_eights = [], [], [], []
            for _ in range(TURNS):
                ones.append(gets_a_second(ostrel, 1))
                eights.append(gets_a_second(ostrel, THREADS))
                bare_ones.append(loops_a_second(1))
                bare_eights.append(loops_a_second(THREADS))
            threads.append((core, statistics.median(ones), statistics.median(eights),
                            statistics.median(bare_eights) / statistics.median(bare_ones)))
        os.sched_setaffinity(0, cores)
        first = first_dispatch_ms(registry, folder)
    cxx = cxx_medians()
    print(f"cores: {os.cpu_count()} (run on {','.join(map(str, cores))}), load average "
          f"{os.getloadavg()[0]:.1f}; {ROUNDS} rounds of {CALLS} calls on each core")
    for core, (get, method, pace) in per_core:
        print(f"on core {core}, the interpreter's pace {pace[1]:.0f} ns a call of an empty "
              "function:")
        for label, (low, client, high), name in (("property get", get, "InvokePropertyGet"),
                                                 ("method call ", method, "InvokeMethod")):
            line = f"  {label}: median {client / 1000:.2f} us (quartiles {low / 1000:.2f} to " \
                   f"{high / 1000:.2f}) through the client"
            if name in cxx:
                line += (f", {cxx[name] / 1000:.2f} us from C++: the client's share "
                         f"{(client - cxx[name]) / 1000:.2f} us")
            print(line)
    for core, one, eight, bare in threads:
        print(f"property gets a second on core {core}: {one:,.0f} on one thread, {eight:,.0f} on "
              f"{THREADS} threads with an object each ({eight / one:.2f}x; a bare Python loop: "
              f"{bare:.2f}x)")
    print(f"import ostrel and the first Dispatch: median {first:.1f} ms")


if __name__ == "__main__":
    main()
