"""Installs the package with pip the way docs/python.md says, offline, and
uses it: a copy of the checkout (so that pip's in-tree build leaves the
checkout alone), a fresh venv over Debian's site packages, then
`pip install --no-build-isolation --no-index .`, and in the venv's own
interpreter, from outside the copy, vexaro.sieve on the sample field whose
--json document must be the tool's byte for byte.

usage: python3 check_pip_install.py SOURCE_DIR TOOL   (ctest: python_pip_install,
with Debian's /usr/bin/python3, whose venv and pip these are)
"""

import os
import shutil
import subprocess
import sys
import tempfile

USE = r"""
import sys, numpy as np, vexaro
assert vexaro.__file__.startswith(sys.prefix), vexaro.__file__
a = np.loadtxt(sys.argv[1], dtype=np.float64)
sys.stdout.write(vexaro.sieve(np.asfortranarray(a), 0.05).to_json(sys.argv[1]))
"""


def run(cmd, **kw):
    out = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if out.returncode != 0:
        sys.exit(f"failed ({out.returncode}): {' '.join(cmd)}\n{out.stdout[-4000:]}{out.stderr[-4000:]}")
    return out.stdout


def main():
    source, tool = sys.argv[1], sys.argv[2]
    field = os.path.join(source, "examples", "field_64x64.txt")
    with tempfile.TemporaryDirectory(prefix="vexaro_pip_") as tmp:
        copy = os.path.join(tmp, "src")
        shutil.copytree(source, copy, ignore=shutil.ignore_patterns(
            "build*", ".git", "__pycache__", "*.egg-info"))
        venv = os.path.join(tmp, "v")
        run([sys.executable, "-m", "venv", "--system-site-packages", venv])
        env = dict(os.environ)
        for k in ("PYTHONPATH", "PYTHONHOME"):
            env.pop(k, None)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        run([os.path.join(venv, "bin", "pip"), "install", "--no-build-isolation", "--no-index", "-q", copy],
            cwd=tmp, env=env)
        got = run([os.path.join(venv, "bin", "python"), "-c", USE, field], cwd=tmp, env=env)
        want = run([tool, field, "64", "64", "0.05", "--json"])
        if got != want:
            sys.exit("the installed module's --json document differs from the tool's")
    print("pip install: ok")


if __name__ == "__main__":
    main()
