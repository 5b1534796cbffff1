"""vexaro.dask: the analysis mapped over many frames with Dask.

``vexaro.dask.sieve(frames)`` reads and tests each frame (a 2-D numpy array,
or the path of a .npy file or of a text file) in a worker of a
``distributed.Client`` and gathers one summary row per frame into a pandas
DataFrame. A frame that cannot be read or tested gives its error in its row;
the other frames go on. Each frame's numbers are bit for bit what
``vexaro.sieve`` gives on it in this process.

The workers need vexaro importable, as the client has it.
"""

from __future__ import annotations

import os
from typing import Optional

import numpy as np

from . import sieve as _sieve

__all__ = ["sieve", "read_frame"]

COLUMNS = ["frame", "shape", "p0", "p1", "p2", "p3", "corrcoef", "outliers", "status"]

def read_frame(frame) -> np.ndarray:
    """The frame's values: an array as it is, a path ending in .npy read with
    numpy.load (no pickled objects), any other path with numpy.loadtxt as a
    2-D array (one row per line)."""
    if isinstance(frame, (str, os.PathLike)):
        path = os.fspath(frame)
        if path.lower().endswith(".npy"):
            return np.load(path, allow_pickle=False)
        return np.loadtxt(path, ndmin=2)
    return np.asarray(frame) if not isinstance(frame, np.ndarray) else frame


def _worker_threads(hosts: dict) -> int:
    """The threads of one analysis in this worker: the CPUs this process may
    use shared out among the tasks that run at once on its machine (the
    workers on it, times each one's threads), at least 1."""
    from distributed import get_worker
    from distributed.comm import get_address_host

    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    try:
        w = get_worker()
        nthreads = w.state.nthreads if hasattr(w, "state") else w.nthreads
        at_once = hosts.get(get_address_host(w.address), 1) * max(1, nthreads)
    except ValueError:  # not in a worker
        at_once = 1
    return max(1, cpus // at_once)


def _one_frame(frame, alpha, threads, shape, hosts, keep):
    """Reads and tests one frame in a worker: (summary values, the
    SieveResult when keep is set, else None; it travels back pickled). Every
    error becomes the row's status."""
    row = {c: None for c in COLUMNS[1:]}
    try:
        a = read_frame(frame)
        if isinstance(a, np.ndarray):
            row["shape"] = tuple(int(d) for d in a.shape)
        if a.ndim != 2:
            raise ValueError(f"the frame has {a.ndim} dimensions, not 2")
        if shape is not None and row["shape"] != shape:
            raise ValueError(f"the frame is {row['shape'][0]} x {row['shape'][1]}, not {shape[0]} x {shape[1]}")
        r = _sieve(a, alpha, threads=_worker_threads(hosts) if threads is None else threads)
        p = r.fit.parameters
        row.update(p0=float(p[0]), p1=float(p[1]), p2=float(p[2]), p3=float(p[3]), corrcoef=float(r.corrcoef),
                   outliers=len(r.outliers), status="ok")
        return row, (r if keep else None)
    except Exception as e:  # the frame's error goes in its row
        row["status"] = f"{type(e).__name__}: {e}"
        return row, None


def sieve(frames, alpha: float = 0.05, *, client=None, threads: Optional[int] = None,
          shape: Optional[tuple] = None, results: bool = False):
    """Runs vexaro.sieve at level ``alpha`` on each of ``frames`` (2-D
    arrays, or paths of .npy or text files), each frame read and tested in a
    worker of ``client`` (a ``distributed.Client``; None: a LocalCluster of
    worker processes on this machine, one thread each, closed again at the
    end).

    ``threads`` is each analysis's thread count; None shares the CPUs of each
    machine out among the tasks that run at once on it (1 thread each when
    there are as many workers as CPUs). ``shape`` (rows, columns), when
    given, is the shape every frame must have.

    Returns a pandas DataFrame with one row per frame, in the frames' order:
    ``frame`` (the path, or the frame's index for an array), ``shape``,
    ``p0``..``p3`` (the fit's parameters), ``corrcoef``, ``outliers`` (their
    count) and ``status`` ("ok", or the error that stopped the frame, the
    other columns then empty where unknown). With ``results=True``, returns
    (DataFrame, list) where the list holds each frame's SieveResult, or None
    for a frame that failed.
    """
    frames = list(frames)
    if threads is not None and (isinstance(threads, (bool, np.bool_)) or not isinstance(threads, (int, np.integer))):
        raise TypeError(f"threads must be None or an int, not {type(threads).__name__}")
    if threads is not None and threads < 0:
        raise ValueError(f"threads must be None, 0 or more, not {threads}")
    if shape is not None:
        shape = tuple(int(d) for d in shape)
        if len(shape) != 2:
            raise ValueError(f"shape must be (rows, columns), not {shape}")
    import pandas as pd
    from distributed import Client, LocalCluster
    from distributed.comm import get_address_host

    own = None
    environ = dict(os.environ)
    if client is None:
        cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
        cluster = LocalCluster(n_workers=max(1, min(cpus, len(frames))), threads_per_worker=1, processes=True,
                               dashboard_address=None)
        own = client = Client(cluster)
    try:
        hosts: dict = {}
        for address in client.scheduler_info()["workers"]:
            h = get_address_host(address)
            hosts[h] = hosts.get(h, 0) + 1
        # An array travels to its worker once; a path is read there.
        args = [client.scatter(f) if isinstance(f, np.ndarray) else f for f in frames]
        futures = [client.submit(_one_frame, f, float(alpha), threads, shape, hosts, results, pure=False)
                   for f in args]
        done = client.gather(futures)
    finally:
        if own is not None:
            cluster = own.cluster
            own.close()
            cluster.close()
            # Starting worker processes sets thread and malloc variables in
            # this process's environment too; they are the workers' alone.
            os.environ.clear()
            os.environ.update(environ)
    rows = []
    for i, (f, (row, _)) in enumerate(zip(frames, done)):
        name = os.fspath(f) if isinstance(f, (str, os.PathLike)) else i
        rows.append({"frame": name, **row})
    table = pd.DataFrame(rows, columns=COLUMNS)
    table["outliers"] = table["outliers"].astype("Int64")
    for c in ("p0", "p1", "p2", "p3", "corrcoef"):
        table[c] = table[c].astype("float64")
    if not results:
        return table
    return table, [r for _, r in done]
