"""Benchmark of vexaro.dask.sieve: FRAMES frames of SIZE x SIZE float64 values
in .npy files, each read and tested in a worker of a LocalCluster of 1, 2, 4
and 8 worker processes (one thread each, one analysis thread each), against
one process reading and testing them in a loop (also one analysis thread).
Prints the wall time, the cost per frame and the scaling. Not run by the
tests; run from the build tree:

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_bench.py [--frames 64] [--size 2048] [--workers 1 2 4 8]
"""

import argparse
import os
import tempfile
import time

import numpy as np
from distributed import Client, LocalCluster

import vexaro
import vexaro.dask


def make_frames(directory, frames, size):
    rng = np.random.default_rng(0)
    paths = []
    for k in range(frames):
        a = np.asfortranarray(rng.normal(100.0, 5.0, (size, size)))
        a.flat[rng.choice(size * size, 20, replace=False)] = 400.0
        path = os.path.join(directory, f"frame_{k:03d}.npy")
        np.save(path, a)
        paths.append(path)
    return paths


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--frames", type=int, default=64)
    ap.add_argument("--size", type=int, default=2048)
    ap.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        paths = make_frames(d, args.frames, args.size)
        vexaro.sieve(np.load(paths[0]), threads=1)  # the page cache and the module warm
        t = time.perf_counter()
        loop = [len(vexaro.sieve(np.load(p), threads=1).outliers) for p in paths]
        loop_s = time.perf_counter() - t
        print(f"{args.frames} frames of {args.size} x {args.size}, {os.cpu_count()} CPUs")
        print(f"one process, a loop: {loop_s:8.3f} s  {loop_s / args.frames * 1e3:8.1f} ms/frame")
        first = None
        for n in args.workers:
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                vexaro.dask.sieve(paths[:n], client=client, threads=1)  # the workers import vexaro
                t = time.perf_counter()
                table = vexaro.dask.sieve(paths, client=client, threads=1)
                s = time.perf_counter() - t
            assert list(table["outliers"]) == loop and (table["status"] == "ok").all()
            first = first or s * n
            print(f"{n} worker(s):          {s:8.3f} s  {s / args.frames * 1e3:8.1f} ms/frame  "
                  f"x{loop_s / s:5.2f} the loop  scaling x{first / s:5.2f} of {n}  "
                  f"{s * n / args.frames * 1e3:8.1f} worker-ms/frame")


if __name__ == "__main__":
    main()
