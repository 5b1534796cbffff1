"""Tests of vexaro.dask.sieve on a LocalCluster of two worker processes:
frames given as arrays, .npy and text files, failing frames among good ones
(each gives its error in its row, the others go on), and each frame's numbers
and document bit for bit those of vexaro.sieve in this process."""

import os

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
pytest.importorskip("pandas")

import vexaro
import vexaro.dask


def field(rows, cols, seed):
    rng = np.random.default_rng(seed)
    a = rng.normal(10.0, 2.0, (rows, cols))
    a.flat[rng.choice(rows * cols, 4, replace=False)] = [45.0, -30.0, np.nan, np.inf]
    return a


@pytest.fixture(scope="module")
def client():
    environ = dict(os.environ)  # the workers' variables stay out of the other tests' processes
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()
    os.environ.clear()
    os.environ.update(environ)


@pytest.fixture(scope="module")
def frames(tmp_path_factory):
    """(frames, the array each good one holds or None, the start of each one's status)."""
    d = tmp_path_factory.mktemp("frames")
    a0, a1, a2 = field(40, 30, 1), field(25, 50, 2), np.asfortranarray(field(30, 40, 3)).astype(np.float32)
    np.save(d / "a1.npy", a1)
    np.savetxt(d / "a2.txt", a2)  # repr precision: reads back the same float32 values as doubles
    np.save(d / "cube.npy", np.zeros((2, 3, 4)))
    (d / "ragged.txt").write_text("1 2 3\n4 5\n")
    (d / "bad.npy").write_bytes(b"not a numpy file")
    table = [
        (a0, a0, "ok"),
        (str(d / "a1.npy"), a1, "ok"),
        (str(d / "missing.npy"), None, "FileNotFoundError"),
        (d / "a2.txt", np.loadtxt(d / "a2.txt"), "ok"),
        (str(d / "cube.npy"), None, "ValueError: the frame has 3 dimensions, not 2"),
        (str(d / "ragged.txt"), None, "ValueError"),
        (str(d / "bad.npy"), None, "ValueError"),
        (np.zeros((0, 5)), None, "ValueError"),
        (np.array(["a", "b"]).reshape(1, 2), None, "TypeError"),
    ]
    return table


def test_each_frame_gives_its_row_and_sieves_numbers(client, frames):
    table, results = vexaro.dask.sieve([f for f, _, _ in frames], 0.05, client=client, results=True)
    assert list(table.columns) == vexaro.dask.COLUMNS
    assert len(table) == len(frames) == len(results)
    for i, (f, a, status) in enumerate(frames):
        row = table.iloc[i]
        assert row["frame"] == (os.fspath(f) if isinstance(f, (str, os.PathLike)) else i)
        assert row["status"].startswith(status), row["status"]
        if a is None:
            assert results[i] is None
            assert np.isnan(row["corrcoef"]) and row["outliers"] is pd_na()
            continue
        expected = vexaro.sieve(a)
        r = results[i]
        assert isinstance(r, vexaro.SieveResult)  # the worker's own result, pickled back
        assert row["shape"] == a.shape == r.shape
        assert row["p0":"p3"].to_numpy(dtype=np.float64).tobytes() == expected.fit.parameters.tobytes()
        assert row["corrcoef"] == expected.corrcoef and row["outliers"] == len(expected.outliers) > 0
        assert r.to_json("frame \"é\".npy") == expected.to_json("frame \"é\".npy")
        assert r.to_json() == expected.to_json()
        for got, want in [(r.fit.errors, expected.fit.errors), (r.histogram.counts, expected.histogram.counts),
                          (r.outliers.positions, expected.outliers.positions),
                          (r.outliers.values, expected.outliers.values), (r.mask, expected.mask)]:
            assert got.dtype == want.dtype and got.tobytes() == want.tobytes()
    assert table.loc[4, "shape"] == (2, 3, 4)


def pd_na():
    import pandas as pd
    return pd.NA


def test_wrong_shape_fails_only_its_frame_and_threads_pass_through(client):
    good, other = field(20, 20, 4), field(20, 21, 5)
    table = vexaro.dask.sieve([good, other, good], client=client, shape=(20, 20), threads=2)
    assert list(table["status"]) == ["ok", "ValueError: the frame is 20 x 21, not 20 x 20", "ok"]
    assert table.loc[0, "corrcoef"] == table.loc[2, "corrcoef"] == vexaro.sieve(good).corrcoef


@pytest.mark.parametrize("kwargs,error", [
    (dict(threads=-1), ValueError),
    (dict(threads=1.5), TypeError),
    (dict(shape=(3, 4, 5)), ValueError),
])
def test_bad_arguments_raise_before_any_work(kwargs, error):
    with pytest.raises(error):
        vexaro.dask.sieve([field(5, 5, 6)], client=object(), **kwargs)


def test_without_a_client_makes_and_closes_its_own_cluster():
    a = field(10, 10, 7)
    before, environ = distributed.client._get_global_client(), dict(os.environ)
    table = vexaro.dask.sieve([a, a[:, :, None]])
    assert list(table["status"]) == ["ok", "ValueError: the frame has 3 dimensions, not 2"]
    assert table.loc[0, "corrcoef"] == vexaro.sieve(a).corrcoef
    assert distributed.client._get_global_client() is before  # its own client is gone again
    assert dict(os.environ) == environ
