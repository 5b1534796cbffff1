# Type stubs of vexaro.dask: the analysis mapped over many frames.
import os
from typing import Any, Literal, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import SieveResult

__all__ = ["sieve", "read_frame"]

Frame = Union[str, os.PathLike[str], npt.ArrayLike]

def read_frame(frame: Frame) -> np.ndarray: ...
@overload
def sieve(frames: Sequence[Frame], alpha: float = 0.05, *, client: Any = None, threads: Optional[int] = None,
          shape: Optional[tuple[int, int]] = None, results: Literal[False] = False) -> pd.DataFrame: ...
@overload
def sieve(frames: Sequence[Frame], alpha: float = 0.05, *, client: Any = None, threads: Optional[int] = None,
          shape: Optional[tuple[int, int]] = None,
          results: Literal[True]) -> tuple[pd.DataFrame, list[Optional[SieveResult]]]: ...
