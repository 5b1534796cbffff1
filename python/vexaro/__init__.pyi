# Type stubs of the package vexaro: sieve and the result's parts.
from dataclasses import dataclass
import os
from typing import Any, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

__all__ = ["sieve", "read_field", "SieveResult", "Histogram", "Fit", "TestSummary", "Outliers"]

@dataclass(frozen=True)
class Histogram:
    bins: int
    bin_width: float
    lower_edges: npt.NDArray[np.float64]
    counts: npt.NDArray[np.float64]
    curve: npt.NDArray[np.float64]

@dataclass(frozen=True)
class Fit:
    start: npt.NDArray[np.float64]
    parameters: npt.NDArray[np.float64]
    errors: npt.NDArray[np.float64]
    errors_scaled: npt.NDArray[np.float64]
    status: int
    chi2: float
    dof: int
    reduced_chi2: float
    iterations: int
    evaluations: int
    warning: Optional[str]

@dataclass(frozen=True)
class TestSummary:
    n: int
    critical_value: float
    iterations: int
    last_mean: float
    last_sd: float
    method: str
    side: str
    critical: str
    max_outliers: Optional[int]
    capped: bool
    gesd_r: npt.NDArray[np.float64]
    gesd_lambda: npt.NDArray[np.float64]

@dataclass(frozen=True)
class Outliers:
    positions: npt.NDArray[np.int32]
    rows: npt.NDArray[np.int32]
    columns: npt.NDArray[np.int32]
    values: npt.NDArray[np.float64]
    backgrounds: Optional[npt.NDArray[np.float64]] = ...
    residuals: Optional[npt.NDArray[np.float64]] = ...
    def __len__(self) -> int: ...

class SieveResult:
    shape: tuple[int, int]
    alpha: float
    histogram: Histogram
    fit: Fit
    corrcoef: float
    test: TestSummary
    outliers: Outliers
    nan_positions: npt.NDArray[np.int32]
    ignored_positions: npt.NDArray[np.int32]
    infinite_positions: npt.NDArray[np.int32]
    positions: npt.NDArray[np.int32]
    mask: npt.NDArray[np.bool_]
    local: Optional[int]
    def to_json(self, path: str = "-") -> str: ...

def sieve(
    a: npt.ArrayLike,
    alpha: float = 0.05,
    *,
    threads: Optional[int] = None,
    ignore: Optional[npt.ArrayLike] = None,
    side: Literal["both", "high", "low"] = "both",
    max_outliers: Optional[int] = None,
    test: Literal["grubbs", "gesd"] = "grubbs",
    critical: Literal["fixed", "in-play"] = "fixed",
    local: Optional[int] = None,
) -> SieveResult: ...

def read_field(
    path: Union[str, os.PathLike[str]],
    *,
    hdu: Optional[int] = ...,
    plane: Optional[int] = ...,
    channel: Union[None, int, str] = ...,
) -> npt.NDArray[np.float64]: ...
