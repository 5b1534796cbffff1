#!/usr/bin/env python3
"""Writes the bundled sample field: 64 rows of 64 tab-separated values of
Gaussian noise (mean 10, standard deviation 2) with five planted outliers,
from a fixed seed so the file can be made again byte for byte:

    python3 examples/make_field.py > examples/field_64x64.txt
"""
import random

ROWS, COLS = 64, 64
rng = random.Random(20261222)
field = [[rng.gauss(10.0, 2.0) for _ in range(COLS)] for _ in range(ROWS)]
for r, c, v in [(3, 7, 31.5), (17, 40, -12.25), (30, 30, 27.0), (45, 2, 33.75), (60, 59, -9.5)]:
    field[r][c] = v
for row in field:
    print("\t".join("%.6f" % v for v in row))
