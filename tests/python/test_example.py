"""The notebook-style example of examples/ run as a script on the demo."""
import os
import subprocess
import sys

import pytest

import sans_reduction

from conftest import SOURCE

EXAMPLE = os.path.join(SOURCE, "examples", "centre_and_regroup.py")


def test_the_example_finds_the_centre_regroups_and_plots(demo, tmp_path):
    pytest.importorskip("matplotlib")
    figure = tmp_path / "figure.png"
    run = subprocess.run([sys.executable, EXAMPLE, demo.root, str(figure)], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, MPLCONFIGDIR=str(tmp_path / "mpl"),
                                  PYTHONPATH=os.path.dirname(sans_reduction.__file__)))
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    centre = demo.sans_json("centre", "--json", "--direct", demo.path("ZI0499.DAT"))
    assert "X0 = %.3f" % centre["x0"] in run.stdout
    assert "Y0 = %.3f" % centre["y0"] in run.stdout
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
