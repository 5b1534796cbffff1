"""vexaro.read_field: frames written by numpy (every dtype and order), astropy
(every BITPIX, BZERO/BSCALE, BLANK, several HDUs, 3-D) and Pillow (PNG and
TIFF) read back as the libraries hold them; and the tool on each of those
files against the same field as text, byte for byte."""
import os
import subprocess

import numpy as np
import pytest

import vexaro

TOOL = os.environ.get("VEXARO_TOOL")


def field(shape=(23, 31), seed=4):
    rng = np.random.default_rng(seed)
    return rng.normal(100.0, 7.0, size=shape)


DTYPES = ["<f8", "<f4", "<i1", "<u1", "<i2", "<u2", "<i4", "<u4", "<i8", "<u8",
          ">f8", ">f4", ">i2", ">u2", ">i4", ">u4", ">i8", ">u8", "|i1", "|u1"]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("order", ["C", "F"])
def test_npy_every_dtype_and_order(tmp_path, dtype, order):
    a = field()
    if np.dtype(dtype).kind in "iu":
        info = np.iinfo(np.dtype(dtype))
        a = np.clip(np.round((a - 100) * 20), info.min, info.max)
    a = np.asarray(a.astype(dtype), order=order)
    path = tmp_path / "a.npy"
    np.save(path, a)
    got = vexaro.read_field(path)
    assert got.dtype == np.float64 and got.shape == a.shape
    assert got.flags.f_contiguous
    np.testing.assert_array_equal(got, a.astype(np.float64))


def test_npy_refusals(tmp_path):
    np.save(tmp_path / "o.npy", np.array([[1, "x"]], dtype=object), allow_pickle=True)
    np.save(tmp_path / "s.npy", np.zeros((2, 2), dtype=[("a", "<f8")]))
    np.save(tmp_path / "c.npy", np.zeros((2, 2), dtype=np.complex128))
    np.save(tmp_path / "d3.npy", np.zeros((2, 2, 2)))
    for name, text in [("o", "dtype '|O'"), ("s", "structured"), ("c", "dtype '<c16'"),
                       ("d3", "3 dimensions")]:
        with pytest.raises(ValueError, match=text):
            vexaro.read_field(tmp_path / f"{name}.npy")


def test_fits_every_bitpix_with_scaling_and_blank(tmp_path):
    fits = pytest.importorskip("astropy.io.fits")
    a = field()
    cases = [
        (a.astype(np.float64), {}),
        (a.astype(np.float32), {}),
        (np.round(a).astype(np.uint8), {}),
        (np.round(a * 50).astype(np.int16), {}),
        (np.round(a * 300).astype(np.uint16), {}),
        (np.round(a * 1e6).astype(np.int32), {}),
        (np.round(a * 1e12).astype(np.int64), {}),
    ]
    for k, (data, _) in enumerate(cases):
        path = tmp_path / f"f{k}.fits"
        fits.PrimaryHDU(data).writeto(path)
        with fits.open(path) as h:
            want = np.asarray(h[0].data, dtype=np.float64)
        np.testing.assert_array_equal(vexaro.read_field(path), want, err_msg=str(data.dtype))
    # BSCALE and BZERO on integers, BLANK as NaN.
    raw = np.round(a * 10).astype(np.int16)
    raw[3, 4] = -999
    h = fits.PrimaryHDU(raw)
    h.header["BSCALE"] = 0.25
    h.header["BZERO"] = 12.5
    h.header["BLANK"] = -999
    h.writeto(tmp_path / "scaled.fits")
    got = vexaro.read_field(tmp_path / "scaled.fits")
    want = raw * 0.25 + 12.5
    want[3, 4] = np.nan
    np.testing.assert_array_equal(got, want)


def test_fits_hdus_and_planes(tmp_path):
    fits = pytest.importorskip("astropy.io.fits")
    a, b = field(seed=1), field(seed=2)
    cube = np.stack([a, b]).astype(np.float32)
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(a), fits.ImageHDU(cube)]).writeto(tmp_path / "m.fits")
    path = tmp_path / "m.fits"
    np.testing.assert_array_equal(vexaro.read_field(path), a)
    np.testing.assert_array_equal(vexaro.read_field(path, hdu=1), a)
    np.testing.assert_array_equal(vexaro.read_field(f"{path}[1]"), a)
    np.testing.assert_array_equal(vexaro.read_field(path, hdu=2, plane=1), cube[1].astype(np.float64))
    with pytest.raises(ValueError, match="pick one with --plane"):
        vexaro.read_field(path, hdu=2)
    with pytest.raises(ValueError, match="holds no image data"):
        vexaro.read_field(path, hdu=0)
    with pytest.raises(ValueError, match="it has no HDU 5"):
        vexaro.read_field(path, hdu=5)


