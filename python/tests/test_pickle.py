"""Tests of pickling vexaro's results: a SieveResult and the record behind it
come back with every number bit for bit and the same --json document byte
for byte, by every pickle protocol and by copy.deepcopy; a state of another
version, length or content is refused with a message."""

import copy
import pickle

import numpy as np
import pytest

import vexaro
from vexaro import _vexaro


def noisy_field(rows, cols, seed):
    rng = np.random.default_rng(seed)
    a = rng.normal(10.0, 2.0, (rows, cols))
    a.flat[rng.choice(rows * cols, 7, replace=False)] = [40.0, -25.0, 33.0, 51.0, -np.inf, np.nan, np.inf]
    return a


FIELDS = {
    "noise with outliers, NaN and infinities": lambda: noisy_field(60, 45, 3),
    "no outliers": lambda: np.random.default_rng(4).normal(0.0, 1.0, (30, 20)),
    "all NaN (no histogram, a warning)": lambda: np.full((4, 5), np.nan),
    "one value": lambda: np.array([[2.5]]),
    "a masked array": lambda: np.ma.masked_greater(noisy_field(20, 30, 5), 35.0),
}

# Every part of a SieveResult, as arrays or scalars.
PARTS = ["shape", "alpha", "histogram.bins", "histogram.bin_width", "histogram.lower_edges", "histogram.counts",
         "histogram.curve", "fit.start", "fit.parameters", "fit.errors", "fit.errors_scaled", "fit.status", "fit.chi2",
         "fit.dof", "fit.reduced_chi2", "fit.iterations", "fit.evaluations", "fit.warning", "corrcoef", "test.n",
         "test.critical_value", "test.iterations", "test.last_mean", "test.last_sd", "outliers.positions",
         "outliers.rows", "outliers.columns", "outliers.values", "nan_positions", "infinite_positions", "positions",
         "mask"]


def part(r, name):
    for attr in name.split("."):
        r = getattr(r, attr)
    return r


def same_bits(a, b, text_floats=False):
    """a and b alike bit for bit; with text_floats, a float NaN may have lost
    its sign (protocol 0 writes floats as text, where NaN has none)."""
    if isinstance(a, np.ndarray):
        return isinstance(b, np.ndarray) and a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
    if isinstance(a, float):
        if text_floats and np.isnan(a):
            return isinstance(b, float) and np.isnan(b)
        return isinstance(b, float) and np.float64(a).tobytes() == np.float64(b).tobytes()
    return type(a) is type(b) and a == b


