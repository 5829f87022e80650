"""find_centre against `sans centre --json` on the demo's runs."""
import numpy as np
import pytest

import sans_reduction as sr

# (run, mask, kind, the options of sans centre)
CASES = [
    ("ZI0499.DAT", None, "auto", []),
    ("ZI0499.DAT", None, "direct", ["--direct"]),
    ("ZI0504.DAT", "BEAMSTOP", "scattering", ["--scattering"]),
    ("ZI0504.DAT", "BEAMSTOP", "auto", []),
    ("ZI0504.DAT", None, "scattering", ["--scattering"]),
]


@pytest.mark.parametrize("run,mask,kind,options", CASES)
def test_find_centre_is_the_commands(demo, run, mask, kind, options):
    args = ["centre", "--json", *options, demo.path(run)]
    if mask:
        args += ["--mask", demo.path(mask)]
    want = demo.sans_json(*args)
    raw = sr.read_raw(demo.path(run))
    bad = sr.read_mask(demo.path(mask)) if mask else None
    got = sr.find_centre(raw, bad, kind=kind)
    assert got.method == want["method"]
    for key in ("x0", "y0", "sigma_x0", "sigma_y0"):
        assert "%.5f" % getattr(got, key) == "%.5f" % want[key], key
    # The same from a plain array and a mask given by its file.
    again = sr.find_centre(np.array(raw.counts, dtype=np.int64),
                           demo.path(mask) if mask else None, kind)
    assert (again.x0, again.y0, again.sigma_x0) == (got.x0, got.y0, got.sigma_x0)
    assert got.x == pytest.approx(got.x0 / 0.5)


def test_find_centre_refusals(demo):
    # The water run scatters alike in every direction: neither finds a centre on it.
    water = demo.path("ZI0501.DAT")
    assert demo.sans("centre", "--scattering", water, check=False).returncode == 1
    with pytest.raises(ValueError, match="no beam"):
        sr.find_centre(sr.read_raw(water), kind="scattering")
    raw = sr.read_raw(demo.path("ZI0499.DAT"))
    with pytest.raises(ValueError, match="no beam"):
        sr.find_centre(np.zeros((128, 128)), kind="direct")
    with pytest.raises(ValueError, match="kind"):
        sr.find_centre(raw, kind="sideways")
    with pytest.raises(ValueError, match="128 x 128 or 64 x 64"):
        sr.find_centre(np.ones((100, 100)))
    with pytest.raises(ValueError, match="whole numbers"):
        sr.find_centre(np.full((128, 128), -1.0))
    with pytest.raises(ValueError, match="mask"):
        sr.find_centre(raw, np.zeros((64, 64), dtype=bool))
