"""read_frame and find_centre on the frames of an area detector, against `sans centre --data`.

The frames, written with h5py, are 1024 x 512 pixels of 1 x 1.5 mm with the beam well off the
middle: a direct beam, and a scattering pattern whose detector gaps and dead pixels hold
negative values, as detectors write them.
"""
import json
import os
import subprocess

import h5py
import numpy as np
import pytest

import sans_reduction as sr

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("SANS_SOURCE", os.path.normpath(os.path.join(HERE, "..", "..")))
BIN = os.environ.get("SANS_BIN", os.path.join(SOURCE, "build", "bin"))

NX, NY = 1024, 512
PIXEL = (1.0, 1.5)  # mm
X0, Y0 = 61.37, 33.81  # cm: column 613.7, row 225.4
GAP_ROW, GAP_COL = 300, 700  # two rows of -1 and two columns of -2 from these


def spot(rng):
    x = np.arange(NX) * PIXEL[0] / 10
    y = np.arange(NY) * PIXEL[1] / 10
    gx = np.exp(-((x - X0) ** 2) / (2 * 0.4**2))
    gy = np.exp(-((y - Y0) ** 2) / (2 * 0.4**2))
    mean = 0.05 + 2e5 * np.outer(gy / gy.sum(), gx / gx.sum())
    return rng.poisson(mean)


def spheres(rng, layers=1):
    x = np.arange(NX)[None, :] * PIXEL[0] / 10
    y = np.arange(NY)[:, None] * PIXEL[1] / 10
    r = np.hypot(x - X0, y - Y0)
    qr = 4 * np.pi / 6 * np.sin(np.arctan(r / 400) / 2) * 60
    mean = np.where(r < 3, 0.5, 200 * (3 * (np.sin(qr) - qr * np.cos(qr)) / qr**3) ** 2 + 10)
    return rng.poisson(mean / layers, size=(layers, NY, NX))


@pytest.fixture(scope="module")
def frames(tmp_path_factory):
    d = tmp_path_factory.mktemp("frames")
    rng = np.random.default_rng(29)
    with h5py.File(d / "direct.nxs", "w") as f:
        f["/entry/data/data"] = spot(rng).astype(np.uint32)
    gaps = spheres(rng)[0].astype(np.int32)
    gaps[GAP_ROW:GAP_ROW + 2, :] = -1
    gaps[:, GAP_COL:GAP_COL + 2] = -2
    with h5py.File(d / "gaps.nxs", "w") as f:
        f["/entry/data/data"] = gaps
        f["/entry/line"] = np.arange(10.0)
    dead = spheres(rng)[0].astype(np.int32)
    dead[rng.random(dead.shape) < 0.01] = -1  # one pixel in a hundred, anywhere
    with h5py.File(d / "dead.nxs", "w") as f:
        f["/entry/data/data"] = dead
    with h5py.File(d / "stack.nxs", "w") as f:
        f.create_dataset("/entry/data/data", data=spheres(rng, 4).astype(np.float32),
                         compression="gzip", chunks=(1, NY, NX))
    x = np.arange(NX)[None, :] * PIXEL[0] / 10
    y = np.arange(NY)[:, None] * PIXEL[1] / 10
    with h5py.File(d / "mask.h5", "w") as f:
        f["stop"] = np.hypot(x - X0, y - Y0) < 3.2
    (d / "plain.txt").write_text("not a frame\n")
    return d


def sans(*args):
    return subprocess.run([os.path.join(BIN, "sans"), *map(str, args)], capture_output=True,
                          text=True, timeout=120)


# (file, mask, kind, the method found)
CASES = [
    ("direct.nxs", None, "auto", "direct"),
    ("gaps.nxs", "mask.h5:/stop", "auto", "scattering"),
    ("gaps.nxs", None, "scattering", "scattering"),
    ("dead.nxs", None, "auto", "scattering"),
    ("stack.nxs", "mask.h5:/stop", "scattering", "scattering"),
]


@pytest.mark.parametrize("name,mask,kind,method", CASES)
def test_find_centre_of_a_frame_is_the_commands(frames, name, mask, kind, method):
    args = ["centre", "--json", "--data", "/entry/data/data", "--pixel-size", "1,1.5",
            frames / name]
    if mask:
        args += ["--mask", frames / mask]
    if kind != "auto":
        args.append("--" + kind)
    ran = sans(*args)
    assert ran.returncode == 0, ran.stderr
    want = json.loads(ran.stdout)
    counts = sr.read_frame(frames / name, "/entry/data/data")
    got = sr.find_centre(counts, f"{frames / mask}" if mask else None, kind, pixel_size=PIXEL)
    assert got.method == want["method"] == method
    for key in ("x0", "y0", "sigma_x0", "sigma_y0"):
        assert "%.5f" % getattr(got, key) == "%.5f" % want[key], key
    # Near the truth, within its uncertainty, each axis in cm by its own pitch.
    assert abs(got.x0 - X0) < 4 * got.sigma_x0 + 1e-4
    assert abs(got.y0 - Y0) < 4 * got.sigma_y0 + 1e-4
    assert got.x == pytest.approx(got.x0 / 0.10)
    assert got.y == pytest.approx(got.y0 / 0.15)
    assert got.sigma_y == pytest.approx(got.sigma_y0 / 0.15)


