"""Tests of vexaro.sieve's test settings (side, max_outliers, test,
critical): the tool's JSON document under the same options, byte for byte,
the settings and their figures on the result, and the refused settings."""

import json
import os
import subprocess

import numpy as np
import pytest

import vexaro

TOOL = os.environ.get("VEXARO_TOOL", "outlier_sieve")
SOURCE = os.environ.get("VEXARO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIELD = os.path.join(SOURCE, "tests/cli/fixtures/noise_outliers_20x20.txt")

SETTINGS = [  # (keyword arguments, the tool's options)
    ({}, []),
    ({"side": "both", "critical": "fixed"}, ["--side", "both", "--critical", "fixed"]),
    ({"side": "high"}, ["--side", "high"]),
    ({"side": "low", "critical": "in-play"}, ["--side", "low", "--critical", "in-play"]),
    ({"max_outliers": 1}, ["--max-outliers", "1"]),
    ({"test": "gesd", "max_outliers": 6}, ["--test", "gesd", "--max-outliers", "6"]),
    ({"test": "gesd", "max_outliers": 2, "side": "high"}, ["--test", "gesd", "--max-outliers", "2", "--side", "high"]),
]


@pytest.mark.parametrize("kwargs,options", SETTINGS)
def test_settings_give_the_tools_document(kwargs, options):
    out = subprocess.run([TOOL, FIELD, "20", "20", "0.05", "--json", *options], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    a = np.loadtxt(FIELD).reshape(20, 20)
    r = vexaro.sieve(a, **kwargs)
    assert r.to_json(FIELD) == out.stdout
    t = json.loads(out.stdout)["test"]
    if not any(kwargs.get(k, d) != d for k, d in (("side", "both"), ("critical", "fixed"), ("test", "grubbs"))) \
            and "max_outliers" not in kwargs:
        # The default document tells no choices; the result still holds them.
        assert not set(t) & {"method", "side", "critical", "max_outliers", "capped", "gesd_r", "gesd_lambda"}
        t = {"method": "grubbs", "side": "both", "critical": "fixed", "max_outliers": None, "capped": False}
    assert (r.test.method, r.test.side, r.test.critical, r.test.max_outliers, r.test.capped) == (
        t["method"], t["side"], t["critical"], t["max_outliers"], t["capped"])
    np.testing.assert_array_equal(r.test.gesd_r, t.get("gesd_r", []))
    np.testing.assert_array_equal(r.test.gesd_lambda, t.get("gesd_lambda", []))


def test_cap_and_sides_on_the_result():
    a = np.loadtxt(FIELD).reshape(20, 20)
    assert list(vexaro.sieve(a, side="high").positions) == [62, 389]
    capped = vexaro.sieve(a, max_outliers=2)
    assert capped.test.capped and capped.test.max_outliers == 2 and len(capped.outliers) == 2
    g = vexaro.sieve(a, test="gesd", max_outliers=6)
    assert len(g.test.gesd_r) == 6 and not g.test.capped and list(g.positions) == [62, 155, 389]


BAD = [
    ({"side": "up"}, ValueError, "side"),
    ({"side": None}, ValueError, "side"),
    ({"test": "esd"}, ValueError, "test"),
    ({"critical": "in_play"}, ValueError, "critical"),
    ({"max_outliers": 0}, ValueError, "max_outliers"),
    ({"max_outliers": 2**31}, ValueError, "max_outliers"),
    ({"max_outliers": 2.0}, TypeError, "max_outliers"),
    ({"test": "gesd"}, ValueError, "needs max_outliers"),
]


@pytest.mark.parametrize("kwargs,error,text", BAD)
def test_bad_settings_raise_with_a_message(kwargs, error, text):
    with pytest.raises(error, match=text):
        vexaro.sieve(np.zeros((3, 3)), **kwargs)
