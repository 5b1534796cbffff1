"""vexaro: outlier_sieve's analysis on numpy arrays.

``vexaro.sieve(a)`` runs what ``outlier_sieve FILE ROWS COLS ALPHA --json``
runs on a 2-D array already in memory: the 256-bin histogram of the finite
values, the Gaussian fit to it and its check, and the iterative two-sided
Grubbs test. The numbers are bit for bit the tool's on the same field, and
``SieveResult.to_json()`` is the tool's --json document.

Positions count in column order, as the tool's: position ``p`` is row
``p % rows``, column ``p // rows``.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field, fields
from typing import Optional

import numpy as np

from . import _vexaro

__all__ = ["sieve", "read_field", "SieveResult", "Histogram", "Fit", "TestSummary", "Outliers"]


@dataclass(frozen=True)
class Histogram:
    """The histogram of the finite values.

    ``bins`` rows were reached (0 when no bin was made: no finite value, or
    all alike); ``lower_edges``, ``counts`` and ``curve`` (the fitted
    curve's value) hold one entry per reached bin.
    """

    bins: int
    bin_width: float
    lower_edges: np.ndarray
    counts: np.ndarray
    curve: np.ndarray


@dataclass(frozen=True)
class Fit:
    """The fit of ``p0 + p1*exp(-(x - p2)^2 / (2*p3^2))`` to the histogram.

    ``errors`` hold for an uncertainty of 0.5 count per bin,
    ``errors_scaled`` are ``errors * sqrt(reduced_chi2)``; ``status`` is the
    fitter's; ``warning`` says why the fit means nothing, or is None.
    """

    start: np.ndarray
    parameters: np.ndarray
    errors: np.ndarray
    errors_scaled: np.ndarray
    status: int
    chi2: float
    dof: int
    reduced_chi2: float
    iterations: int
    evaluations: int
    warning: Optional[str]


@dataclass(frozen=True)
class TestSummary:
    """What the test did: values counted, critical value (for the values
    left in play when it counts them), iterations, and the mean and standard
    deviation of the values in play at the last iteration; the settings it
    ran with (``method`` 'grubbs' or 'gesd', ``side``, ``critical``,
    ``max_outliers`` or None), whether the cap was reached (``capped``), and
    for the generalized ESD test its statistics ``gesd_r`` (R_i) and critical
    values ``gesd_lambda`` (lambda_i), i = 1 .. as far as they were formed."""

    __test__ = False  # not a pytest test class

    n: int
    critical_value: float
    iterations: int
    last_mean: float
    last_sd: float
    method: str = "grubbs"
    side: str = "both"
    critical: str = "fixed"
    max_outliers: Optional[int] = None
    capped: bool = False
    gesd_r: np.ndarray = field(default_factory=lambda: np.zeros(0))
    gesd_lambda: np.ndarray = field(default_factory=lambda: np.zeros(0))

    def __eq__(self, other) -> bool:
        # The statistics are arrays, which == compares element by element:
        # they compare whole, the other members as a tuple would.
        if not isinstance(other, TestSummary):
            return NotImplemented
        arrays = ("gesd_r", "gesd_lambda")
        names = [f.name for f in fields(self) if f.name not in arrays]
        return (tuple(getattr(self, n) for n in names) == tuple(getattr(other, n) for n in names)
                and all(np.array_equal(getattr(self, n), getattr(other, n)) for n in arrays))


@dataclass(frozen=True)
class Outliers:
    """The finite values the test took out, ascending by position. With a
    local window, ``values`` are still the field's own, and ``backgrounds``
    and ``residuals`` (``values - backgrounds``, what the test saw) hold the
    running median and the residual at each; None without one."""

    positions: np.ndarray
    rows: np.ndarray
    columns: np.ndarray
    values: np.ndarray
    backgrounds: Optional[np.ndarray] = None
    residuals: Optional[np.ndarray] = None

    def __len__(self) -> int:
        return len(self.positions)


class SieveResult:
    """One analysis: ``shape``, ``alpha``, ``histogram``, ``fit``,
    ``corrcoef``, ``test``, ``outliers``, ``nan_positions``,
    ``infinite_positions``, ``positions`` (all three together, ascending),
    ``ignored_positions`` (the values the ignore mask or the masked array's
    mask took out of play, ascending; apart from the others) and ``mask``
    (True at the outliers, the NaN and infinite values and the ignored
    ones) and ``local``, the window of the background taken off (None
    without one; with one the histogram, the fit and the test are the
    residuals'). It pickles, to_json() included: an unpickled result gives
    the same document byte for byte."""

    def __init__(self, analysis: _vexaro.Analysis, shape: tuple[int, int]):
        a = analysis
        self._analysis = a
        self.shape = shape
        self.alpha = a.alpha
        self.histogram = Histogram(a.bins, a.bin_width, a.lower_edges, a.counts, a.curve)
        self.fit = Fit(a.start, a.parameters, a.errors, a.errors_scaled, a.status, a.chi2, a.dof,
                       a.reduced_chi2, a.fit_iterations, a.evaluations, a.warning)
        self.corrcoef = a.corrcoef
        self.test = TestSummary(a.n, a.critical_value, a.test_iterations, a.last_mean, a.last_sd,
                                _METHODS[a.method], _SIDES[a.side], _CRITICALS[a.critical],
                                a.max_outliers or None, a.capped, a.gesd_r, a.gesd_lambda)
        self.local = a.local or None
        local = self.local is not None
        self.outliers = Outliers(a.outlier_positions, a.outlier_rows, a.outlier_columns, a.outlier_values,
                                 a.outlier_backgrounds if local else None, a.outlier_residuals if local else None)
        self.nan_positions = a.nan_positions
        self.infinite_positions = a.infinite_positions
        self.positions = a.positions
        self.ignored_positions = a.ignored_positions
        rows = shape[0]
        mask = np.zeros(shape, dtype=bool)
        mask[self.positions % rows, self.positions // rows] = True
        mask[self.ignored_positions % rows, self.ignored_positions // rows] = True
        self.mask = mask

    def to_json(self, path: str = "-") -> str:
        """The document ``outlier_sieve PATH ROWS COLS ALPHA --json`` writes
        for the same field, byte for byte (with ``--ignore`` when values were
        ignored: the document then lists them under ``"ignored"``; with
        ``--local K`` for a local window); ``path``
        is the input's path the document names (default ``"-"``, the tool's
        name for standard input)."""
        return self._analysis.to_json(path)

    def __reduce__(self):
        # The record pickles itself (a versioned state, arrays included); the
        # views of it are made again from it on the other side.
        return (SieveResult, (self._analysis, self.shape))

    def __repr__(self) -> str:
        return (f"SieveResult(shape={self.shape}, alpha={self.alpha}, outliers={len(self.outliers)}, "
                f"nan={len(self.nan_positions)}, infinite={len(self.infinite_positions)})")


_SIDES = ("both", "high", "low")
_METHODS = ("grubbs", "gesd")
_CRITICALS = ("fixed", "in-play")


def _choice(name: str, value, allowed: tuple) -> int:
    if not isinstance(value, str) or value not in allowed:
        raise ValueError(f"{name} must be one of {', '.join(repr(v) for v in allowed)}, not {value!r}")
    return allowed.index(value)


def sieve(a, alpha: float = 0.05, *, threads: Optional[int] = None, ignore=None, side: str = "both",
          max_outliers: Optional[int] = None, test: str = "grubbs", critical: str = "fixed",
          local: Optional[int] = None) -> SieveResult:
    """Runs outlier_sieve's analysis on the 2-D array ``a`` at significance
    level ``alpha`` (strictly between 0 and 1) on ``threads`` threads (None:
    as many as the CPUs this process may use).

    ``ignore``, a bad-pixel mask of ``a``'s shape (nonzero: bad), takes
    those values out of play from the start as NaN is, as the tool's
    ``--ignore``: N still counts them, and they are listed in
    ``ignored_positions`` alone, never among the outliers, the NaN or the
    positions. A ``numpy.ma.MaskedArray``'s masked values are ignored the
    same way (together with ``ignore`` when both are given).

    The test's settings are the tool's options: ``side`` 'both', 'high' (the
    largest value is the candidate, G = (x - mean) / sd, against the
    one-sided critical value) or 'low'; ``max_outliers`` K stops the test
    after K values are taken out (``result.test.capped`` says whether it was
    reached); ``test`` 'gesd' runs Rosner's generalized ESD test for up to
    ``max_outliers`` outliers, which it then needs; ``critical`` 'in-play'
    recomputes the critical value from the values in play each iteration
    (R's repeated grubbs.test), 'fixed' keeps N, every position.

    ``local``, an odd window from 3 to 255, takes the local background off
    first, as the tool's ``--local``: the histogram, the fit and the test run
    on the residuals ``x - m``, ``m`` the median of the finite values in the
    ``local`` x ``local`` window centred on ``x`` (clipped at the edges;
    ignored values are out of every window). The outliers keep their own
    values, with ``outliers.backgrounds`` and ``outliers.residuals`` beside.
    It costs one more float64 array of ``a``'s size while it runs.

    ``a`` may hold floats, integers or booleans in any order or strides. A
    float64 array whose strides are whole elements (C or Fortran order, most
    views) is read where it lies, never copied; any other array is converted
    once. The GIL is released while the analysis runs.

    Raises ValueError for an array that is not 2-D, an empty one, an ignore
    mask of another shape, an alpha out of range, a negative thread count, a
    setting not among its values, a ``max_outliers`` below 1 or
    ``test='gesd'`` without one, or a local window that is not odd from 3
    to 255, TypeError for a dtype that holds no real numbers (complex,
    object, text) or a ``max_outliers`` or ``local`` that is not an int,
    MemoryError when the memory runs out.
    """
    mask = None
    if isinstance(a, np.ma.MaskedArray):
        if a.mask is not np.ma.nomask:
            mask = np.ma.getmaskarray(a)
        a = a.data
    elif not isinstance(a, np.ndarray):
        a = np.asarray(a)
    if isinstance(alpha, (bool, np.bool_)) or not isinstance(alpha, (int, float, np.integer, np.floating)):
        raise TypeError(f"alpha must be a real number, not {type(alpha).__name__}")
    if threads is None:
        threads = 0
    elif isinstance(threads, (bool, np.bool_)) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"threads must be None or an int, not {type(threads).__name__}")
    elif not 0 <= threads <= 2**31 - 1:
        raise ValueError(f"threads must be None, 0 or more, not {threads}")
    if local is None:
        local = 0
    elif isinstance(local, (bool, np.bool_)) or not isinstance(local, (int, np.integer)):
        raise TypeError(f"local must be None or an int, not {type(local).__name__}")
    elif not (3 <= local <= 255 and local % 2 == 1):
        raise ValueError(f"local must be None or an odd window from 3 to 255, not {local}")
    if ignore is not None:
        bad = np.asarray(ignore)
        if bad.shape != a.shape:
            raise ValueError(f"the ignore mask's shape {bad.shape} is not the field's {a.shape}")
        if bad.dtype.kind not in "biuf":
            raise TypeError(f"the ignore mask's dtype {bad.dtype} holds no numbers")
        bad = bad != 0
        mask = bad if mask is None else (mask | bad)
    side_code = _choice("side", side, _SIDES)
    method_code = _choice("test", test, _METHODS)
    critical_code = _choice("critical", critical, _CRITICALS)
    if max_outliers is None:
        cap = 0
    elif isinstance(max_outliers, (bool, np.bool_)) or not isinstance(max_outliers, (int, np.integer)):
        raise TypeError(f"max_outliers must be None or an int, not {type(max_outliers).__name__}")
    elif not 1 <= max_outliers <= 2**31 - 1:
        raise ValueError(f"max_outliers must be None or from 1 to 2147483647, not {max_outliers}")
    else:
        cap = int(max_outliers)
    if method_code == 1 and cap == 0:
        raise ValueError("test='gesd' needs max_outliers, the most outliers it looks for")
    if a.dtype == np.float16 and a.ndim == 2:
        # No C type for half floats here: numpy makes the one conversion.
        a = a.astype(np.float64, order="F")
    shape = (a.shape[0], a.shape[1]) if a.ndim == 2 else a.shape
    return SieveResult(_vexaro.sieve(a, mask, float(alpha), int(threads), side_code, cap, method_code, critical_code,
                                     int(local)), shape)


def _index(name: str, value, colours: bool = False) -> int:
    if value is None:
        return -1
    if colours and isinstance(value, str) and value in ("r", "g", "b"):
        return "rgb".index(value)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be None or an int{' or r, g, b' if colours else ''}, "
                        f"not {type(value).__name__}")
    if not 0 <= value <= 1000000:
        raise ValueError(f"{name} must be None or a whole number from 0, not {value}")
    return int(value)


def read_field(path, *, hdu: Optional[int] = None, plane: Optional[int] = None,
               channel=None) -> np.ndarray:
    """Reads the field of an image or array file as outlier_sieve does: a
    float64 array of shape (rows, cols), row 0 the file's first row, in
    Fortran order (so ``sieve`` reads it where it lies).

    The format is known from the file's first bytes: FITS (the primary array
    or the first image extension holding data, or HDU ``hdu``, 0 the primary;
    plane ``plane`` of a 3-D array; BZERO, BSCALE applied, BLANK as NaN), NPY
    (2-D, dtypes f8 f4 i1 u1 i2 u2 i4 u4 i8 u8 in either byte order), PNG and
    TIFF (grey; channel ``channel``, 0 to n-1 or "r", "g", "b", of a colour
    image), binary PGM. Samples keep their values; 64-bit integers beyond
    2**53 round to the nearest double. The GIL is released while it reads.

    Raises OSError when the file cannot be opened, ValueError when it is text
    or refused (the message says why), TypeError for options of the wrong
    type, MemoryError when the memory runs out.
    """
    return _vexaro.read_field(os.fspath(path), _index("hdu", hdu), _index("plane", plane),
                              _index("channel", channel, True))