def test_png_and_tiff_from_pillow(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    a = field()
    g8 = np.clip(np.round(a), 0, 255).astype(np.uint8)
    g16 = np.round(a * 300).astype(np.uint16)
    f32 = a.astype(np.float32)
    rgb = np.stack([g8, 255 - g8, g8 // 2], axis=2)
    Image.fromarray(g8).save(tmp_path / "g8.png")
    Image.fromarray(g16).save(tmp_path / "g16.png")
    Image.fromarray(rgb).save(tmp_path / "rgb.png")
    Image.fromarray(g8).convert("P").save(tmp_path / "p.png")
    Image.fromarray(g16).save(tmp_path / "g16.tif")
    Image.fromarray(f32).save(tmp_path / "f32.tif")
    Image.fromarray(g16).save(tmp_path / "g16z.tif", compression="tiff_adobe_deflate")
    Image.fromarray(rgb).save(tmp_path / "rgb.tif")
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "g8.png"), g8)
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "g16.png"), g16)
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "rgb.png", channel="g"), rgb[:, :, 1])
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "rgb.tif", channel=2), rgb[:, :, 2])
    with Image.open(tmp_path / "p.png") as p:
        indices = np.asarray(p)
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "p.png"), indices)
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "g16.tif"), g16)
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "g16z.tif"), g16)
    np.testing.assert_array_equal(vexaro.read_field(tmp_path / "f32.tif"), f32.astype(np.float64))
    with pytest.raises(ValueError, match="--channel"):
        vexaro.read_field(tmp_path / "rgb.png")


def test_errors(tmp_path):
    np.savetxt(tmp_path / "t.txt", field())
    with pytest.raises(ValueError, match="is text"):
        vexaro.read_field(tmp_path / "t.txt")
    with pytest.raises(OSError):
        vexaro.read_field(tmp_path / "missing.npy")
    np.save(tmp_path / "a.npy", field())
    with pytest.raises(ValueError, match="--hdu applies to FITS files, not NPY"):
        vexaro.read_field(tmp_path / "a.npy", hdu=1)
    with pytest.raises(TypeError):
        vexaro.read_field(tmp_path / "a.npy", plane=1.5)
    with pytest.raises(ValueError):
        vexaro.read_field(tmp_path / "a.npy", channel=-1)


def test_sieve_of_read_field_is_sieve_of_the_array(tmp_path):
    a = field((64, 48))
    a[5, 6] = 1e4
    np.save(tmp_path / "a.npy", a)
    r = vexaro.sieve(vexaro.read_field(tmp_path / "a.npy"))
    s = vexaro.sieve(a)
    assert r.to_json() == s.to_json()


@pytest.mark.skipif(not TOOL, reason="VEXARO_TOOL not set")
def test_tool_reports_of_each_format_are_the_texts(tmp_path):
    fits = pytest.importorskip("astropy.io.fits")
    Image = pytest.importorskip("PIL.Image")
    a = field((37, 29))
    a[1, 2] = 300.0
    a[30, 20] = np.nan
    ints = np.round(a[:, :] * 200)
    ints[30, 20] = 0
    ints = ints.astype(np.uint16)

    def run(*args):
        return subprocess.run([TOOL, *map(str, args)], capture_output=True, check=False)

    np.savetxt(tmp_path / "a.txt", a, fmt="%.17g")
    np.savetxt(tmp_path / "i.txt", ints, fmt="%d")
    np.save(tmp_path / "a.npy", a)
    np.save(tmp_path / "af.npy", np.asfortranarray(a))
    fits.PrimaryHDU(a).writeto(tmp_path / "a.fits")
    fits.PrimaryHDU(ints).writeto(tmp_path / "i.fits")
    np.save(tmp_path / "i.npy", ints.astype(">u2"))
    Image.fromarray(ints).save(tmp_path / "i.png")
    Image.fromarray(ints).save(tmp_path / "i.tif")
    Image.fromarray(a.astype(np.float32)).save(tmp_path / "a32.tif")
    np.savetxt(tmp_path / "a32.txt", a.astype(np.float32).astype(np.float64), fmt="%.17g")
    with open(tmp_path / "i.pgm", "wb") as f:
        f.write(b"P5\n29 37\n65535\n" + ints.astype(">u2").tobytes())
    for text, images in [("a", ["a.npy", "af.npy", "a.fits"]),
                         ("i", ["i.fits", "i.npy", "i.png", "i.tif", "i.pgm"]),
                         ("a32", ["a32.tif"])]:
        for options in ([], ["--digits", "17"], ["--json"]):
            want = run(*options, tmp_path / f"{text}.txt", 37, 29, 0.05)
            assert want.returncode == 0
            for image in images:
                got = run(*options, tmp_path / image, 0.05)
                assert got.returncode == 0, got.stderr
                if options == ["--json"]:
                    # The document names its input; the rest is the same.
                    w = want.stdout.replace(str(tmp_path / f"{text}.txt").encode(), b"IN")
                    g = got.stdout.replace(str(tmp_path / image).encode(), b"IN")
                    assert g == w, image
                else:
                    assert got.stdout == want.stdout, image
                assert got.stderr == want.stderr, image
