"""regroup against rondelb: the spectra it wrote for the demo's runs, with the parameters and
the mask of its regrouping file SREGV.P; and the rings of a small case worked by hand."""
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import sans_reduction as sr

from conftest import BIN, SOURCE
from test_files import spectrum_points


def e10_4(values):
    """Values as rondelb's E10.4 fields hold them: four significant digits."""
    return ["%.3E" % v for v in np.asarray(values, dtype=np.float64)]


@pytest.mark.parametrize("run", [500, 501, 502, 503, 504, 505])
def test_regroup_gives_rondelbs_spectrum(demo, run):
    sregv = {p["name"]: p["value"] for p in sr.info(demo.path("SREGV.P"))["parameters"]}
    raw = sr.read_raw(demo.path("ZI%04d.DAT" % run))
    mask = sr.read_mask(demo.path("BEAMSTOP"))
    got = sr.regroup(raw, mask, (sregv["x0"], sregv["y0"]), sregv["ring_width"],
                     sregv["distance"], sregv["wavelength"], sregv["tilt_angle"],
                     prefactor=sregv["prefactor"])
    q, i, di = spectrum_points(demo.path("ZI%04d.00" % run))
    assert len(got) == len(q) == sr.info(demo.path("SREGV.P"))["rings"]
    for ours, theirs in ((got.q, q), (got.i, i), (got.di, di)):
        assert ours.dtype == np.float32
        assert e10_4(ours) == e10_4(theirs)
    # The same run as an array, with its monitor given.
    again = sr.regroup(np.asarray(raw.counts), mask, (sregv["x0"], sregv["y0"]),
                       sregv["ring_width"], sregv["distance"], sregv["wavelength"],
                       monitor=raw.header["monitor"])
    np.testing.assert_array_equal(again.i, got.i)
    q2, i2, di2 = again
    assert (q2.tolist(), di2.tolist()) == (got.q.tolist(), got.di.tolist())
    # Every good cell of the disc of 36 cm lies in a ring here: the sums hold all their counts.
    y, x = np.mgrid[0:128, 0:128] * 0.5
    in_disc = (x - 31.75) ** 2 + (y - 31.75) ** 2 <= 1296
    assert int(got.sums.sum()) == int(raw.counts[~mask & in_disc].sum())


def test_regroup_of_a_64_cell_detector_worked_by_hand():
    # Centre on the cell of row 32, column 32 (x = y = 31 cm), DR 0.7 cm, 5 m, 10 A: ring 1 is
    # that cell, ring 2 its four nearest neighbours (R = 1 cm), ring 3 the diagonal ones, ring
    # 4 the twelve cells at R = 2 cm and R = 2.24 cm. With the four neighbours masked ring 2
    # has no good cell: its Q is its centre 0.00087965 1/A, its intensity and error 0.
    counts = np.zeros((64, 64), dtype=np.uint16)
    counts[31, 31] = 400
    counts[30, 30] = counts[32, 32] = 9      # two of the diagonal neighbours (ring 3)
    counts[31, 33] = 65535                   # R = 2 cm (ring 4), the largest count
    mask = np.zeros((64, 64), dtype=bool)
    mask[31, 30] = mask[31, 32] = mask[30, 31] = mask[32, 31] = True
    got = sr.regroup(counts, mask, (31.0, 31.0), 0.7, 5.0, 10.0, monitor=2)
    assert got.good_cells[:4].tolist() == [1, 0, 4, 12]
    assert got.sums[:4].tolist() == [400, 0, 18, 65535]
    assert got.q[0] == 0.0
    assert got.q[1] == pytest.approx(0.00087965, rel=1e-5)
    np.testing.assert_allclose(got.i[:4], [400 / 2, 0, 18 / 2 / 4, 65535 / 2 / 12], rtol=1e-6)
    np.testing.assert_allclose(got.di[:4], [20 / 2, 0, np.sqrt(18) / 8, np.sqrt(65535) / 24],
                               rtol=1e-6)


@pytest.mark.parametrize("kwargs,match", [
    (dict(distance=0.0), "DISTANCE"),
    (dict(wavelength=0.0), "ONDE"),
    (dict(ring_width=0.0), "DR"),
    (dict(distance=float("nan")), "HORS LIMITES"),
    (dict(wavelength=1e300), "wavelength: beyond the range of single precision"),
])
def test_regroup_refuses_parameters_rondelb_refuses(kwargs, match):
    args = dict(ring_width=0.5, distance=5.0, wavelength=6.0)
    args.update(kwargs)
    with pytest.raises(ValueError, match=match):
        sr.regroup(np.zeros((128, 128)), None, (32.0, 32.0), monitor=1, **args)


def test_regroup_refuses_what_it_cannot_use(demo):
    raw = sr.read_raw(demo.path("ZI0504.DAT"))
    with pytest.raises(ValueError, match="monitor"):
        sr.regroup(np.asarray(raw.counts), None, (32.0, 32.0), 0.5, 5.0, 6.0)
    with pytest.raises(ValueError, match="0 to 65535"):
        sr.regroup(np.full((128, 128), 70000), None, (32.0, 32.0), 0.5, 5.0, 6.0, monitor=1)
    with pytest.raises(TypeError, match="centre"):
        sr.regroup(raw, None, 32.0, 0.5, 5.0, 6.0)
    centre = sr.find_centre(sr.read_raw(demo.path("ZI0499.DAT")))
    assert len(sr.regroup(raw, None, centre, 0.5, 5.0, 6.0)) > 0


def test_regroup_of_a_tilted_detector_gives_rondelbs_spectrum(demo, tmp_path):
    # rondelb run again, on a copy of the demo, with the detector at 8 degrees to the beam: the
    # spectra of this second regrouping get the extension .01.
    root = tmp_path / "demo"
    shutil.copytree(demo.root, root, symlinks=True)
    answers = open(os.path.join(demo.root, "answers", "rondelb.txt")).read()
    answers = re.sub(r"(?m)^1,0 ", "1,8 ", answers)
    answers = re.sub(r"(?m)^500,505 ", "501,501 ", answers)
    bare = subprocess.run([os.path.join(SOURCE, "scripts", "strip-answers")], input=answers,
                          capture_output=True, text=True, check=True).stdout
    env = dict(os.environ, SANS_DRIVES=str(root), SANS_PRINTER=str(root / "PRN.TXT"),
               SANS_PICTURES=str(root / "pictures"), SANS_GRAPHICS="png")
    run = subprocess.run([os.path.join(BIN, "rondelb")], input=bare, cwd=root, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout[-2000:]
    sregv = {p["name"]: p["value"] for p in sr.info(root / "C/DATA/SREGV.P")["parameters"]}
    assert sregv["tilt_angle"] == 8.0
    got = sr.regroup(sr.read_raw(root / "C/DATA/ZI0501.DAT"), root / "C/DATA/BEAMSTOP",
                     (sregv["x0"], sregv["y0"]), sregv["ring_width"], sregv["distance"],
                     sregv["wavelength"], tilt=sregv["tilt_angle"])
    q, i, di = spectrum_points(root / "C/DATA/ZI0501.01")
    assert got.q[0] > 0  # ring 1 starts at the Q of the nearest point of a tilted detector
    for ours, theirs in ((got.q, q), (got.i, i), (got.di, di)):
        assert e10_4(ours) == e10_4(theirs)
