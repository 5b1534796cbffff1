"""Tests of the tool's --mask, --clean and --ignore read back with numpy and
Pillow against the positions of its --json document, and of
vexaro.sieve(..., ignore=) against the tool's --ignore. Run by ctest with
PYTHONPATH at the build tree's package and VEXARO_TOOL at the built
outlier_sieve."""

import json
import os
import subprocess

import numpy as np
import pytest
from PIL import Image

import vexaro

TOOL = os.environ.get("VEXARO_TOOL", "outlier_sieve")
SOURCE = os.environ.get("VEXARO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

FIXTURES = [  # (file under the checkout, rows, cols)
    ("tests/cli/fixtures/nan_inf_12x12.txt", 12, 12),
    ("tests/cli/fixtures/nonsquare_5x12.txt", 5, 12),
    ("tests/cli/fixtures/noise_outliers_20x20.txt", 20, 20),
    ("examples/field_64x64.txt", 64, 64),
]


def run(*args):
    out = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout


def expected_flags(doc, shape):
    """The mask the document's positions give: 1 outliers, 2 NaN and
    infinite values, 4 ignored; positions count in column order."""
    flags = np.zeros(shape, np.uint8)
    for o in doc["outliers"]:
        flags[o["row"], o["column"]] = 1
    for key, flag in (("nan_positions", 2), ("infinite_positions", 2), ("ignored", 4)):
        for p in doc.get(key, []):
            flags[np.unravel_index(p, shape, order="F")] = flag
    return flags


def ignore_mask(shape):
    m = np.zeros(shape, np.int64)
    m[0, :] = 1
    m[shape[0] - 1, shape[1] // 2] = 7
    return m


@pytest.mark.parametrize("name,rows,cols", FIXTURES)
@pytest.mark.parametrize("with_ignore", [False, True])
def test_masks_and_cleaned_fields_read_back(tmp_path, name, rows, cols, with_ignore):
    field = os.path.join(SOURCE, name)
    a = np.loadtxt(field, ndmin=2).reshape(rows, cols)
    extra = []
    if with_ignore:
        np.savetxt(tmp_path / "bad.txt", ignore_mask(a.shape), fmt="%d")
        extra = ["--ignore", tmp_path / "bad.txt"]
    outputs = {f"m{ext}": tmp_path / f"m{ext}" for ext in (".npy", ".png", ".pgm", ".txt")}
    doc = json.loads(run(field, rows, cols, 0.05, "--json", *extra, "--mask", outputs["m.npy"], "--clean",
                         tmp_path / "c.npy"))
    for ext in (".png", ".pgm", ".txt"):
        run(field, rows, cols, 0.05, *extra, "--mask", outputs[f"m{ext}"], "--clean", tmp_path / f"c{ext}")
    want = expected_flags(doc, a.shape)
    if with_ignore:
        np.testing.assert_array_equal(want == 4, ignore_mask(a.shape) != 0)
    mask = np.load(outputs["m.npy"])
    assert mask.dtype == np.uint8 and mask.shape == a.shape
    np.testing.assert_array_equal(mask, want)
    png = Image.open(outputs["m.png"])
    assert png.mode == "P"
    np.testing.assert_array_equal(np.array(png), want)
    np.testing.assert_array_equal(np.array(Image.open(outputs["m.pgm"])), want)
    np.testing.assert_array_equal(np.loadtxt(outputs["m.txt"], dtype=np.uint8, ndmin=2).reshape(a.shape), want)

    # The field, its outliers NaN, every other value (ignored ones too) as read.
    cleaned = a.copy()
    cleaned[want == 1] = np.nan
    c = np.load(tmp_path / "c.npy")
    assert c.dtype == np.float64 and c.shape == a.shape
    np.testing.assert_array_equal(c.view(np.int64)[~np.isnan(c)], cleaned.view(np.int64)[~np.isnan(cleaned)])
    np.testing.assert_array_equal(np.isnan(c), np.isnan(cleaned))
    t = np.loadtxt(tmp_path / "c.txt", ndmin=2).reshape(a.shape)
    np.testing.assert_array_equal(t, c)


def test_sieve_ignore_gives_the_tools_ignore_document(tmp_path):
    name, rows, cols = FIXTURES[0]
    field = os.path.join(SOURCE, name)
    a = np.loadtxt(field)
    m = ignore_mask(a.shape)
    np.savetxt(tmp_path / "bad.txt", m, fmt="%d")
    doc = run(field, rows, cols, 0.05, "--json", "--ignore", tmp_path / "bad.txt")
    for ignore in (m, m != 0, m.astype(np.float32), np.asfortranarray(m), m[::-1, ::-1][::-1, ::-1]):
        r = vexaro.sieve(a, 0.05, ignore=ignore)
        assert r.to_json(field) == doc
    # Views with negative strides, field and mask alike.
    back, back_mask = a[::-1, ::-1], m[::-1, ::-1]
    assert (vexaro.sieve(back, 0.05, ignore=back_mask).to_json()
            == vexaro.sieve(np.ascontiguousarray(back), 0.05, ignore=np.ascontiguousarray(back_mask)).to_json())
    r = vexaro.sieve(a, 0.05, ignore=m)
    assert r.test.n == rows * cols
    assert r.mask[m != 0].all()
    np.testing.assert_array_equal(np.sort(r.ignored_positions), r.ignored_positions)
    # A masked array's mask and ignore= together.
    half = np.zeros(a.shape, bool)
    half[:, 0] = True
    both = vexaro.sieve(np.ma.masked_array(a, half), 0.05, ignore=m)
    assert both.to_json() == vexaro.sieve(a, 0.05, ignore=(m != 0) | half).to_json()
    # Without ignore=, no "ignored" in the document.
    assert '"ignored"' not in vexaro.sieve(a).to_json()


@pytest.mark.parametrize("ignore,error,text", [
    (np.zeros((3, 4)), ValueError, "shape"),
    (np.zeros((4, 3)).T, ValueError, "shape"),
    (np.array([["a"] * 3] * 4), TypeError, "dtype"),
])
def test_sieve_refuses_bad_ignore_masks(ignore, error, text):
    with pytest.raises(error, match=text):
        vexaro.sieve(np.ones((4, 3)), ignore=ignore)
