"""reduce against `sans reduce` on the demo's plan spheres.toml (the dialogues' parameters
written as a plan): the same points, and through export the same files but for the date of the
reduction and the command that made them."""
import os
import re

import h5py
import numpy as np
import pytest

import sans_reduction as sr


def without_date(csv_bytes):
    return [line for line in csv_bytes.split(b"\n") if not line.startswith(b"# date:")]


def datasets(path):
    out = {}
    with h5py.File(path, "r") as f:
        f.visititems(lambda name, o: out.__setitem__(name, o[()])
                     if isinstance(o, h5py.Dataset) else None)
    return out


@pytest.fixture(scope="module")
def spheres(demo):
    # As the demo runs sans reduce: in the demo directory, the runs named by DOS names.
    os.environ["SANS_DRIVES"] = demo.root
    here = os.getcwd()
    os.chdir(demo.root)
    try:
        results = sr.reduce("spheres.toml")
    finally:
        os.chdir(here)
    assert [r.name for r in results] == ["spheres"]
    return results[0]


def test_reduce_gives_the_points_of_sans_reduce(demo, spheres):
    lines = open(os.path.join(demo.root, "reduced", "spheres.csv")).read().splitlines()
    rows = [line.split(",") for line in lines if line and not line.startswith("#")][1:]
    want = np.array([[float(v) for v in row[:3]] for row in rows], dtype=np.float32)
    assert len(spheres) == len(want) > 0
    np.testing.assert_array_equal(spheres.q, want[:, 0])
    np.testing.assert_array_equal(spheres.i, want[:, 1])
    np.testing.assert_array_equal(spheres.di, want[:, 2])
    h5 = datasets(os.path.join(demo.root, "reduced", "spheres.h5"))
    np.testing.assert_array_equal(spheres.dq, h5["sasentry01/sasdata01/Qdev"])
    assert spheres.title == "SPHERES R40"
    assert "[[sample]]" in spheres.plan


def test_export_of_a_reduction_writes_the_files_of_sans_reduce(demo, spheres, tmp_path):
    reduced = os.path.join(demo.root, "reduced")
    sr.export(spheres, "csv", tmp_path / "s.csv")
    assert without_date((tmp_path / "s.csv").read_bytes()) == without_date(
        open(os.path.join(reduced, "spheres.csv"), "rb").read())
    sr.export(spheres, "nxcansas", tmp_path / "s.h5")
    ours, theirs = datasets(tmp_path / "s.h5"), datasets(os.path.join(reduced, "spheres.h5"))
    assert sorted(ours) == sorted(theirs)
    for name, value in ours.items():
        if isinstance(value, np.ndarray):
            np.testing.assert_array_equal(value, theirs[name], err_msg=name)
        elif not name.endswith(("date", "command", "plan")):
            assert value == theirs[name], name
    with pytest.raises(ValueError, match="I\\(Q\\)"):
        sr.export(spheres, "csv", tmp_path / "phi.csv", phi=True)


def test_reduce_refusals(demo, tmp_path):
    with pytest.raises(FileNotFoundError):
        sr.reduce(tmp_path / "none.toml")
    bad = tmp_path / "bad.toml"
    bad.write_text("[regrouping]\ncentre = [32.0, 32.0]\n")
    with pytest.raises(ValueError, match="bad.toml"):
        sr.reduce(bad)
    text = open(os.path.join(demo.root, "spheres.toml")).read()
    missing_run = tmp_path / "missing.toml"
    missing_run.write_text(text.replace("ZI0505.DAT", "ZI0999.DAT"))
    with pytest.raises(ValueError, match="ZI0999"):
        sr.reduce(missing_run)


@pytest.mark.parametrize("centre", ['"find"', '{ direct = "C:\\\\DATA\\\\ZI0499.DAT" }'])
def test_reduce_with_a_centre_found_is_sans_reduces(demo, tmp_path, monkeypatch, centre):
    # The demo's plan with the centre found by symmetry on the sample, or on the direct beam;
    # reduced by the command and by the module from the same plan file.
    monkeypatch.setenv("SANS_DRIVES", demo.root)
    text = open(os.path.join(demo.root, "spheres.toml")).read()
    text = re.sub(r"(?m)^centre = .*$", lambda m: "centre = " + centre, text)
    text = re.sub(r'(?m)^directory = .*$', 'directory = "out"', text)
    plan = tmp_path / "plan.toml"
    plan.write_text(text)
    demo.sans("reduce", "--quiet", str(plan))
    (result,) = sr.reduce(str(plan))
    assert "centre = [" in result.plan  # the centre found, recorded as numbers
    sr.export(result, "csv", tmp_path / "ours.csv")
    assert without_date((tmp_path / "ours.csv").read_bytes()) == without_date(
        (tmp_path / "out" / "spheres.csv").read_bytes())
