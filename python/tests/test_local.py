"""Tests of vexaro.sieve(..., local=): the tool's --local K document byte for
byte on the same fields (in C and Fortran order, with an ignore mask too),
the outliers' values, backgrounds and residuals, a pickled result, and the
windows refused.
Run by ctest with PYTHONPATH at the build tree's package and VEXARO_TOOL at
the built outlier_sieve."""

import json
import os
import subprocess

import numpy as np
import pytest

import vexaro

TOOL = os.environ.get("VEXARO_TOOL", "outlier_sieve")
SOURCE = os.environ.get("VEXARO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def tool(*args):
    out = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout


def write_field(path, a, fmt=None):
    with open(path, "w") as f:
        for row in a:
            f.write(" ".join(repr(float(v)) for v in row) + "\n")


def gradient_field(rows=48, cols=40):
    """Noise on a gradient from 0 to 20 along the rows, three +8 sd spikes,
    a NaN and an infinity."""
    rng = np.random.default_rng(32)
    a = rng.normal(0.0, 1.0, (rows, cols)) + 20.0 * np.arange(cols)[None, :] / (cols - 1)
    for r, c in ((20, 11), (0, 27), (47, 39)):
        a[r, c] += 8
    a[5, 5] = np.nan
    a[30, 2] = np.inf
    return a


FIXTURES = [  # (file under the checkout, rows, cols)
    ("examples/field_64x64.txt", 64, 64),
    ("tests/cli/fixtures/nan_inf_12x12.txt", 12, 12),
    ("tests/cli/fixtures/noise_outliers_20x20.txt", 20, 20),
    ("tests/cli/fixtures/nonsquare_5x12.txt", 5, 12),
]


@pytest.mark.parametrize("name,rows,cols", FIXTURES)
@pytest.mark.parametrize("k", [3, 5, 31])
def test_fixtures_give_the_tools_document(name, rows, cols, k):
    path = os.path.join(SOURCE, name)
    a = np.loadtxt(path, ndmin=2).reshape(rows, cols)
    expected = tool(path, rows, cols, 0.05, "--json", "--local", k)
    assert vexaro.sieve(a, local=k).to_json(path) == expected
    assert vexaro.sieve(np.asfortranarray(a), local=k).to_json(path) == expected


def test_gradient_field_with_an_ignore_mask(tmp_path):
    a = gradient_field()
    path = tmp_path / "gradient.txt"
    write_field(path, a)
    bad = np.zeros(a.shape, np.uint8)
    bad[:, 7] = 1
    bad[0, 27] = 1  # a spike
    np.savetxt(tmp_path / "bad.txt", bad, fmt="%d")
    for k in (5, 9):
        expected = tool(path, *a.shape, 0.05, "--json", "--local", k)
        r = vexaro.sieve(a, local=k)
        assert r.to_json(str(path)) == expected
        assert r.local == k
        doc = json.loads(expected)
        assert doc["input"]["local"] == k
        assert [o["position"] for o in doc["outliers"]] == list(r.outliers.positions)
        # The field's own values, and residual = value - background exactly.
        np.testing.assert_array_equal(r.outliers.values, a[r.outliers.rows, r.outliers.columns])
        np.testing.assert_array_equal(r.outliers.residuals, r.outliers.values - r.outliers.backgrounds)
        assert len(r.outliers) >= 3
        with_ignore = tool(path, *a.shape, 0.05, "--json", "--local", k, "--ignore", tmp_path / "bad.txt")
        assert vexaro.sieve(a, local=k, ignore=bad).to_json(str(path)) == with_ignore
        assert vexaro.sieve(np.ma.masked_array(a, bad != 0), local=k).to_json(str(path)) == with_ignore


def test_without_a_window_nothing_changes():
    a = gradient_field()
    r = vexaro.sieve(a)
    assert r.local is None
    assert r.outliers.backgrounds is None and r.outliers.residuals is None
    assert vexaro.sieve(a, local=None).to_json() == r.to_json()
    assert '"local"' not in r.to_json()


@pytest.mark.parametrize("k,error", [(4, ValueError), (1, ValueError), (257, ValueError), (0, ValueError),
                                     (-3, ValueError), (5.0, TypeError), (True, TypeError), ("5", TypeError)])
def test_bad_windows_are_refused(k, error):
    with pytest.raises(error, match="local must be None or"):
        vexaro.sieve(gradient_field(), local=k)


def test_a_local_result_pickles_with_its_backgrounds():
    import pickle
    r = vexaro.sieve(gradient_field(), local=5)
    back = pickle.loads(pickle.dumps(r))
    assert back.local == 5
    np.testing.assert_array_equal(back.outliers.backgrounds, r.outliers.backgrounds)
    np.testing.assert_array_equal(back.outliers.residuals, r.outliers.residuals)
    assert back.to_json("f") == r.to_json("f")


def test_with_the_tests_choices(tmp_path):
    a = gradient_field()
    path = tmp_path / "gradient.txt"
    write_field(path, a)
    for kwargs, flags in (({"side": "high", "max_outliers": 2}, ["--side", "high", "--max-outliers", "2"]),
                          ({"test": "gesd", "max_outliers": 5}, ["--test", "gesd", "--max-outliers", "5"])):
        expected = tool(path, *a.shape, 0.05, "--json", "--local", 5, *flags)
        assert vexaro.sieve(a, local=5, **kwargs).to_json(str(path)) == expected
