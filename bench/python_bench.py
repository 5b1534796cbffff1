#!/usr/bin/python3
"""vexaro.sieve on a 4096 x 4096 float64 array already in memory, beside
what a Python user would run instead, and beside the C library called
directly:

- the numpy/scipy pipeline's in-memory part: np.histogram over the finite
  values, curve_fit of the Gaussian, the iterative Grubbs loop (the same job
  with the same results, written as a user writes it);
- astropy's sigma_clip, when python3-astropy is installed: a different
  algorithm (iterated median/std clipping at 3 sigma), shown for scale only;
- vx_analysis_run timed by the Google Benchmark analysis_run_bench on the
  same values (written to a temporary file in column order): the ratio of
  vexaro.sieve to it is what the binding costs.

The array is in Fortran order (the order the test reads, so no copy) and
vexaro uses all the CPUs the process may run on; the same values in C order
(copied once into column order, on the threads) are timed too. Each figure is the best of
several runs. Not a test; run from the checkout after `make test`:
  /usr/bin/python3 bench/python_bench.py [--build build] [--side 4096]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

parser = argparse.ArgumentParser()
parser.add_argument("--build", default="build", help="the CMake build tree (its python/ and bench binaries)")
parser.add_argument("--side", type=int, default=4096)
parser.add_argument("--repeat", type=int, default=20, help="runs of vexaro.sieve")
parser.add_argument("--peer-repeat", type=int, default=3, help="runs of the numpy/scipy pipeline and sigma_clip")
args = parser.parse_args()
sys.path.insert(0, os.path.join(args.build, "python"))
import vexaro  # noqa: E402

from scipy import stats  # noqa: E402
from scipy.optimize import curve_fit  # noqa: E402


def pipeline(a, alpha):
    """The numpy/scipy pipeline's in-memory part: histogram, fit, Grubbs loop."""
    fin = a[np.isfinite(a)]
    counts, edges = np.histogram(fin, bins=256)
    x = edges[:-1]
    g = lambda x, p0, p1, p2, p3: p0 + p1 * np.exp(-(x - p2) ** 2 / (2 * p3 ** 2))  # noqa: E731
    p0 = [0.0, counts.max(), x[np.argmax(counts)],
          np.sqrt(np.average((x - np.average(x, weights=counts)) ** 2, weights=counts))]
    p, _ = curve_fit(g, x, counts.astype(float), p0=p0, sigma=np.full(256, 0.5))
    cc = np.corrcoef(counts, g(x, *p))[0, 1]
    v = a.T.ravel().copy()
    n = v.size
    tq = stats.t.ppf(alpha / (2 * n), n - 2)
    gcrit = (n - 1) / np.sqrt(n) * np.sqrt(tq * tq / (n - 2 + tq * tq))
    alive = ~np.isnan(v)
    while True:
        rem = v[alive]
        m = rem.mean()
        s = rem.std(ddof=1)
        j = np.argmax(np.abs(rem - m))
        if not abs((rem[j] - m) / s) > gcrit:
            break
        alive[np.flatnonzero(alive)[j]] = False
    return p, cc, np.flatnonzero(~alive)


def best(f, repeat):
    """The best and the median time of repeat single calls, and the last result."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = f()
        times.append(time.perf_counter() - t0)
    return min(times), float(np.median(times)), out


def c_library_seconds(a, name="bm_analysis_run_single"):
    """Best and median of 20 single calls of vx_analysis_run on a's values
    (bm_analysis_run_row_order_single: the same values handed over in row
    order, which the library copies into column order first)."""
    exe = os.path.join(args.build, "bench", "analysis_run_bench")
    if not os.path.exists(exe):
        return None
    with tempfile.NamedTemporaryFile(prefix="vexaro_field_", suffix=".f64") as f:
        a.ravel(order="F").tofile(f.name)
        out = subprocess.run([exe, f"--field={f.name}", f"--rows={a.shape[0]}", f"--cols={a.shape[1]}",
                              f"--benchmark_filter=^{name}/", "--benchmark_format=json"],
                             capture_output=True, text=True, check=True)
    runs = [b["real_time"] / 1e3 for b in json.loads(out.stdout or '{"benchmarks": []}')["benchmarks"]
            if b.get("run_type") == "iteration"]
    return (min(runs), float(np.median(runs))) if runs else None  # None: a build without that benchmark


def main():
    side = args.side
    rng = np.random.default_rng(29)
    a = np.asfortranarray(rng.normal(10.0, 2.0, (side, side)))
    planted = rng.choice(a.size, 20, replace=False)
    a.reshape(-1, order="F")[planted] = 60.0 + np.arange(20)
    cpus = len(os.sched_getaffinity(0))
    print(f"field {side} x {side} float64, Fortran order, 20 planted outliers; {cpus} CPUs")

    t_vx, m_vx, r = best(lambda: vexaro.sieve(a, 0.05), args.repeat)
    print(f"vexaro.sieve (all CPUs)            {t_vx * 1e3:9.1f} ms (median {m_vx * 1e3:.1f})   outliers {len(r.outliers)}")
    c = c_library_seconds(a)
    if c is not None:
        t_c, m_c = c
        print(f"vx_analysis_run, C (all CPUs)      {t_c * 1e3:9.1f} ms (median {m_c * 1e3:.1f})")
    t_vx1, _, _ = best(lambda: vexaro.sieve(a, 0.05, threads=1), max(3, args.repeat // 4))
    print(f"vexaro.sieve (1 thread)            {t_vx1 * 1e3:9.1f} ms")
    # Row order: the library's one copy into column order, on the threads.
    ac = np.ascontiguousarray(a)
    t_c_order, m_c_order, _ = best(lambda: vexaro.sieve(ac, 0.05), max(3, args.repeat // 2))
    print(f"vexaro.sieve, C order (all CPUs)   {t_c_order * 1e3:9.1f} ms (median {m_c_order * 1e3:.1f})")
    del ac
    c_row = c_library_seconds(a, "bm_analysis_run_row_order_single")
    if c_row is not None:
        print(f"vx_analysis_run, row order, C      {c_row[0] * 1e3:9.1f} ms (median {c_row[1] * 1e3:.1f})")

    t_pipe, _, (p, cc, out) = best(lambda: pipeline(a, 0.05), args.peer_repeat)
    print(f"numpy/scipy pipeline, in memory    {t_pipe * 1e3:9.1f} ms   outliers {len(out)}")
    same = np.array_equal(out, r.outliers.positions)
    print(f"  same outliers as vexaro: {same}; parameters {np.array2string(p, precision=6)} "
          f"vs {np.array2string(r.fit.parameters, precision=6)}")

    t_clip = None
    try:
        from astropy.stats import sigma_clip
    except ImportError:
        print("astropy's sigma_clip: skipped (python3-astropy not installed)")
    else:
        t_clip, _, clipped = best(lambda: sigma_clip(a, sigma=3, maxiters=5), args.peer_repeat)
        print(f"astropy sigma_clip (other method)  {t_clip * 1e3:9.1f} ms   clipped {int(clipped.mask.sum())}")

    print()
    print(f"pipeline / vexaro.sieve            {t_pipe / t_vx:9.1f} x")
    if t_clip is not None:
        print(f"sigma_clip / vexaro.sieve          {t_clip / t_vx:9.1f} x")
    if c is not None:
        print(f"binding's cost (sieve / C - 1)     {(t_vx / t_c - 1) * 100:9.1f} % best, "
              f"{(m_vx / m_c - 1) * 100:.1f} % median")


main()