def test_read_frame_sums_the_layers_of_a_3d_frame(frames):
    counts = sr.read_frame(frames / "stack.nxs", "/entry/data/data")
    assert counts.shape == (NY, NX) and counts.dtype == np.float64
    with h5py.File(frames / "stack.nxs") as f:
        assert np.array_equal(counts, f["/entry/data/data"][()].astype(np.float64).sum(axis=0))
    gaps = sr.read_frame(os.fspath(frames / "gaps.nxs"), data="/entry/data/data")
    assert gaps[GAP_ROW + 1, 5] == -1 and gaps[5, GAP_COL + 1] == -2


def test_the_gaps_of_a_frame_are_bad_pixels_in_its_picture(frames):
    png = frames / "gaps.png"
    ran = sans("image", "--data", "/entry/data/data", "--pixel-size", "1,1.5", "-o", png,
               frames / "gaps.nxs")
    assert ran.returncode == 0, ran.stderr
    from PIL import Image
    picture = np.asarray(Image.open(png).convert("RGB")).astype(int)
    # The plot: 512 x 256 squares of 2 x 2 pixels from (80, 70), row 0 at the bottom; the gaps
    # fill whole squares.
    def square(col, row):
        return tuple(picture[70 + 255 - row // 2, 80 + col // 2])
    assert square(100, GAP_ROW) == (128, 128, 128)
    assert square(GAP_COL, 100) == (128, 128, 128)
    assert square(100, GAP_ROW + 4) != (128, 128, 128)


def test_frame_refusals(frames):
    counts = sr.read_frame(frames / "direct.nxs", "/entry/data/data")
    cases = [
        (lambda: sr.read_frame(frames / "direct.nxs", "/entry/none"), ValueError,
         "/entry/none: no such dataset"),
        (lambda: sr.read_frame(frames / "gaps.nxs", "/entry/line"), ValueError,
         "/entry/line: of 10; a frame has 2 dimensions"),
        (lambda: sr.read_frame(frames / "plain.txt", "/entry/data/data"), ValueError,
         "plain.txt: not an HDF5 run file"),
        (lambda: sr.read_frame(frames / "none.nxs", "/entry/data/data"), FileNotFoundError, ""),
        (lambda: sr.find_centre(counts + 0.5, pixel_size=1), ValueError,
         r"pixel \(0, 0\) holds [0-9.]+; a frame holds whole counts"),
        (lambda: sr.find_centre(counts, pixel_size=0), ValueError, "pixel_size"),
        (lambda: sr.find_centre(counts, pixel_size="1"), TypeError, "pixel_size"),
        (lambda: sr.find_centre(counts, pixel_size=(1, 2, 3)), TypeError, "pixel_size"),
        (lambda: sr.find_centre(counts, np.zeros((10, 10), bool), pixel_size=1), ValueError,
         "mask"),
        (lambda: sr.find_centre(counts, f"{frames / 'mask.h5'}:/none", pixel_size=1),
         ValueError, "/none: no such dataset"),
        (lambda: sr.find_centre(counts, f"{frames / 'gone.h5'}:/stop", pixel_size=1),
         FileNotFoundError, ""),
        (lambda: sr.find_centre(np.ones(5), pixel_size=1), ValueError, "2D array"),
        (lambda: sr.find_centre(counts), ValueError, "128 x 128 or 64 x 64.*pixel_size"),
    ]
    for call, error, match in cases:
        with pytest.raises(error, match=match):
            call()


def test_reduce_of_a_plan_of_frames_is_the_commands(frames, tmp_path):
    """reduce() on a plan with [detector] gives the points `sans reduce` writes, with the centre
    found on the direct beam in the plan as used."""
    plan = tmp_path / "frames.toml"
    plan.write_text(f"""[regrouping]
centre = {{ direct = "{frames / 'direct.nxs'}" }}
ring_width = 0.2
distance = 4.0
wavelength = 6.0

[detector]
pixels = [{NX}, {NY}]
pixel_size = [{PIXEL[0]}, {PIXEL[1]}]
data = "/entry/data/data"
monitor = 1000
mask = "{frames / 'mask.h5'}:/stop"

[[sample]]
name = "stack"
runs = ["{frames / 'stack.nxs'}"]
transmission = 0.8

[output]
formats = ["nxcansas", "csv"]
""")
    (reduced,) = sr.reduce(str(plan))
    assert reduced.name == "stack"
    run = sans("reduce", "--quiet", plan)
    assert run.returncode == 0, run.stderr
    lines = (tmp_path / "reduced" / "stack.csv").read_text().splitlines()
    table = np.array([[float(v) for v in line.split(",")] for line in lines
                      if line[:1].isdigit()])
    assert len(reduced) == len(table) > 50
    for got, column in ((reduced.q, 0), (reduced.i, 1), (reduced.di, 2)):
        np.testing.assert_allclose(got, table[:, column], rtol=1e-6)
    centre = [line for line in reduced.plan.splitlines() if line.startswith("centre = [")]
    x0, y0 = (float(v) for v in centre[0][len("centre = ["):-1].split(","))
    assert abs(x0 - X0) < 0.01 and abs(y0 - Y0) < 0.01