@pytest.mark.parametrize("name", FIELDS)
def test_a_result_comes_back_bit_for_bit(name):
    r = vexaro.sieve(FIELDS[name]())
    copies = [(p, pickle.loads(pickle.dumps(r, protocol=p))) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    copies.append((None, copy.deepcopy(r)))
    copies.append((None, pickle.loads(pickle.dumps(pickle.loads(pickle.dumps(r))))))  # twice over
    for protocol, c in copies:
        assert isinstance(c, vexaro.SieveResult)
        for p in PARTS:
            assert same_bits(part(r, p), part(c, p), text_floats=protocol == 0), (protocol, p)
        assert c.to_json() == r.to_json()
        assert c.to_json("frame \"é\".npy") == r.to_json("frame \"é\".npy")
        assert repr(c) == repr(r)


def test_the_record_pickles_alone():
    a = vexaro.sieve(noisy_field(50, 40, 6))._analysis
    b = pickle.loads(pickle.dumps(a))
    assert isinstance(b, _vexaro.Analysis)
    assert b.__getstate__()[0] == 1
    for got, want in zip(b.__getstate__(), a.__getstate__()):
        assert same_bits(want, got) if not isinstance(want, (str, type(None))) else got == want
    assert b.to_json("f") == a.to_json("f")


def state_with(k, value):
    s = list(vexaro.sieve(noisy_field(20, 10, 7))._analysis.__getstate__())
    s[k] = value
    return tuple(s)


def good_state():
    return vexaro.sieve(noisy_field(20, 10, 7))._analysis.__getstate__()


# Item numbers of the state: 0 version, 1 rows, 2 cols, 6 lower_edges, 9 start,
# 19 warning, 26 outlier_positions, 27 outlier_values, 28 nan_positions,
# 30 ignored_positions, 31 ignore_given, 32 side, 37 gesd_r.
BAD_STATES = [
    (lambda: [1, 2], TypeError, "its state must be a tuple, not list"),
    (lambda: (), ValueError, "state is of version (none), this module reads version 1"),
    (lambda: state_with(0, 2), ValueError, "state is of version 2, this module reads version 1"),
    (lambda: state_with(0, "1"), ValueError, "state is of version '1'"),
    (lambda: good_state()[:-1], ValueError, "its state holds 41 items, not 42"),
    (lambda: good_state() + (None,), ValueError, "its state holds 43 items, not 42"),
    (lambda: state_with(1, 20.0), TypeError, "rows must be an int, not float"),
    (lambda: state_with(1, True), TypeError, "rows must be an int, not bool"),
    (lambda: state_with(2, 0), ValueError, "the shape 20 x 0 is no field's"),
    (lambda: state_with(1, 2**40), ValueError, "rows 1099511627776 is out of range"),
    (lambda: state_with(3, 1), TypeError, "alpha must be a float, not int"),
    (lambda: state_with(4, 300), ValueError, "bins 300 is not 0 to 256"),
    (lambda: state_with(6, np.zeros(255)), ValueError, "lower_edges holds 255 values, not 256"),
    (lambda: state_with(6, np.zeros(256, dtype=np.float32)), TypeError,
     "lower_edges must be a 1-D numpy array of float64, not ndarray"),
    (lambda: state_with(9, [0.0, 0.0, 0.0, 0.0]), TypeError, "start must be a 1-D numpy array of float64, not list"),
    (lambda: state_with(19, 5), TypeError, "warning must be None or a str, not int"),
    (lambda: state_with(26, np.array([3.0, 4.0])), TypeError, "outlier_positions must be a 1-D numpy array of int32"),
    (lambda: state_with(26, np.array([150, 3, 199, 100], dtype=np.int32)), ValueError,
     "outlier_positions must ascend within the field's 200 positions"),
    (lambda: state_with(26, np.array([3, 40, 100, 200], dtype=np.int32)), ValueError,
     "outlier_positions must ascend within the field's 200 positions"),
    (lambda: state_with(27, np.array([1.0])), ValueError, "outlier_values holds 1 values, not 4"),
    (lambda: state_with(28, good_state()[26][:1].copy()), ValueError, "stands in more than one list"),
    (lambda: state_with(28, np.arange(197, dtype=np.int32)), ValueError,
     "the positions are more than the field's 200 values"),
    (lambda: state_with(30, good_state()[26][:1].copy()), ValueError, "stands in more than one list"),
    (lambda: state_with(31, 1), TypeError, "ignore_given must be a bool, not int"),
    (lambda: state_with(32, 3), ValueError, "side 3 is not 0 to 2"),
    (lambda: state_with(37, np.zeros(2)), ValueError, "gesd_lambda holds 0 values, not 2"),
]


@pytest.mark.parametrize("make,error,text", BAD_STATES)
def test_a_wrong_state_is_refused_with_a_message(make, error, text):
    state = make()
    with pytest.raises(error) as caught:
        _vexaro.Analysis.__new__(_vexaro.Analysis).__setstate__(state)
    assert str(caught.value).startswith("cannot unpickle vexaro's Analysis: ")
    assert text in str(caught.value)


def test_a_nonfinite_outlier_value_is_refused():
    s = good_state()
    values = s[27].copy()
    values[0] = np.nan
    with pytest.raises(ValueError, match="outlier_values must be finite"):
        _vexaro.Analysis.__new__(_vexaro.Analysis).__setstate__(s[:27] + (values,) + s[28:])


@pytest.mark.parametrize("choices", [dict(side="high"), dict(test="gesd", max_outliers=5),
                                     dict(max_outliers=2, critical="in-play"),
                                     dict(ignore=np.eye(60, 45, dtype=bool))])
def test_the_test_choices_and_the_ignored_values_come_back(choices):
    # The settings, the cap, the generalized test's R_i and lambda_i and the
    # ignored positions travel too: the document is the same.
    r = vexaro.sieve(noisy_field(60, 45, 3), **choices)
    back = pickle.loads(pickle.dumps(r))
    assert back.to_json() == r.to_json()
