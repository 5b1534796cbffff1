"""Tests of vexaro.sieve: the tool's numbers and JSON document on the same
fields, every dtype, order and stride, masked arrays, bad inputs, the
Fortran-ordered float64 array read where it lies, and threads side by side.
Run by ctest with PYTHONPATH at the build tree's package and VEXARO_TOOL at
the built outlier_sieve."""

import json
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import vexaro

TOOL = os.environ.get("VEXARO_TOOL", "outlier_sieve")
SOURCE = os.environ.get("VEXARO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

FIXTURES = [  # (file under the checkout, rows, cols)
    ("examples/field_64x64.txt", 64, 64),
    ("tests/cli/fixtures/nan_inf_12x12.txt", 12, 12),
    ("tests/cli/fixtures/constant_6x6.txt", 6, 6),
    ("tests/cli/fixtures/one_row_1x30.txt", 1, 30),
    ("tests/cli/fixtures/nonsquare_5x12.txt", 5, 12),
    ("tests/cli/fixtures/noise_outliers_20x20.txt", 20, 20),
    ("tests/cli/fixtures/image_16x16.txt", 16, 16),
]


def tool_json(path, rows, cols, alpha=0.05):
    out = subprocess.run([TOOL, path, str(rows), str(cols), repr(alpha), "--json"], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout


def write_field(path, a):
    """The values as text in row order, each with its repr, which reads back
    to the same double."""
    with open(path, "w") as f:
        for row in a:
            f.write(" ".join(repr(float(v)) for v in row) + "\n")


def noisy_field(rows, cols, seed=1):
    rng = np.random.default_rng(seed)
    a = rng.normal(10.0, 2.0, (rows, cols))
    a.flat[rng.choice(rows * cols, 7, replace=False)] = [40.0, -25.0, 33.0, 51.0, -30.0, np.nan, np.inf]
    return a


@pytest.mark.parametrize("name,rows,cols", FIXTURES)
def test_fixture_gives_the_tools_document_and_numbers(name, rows, cols):
    path = os.path.join(SOURCE, name)
    a = np.loadtxt(path, ndmin=2).reshape(rows, cols)
    expected = tool_json(path, rows, cols)
    r = vexaro.sieve(a)
    assert r.to_json(path) == expected
    doc = json.loads(expected)
    fit = doc["fit"]
    assert r.fit.warning == fit["warning"]
    assert (r.fit.status, r.fit.dof, r.fit.iterations, r.fit.evaluations) == (
        fit["status"], fit["dof"], fit["iterations"], fit["evaluations"])
    for key in ("parameters", "errors", "errors_scaled", "start"):
        got = getattr(r.fit, key)
        want = [np.nan if v is None else v for v in fit[key]]
        np.testing.assert_array_equal(got, want)  # exact; NaN matches NaN
    assert r.histogram.bins == doc["histogram"]["bins"]
    np.testing.assert_array_equal(r.histogram.counts, doc["histogram"]["counts"])
    np.testing.assert_array_equal(r.outliers.positions, [o["position"] for o in doc["outliers"]])
    np.testing.assert_array_equal(r.outliers.rows, [o["row"] for o in doc["outliers"]])
    np.testing.assert_array_equal(r.outliers.columns, [o["column"] for o in doc["outliers"]])
    np.testing.assert_array_equal(r.outliers.values, [o["value"] for o in doc["outliers"]])
    np.testing.assert_array_equal(r.nan_positions, doc["nan_positions"])
    np.testing.assert_array_equal(r.infinite_positions, doc["infinite_positions"])
    assert r.test.n == doc["test"]["n"] and r.test.iterations == doc["test"]["iterations"]


def test_random_field_written_with_repr_gives_the_tools_document(tmp_path):
    a = noisy_field(37, 53)
    path = str(tmp_path / "field.txt")
    write_field(path, a)
    for alpha in (0.05, 0.001):
        expected = tool_json(path, 37, 53, alpha)
        assert vexaro.sieve(a, alpha).to_json(path) == expected
        assert vexaro.sieve(np.asfortranarray(a), alpha, threads=3).to_json(path) == expected
    # The input's path defaults to "-", escaped as the tool escapes it.
    assert json.loads(vexaro.sieve(a).to_json())["input"]["path"] == "-"
    assert json.loads(vexaro.sieve(a).to_json('a "b"\\c'))["input"]["path"] == 'a "b"\\c'


def test_mask_marks_outliers_nan_and_infinite_values():
    a = noisy_field(30, 40)
    r = vexaro.sieve(a)
    assert r.mask.shape == a.shape and r.mask.dtype == bool
    expected = np.zeros(a.shape, bool)
    expected[r.outliers.rows, r.outliers.columns] = True
    expected |= ~np.isfinite(a)
    np.testing.assert_array_equal(r.mask, expected)
    assert len(r.outliers) >= 4
    # Positions count in column order.
    np.testing.assert_array_equal(a.T.ravel()[r.outliers.positions], r.outliers.values)


def layouts(a):
    """The same values in many layouts: (name, array)."""
    big = np.zeros((a.shape[0] * 2, a.shape[1] * 3))
    big[::2, ::3] = a
    rec = np.zeros(a.shape, dtype=[("x", "f8"), ("pad", "i1")])  # byte strides of 9: not whole elements
    rec["x"] = a
    raw = np.zeros(a.size * 8 + 1, np.uint8)[1:].view(np.float64).reshape(a.shape)  # unaligned
    raw[...] = a
    flipped = np.ascontiguousarray(a[::-1, ::-1])[::-1, ::-1]
    return [("C", np.ascontiguousarray(a)), ("F", np.asfortranarray(a)), ("strided view", big[::2, ::3]),
            ("transposed F view", np.ascontiguousarray(a.T).T), ("negative strides", flipped),
            ("record field", rec["x"]), ("unaligned", raw)]


@pytest.mark.parametrize("index", range(7))
def test_every_layout_gives_the_same_result(index):
    a = noisy_field(23, 31, seed=4)
    expected = vexaro.sieve(np.asfortranarray(a)).to_json()
    name, view = layouts(a)[index]
    np.testing.assert_array_equal(view, a)
    assert vexaro.sieve(view).to_json() == expected, name


@pytest.mark.parametrize("dtype", [np.float32, np.float16, np.longdouble, np.int8, np.int16, np.int32, np.int64,
                                   np.uint8, np.uint16, np.uint32, np.uint64, np.bool_])
@pytest.mark.parametrize("order", ["C", "F"])
def test_every_dtype_gives_the_float64_conversions_result(dtype, order):
    rng = np.random.default_rng(7)
    a = rng.normal(60.0, 9.0, (19, 26))
    a[3, 4] = 120.0
    a = np.abs(a)
    if dtype == np.bool_:
        a = a > 60.0
    typed = np.array(a, dtype=dtype, order=order)
    expected = vexaro.sieve(np.asfortranarray(typed.astype(np.float64))).to_json()
    assert vexaro.sieve(typed).to_json() == expected
    assert vexaro.sieve(typed[::2, 1:]).to_json() == vexaro.sieve(typed[::2, 1:].astype(np.float64)).to_json()


def test_large_integers_convert_to_the_nearest_double():
    a = np.array([[2**63 - 1, 2**62 + 1, 5], [7, 9, 2**60]], dtype=np.int64)
    b = np.array([[2**64 - 1, 3, 5], [7, 9, 2**63 + 1]], dtype=np.uint64)
    for x in (a, b):
        assert vexaro.sieve(x).to_json() == vexaro.sieve(x.astype(np.float64)).to_json()


def expect_ignored_as_nan(r, want):
    """r, with values ignored, against want, with NaN there: the same
    numbers and outliers; r lists the ignored values apart from its NaN."""
    np.testing.assert_array_equal(r.fit.parameters, want.fit.parameters)
    assert (r.corrcoef, r.test) == (want.corrcoef, want.test)
    np.testing.assert_array_equal(r.outliers.positions, want.outliers.positions)
    np.testing.assert_array_equal(np.union1d(r.nan_positions, r.ignored_positions), want.nan_positions)
    assert len(np.intersect1d(r.positions, r.ignored_positions)) == 0


def test_masked_values_are_out_of_play_like_nan():
    a = noisy_field(25, 35, seed=9)
    mask = np.zeros(a.shape, bool)
    mask[2, 3] = mask[10, 0] = mask[24, 34] = True
    mask[:, 7] = True
    with_nan = a.copy()
    with_nan[mask] = np.nan
    expected = vexaro.sieve(with_nan)
    for m in (np.ma.masked_array(a, mask), np.ma.masked_array(np.asfortranarray(a), np.asfortranarray(mask)),
              np.ma.masked_array(a.astype(np.float32), mask)[:, :]):
        if m.dtype == np.float32:
            w = m.data.astype(np.float64)
            w[mask] = np.nan
            want = vexaro.sieve(w)
        else:
            want = expected
        r = vexaro.sieve(m)
        # The mask is the ignore mask: the document of --ignore.
        assert r.to_json() == vexaro.sieve(m.data, ignore=mask).to_json()
        expect_ignored_as_nan(r, want)
        assert r.mask[mask].all()
    # A masked array without a mask, and a strided masked view.
    assert vexaro.sieve(np.ma.masked_array(a)).to_json() == vexaro.sieve(a).to_json()
    view = np.ma.masked_array(a, mask)[::2, ::3]
    w = with_nan[::2, ::3]
    expect_ignored_as_nan(vexaro.sieve(view), vexaro.sieve(w))


def test_a_list_of_lists_is_taken():
    rows = [[1.0, 2.0, 3.0, 50.0], [2.0, 1.5, 2.5, 3.0]]
    assert vexaro.sieve(rows).to_json() == vexaro.sieve(np.array(rows)).to_json()


BAD = [  # (input, keyword arguments, exception, part of the message)
    (np.zeros(5), {}, ValueError, "2-D"),
    (np.zeros((2, 3, 4)), {}, ValueError, "2-D"),
    (np.float64(3.0), {}, ValueError, "2-D"),
    (np.zeros((0, 5)), {}, ValueError, "empty"),
    (np.zeros((4, 0)), {}, ValueError, "empty"),
    (np.array([[1, "a"], [None, 2]], dtype=object), {}, TypeError, "real numbers"),
    (np.zeros((3, 3), complex), {}, TypeError, "real numbers"),
    (np.array([["a", "b"], ["c", "d"]]), {}, TypeError, "real numbers"),
    (np.zeros((3, 3), "datetime64[s]"), {}, TypeError, "real numbers"),
    (np.zeros((3, 3)), {"alpha": 0.0}, ValueError, "alpha"),
    (np.zeros((3, 3)), {"alpha": 1.0}, ValueError, "alpha"),
    (np.zeros((3, 3)), {"alpha": -0.5}, ValueError, "alpha"),
    (np.zeros((3, 3)), {"alpha": float("nan")}, ValueError, "alpha"),
    (np.zeros((3, 3)), {"alpha": "0.05"}, TypeError, "alpha"),
    (np.zeros((3, 3)), {"threads": -1}, ValueError, "threads"),
    (np.zeros((3, 3)), {"threads": 2**40}, ValueError, "threads"),
    (np.zeros((3, 3)), {"threads": 1.5}, TypeError, "threads"),
]


@pytest.mark.parametrize("value,kwargs,error,text", BAD)
def test_bad_input_raises_with_a_message(value, kwargs, error, text):
    with pytest.raises(error, match=text):
        vexaro.sieve(value, **kwargs)


def test_threads_side_by_side_give_the_serial_results():
    fields = [noisy_field(300, 200 + 10 * k, seed=k) for k in range(6)]
    serial = [vexaro.sieve(f, threads=2).to_json() for f in fields]
    results = [None] * len(fields)

    def work(k):
        results[k] = vexaro.sieve(np.asfortranarray(fields[k]), threads=2).to_json()

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(fields))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


# Peak resident memory of a fresh interpreter that makes a rows x cols field
# in the given layout and analyses it: the growth over the peak before the
# call, in bytes, printed on standard output.
PEAK = textwrap.dedent("""
    import sys
    import numpy as np
    import vexaro

    def peak():
        # This process's own peak (VmHWM): getrusage's ru_maxrss starts at
        # the parent's peak, which would hide the growth under a large parent.
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmHWM:"))
    rows, cols, layout = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    # Made in its layout a block of columns at a time, so that nothing the
    # size of the field is made beside it.
    a = np.empty((rows, cols), np.float32 if layout == "F32" else np.float64, "C" if layout == "C" else "F")
    rng = np.random.default_rng(3)
    for c in range(0, cols, 64):
        a[:, c:c + 64] = rng.standard_normal((rows, a[:, c:c + 64].shape[1]))
    vexaro.sieve(a[:4, :4], threads=2)  # the module's own first allocations
    before = peak()
    vexaro.sieve(a, threads=2)
    print(peak() - before)
""")


def peak_growth(rows, cols, layout):
    out = subprocess.run([sys.executable, "-c", PEAK, str(rows), str(cols), layout], capture_output=True, text=True,
                         env=os.environ)
    assert out.returncode == 0, out.stderr
    return int(out.stdout)


def test_fortran_float64_is_not_copied():
    # Peak resident memory, not tracemalloc: the copies are the C library's
    # and the module's, which tracemalloc does not see. A field of 64 MiB:
    # read where it lies, the peak grows by far less than the field; a
    # row-order field (copied into column order by the library) and a
    # float32 one (converted) grow it by at least the field's size.
    rows, cols = 2048, 4096
    size = rows * cols * 8
    assert peak_growth(rows, cols, "F") < size // 4
    assert peak_growth(rows, cols, "C") > size * 9 // 10
    assert peak_growth(rows, cols, "F32") > size * 9 // 10
