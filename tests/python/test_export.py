"""export against `sans export`: the same bytes for every format (in an NXcanSAS file, but
for the second at which it was made), from a path or from a spectrum read by read_spectrum;
and what it refuses."""
import h5py
import pytest

import sans_reduction as sr

FORMATS = ["csv", "xml", "nxcansas"]


def contents(path, to):
    """The bytes of a CSV or XML file; of an NXcanSAS file every dataset and attribute but
    the time the file was made (file_time, to the second)."""
    if to != "nxcansas":
        return path.read_bytes()
    out = {}

    def visit(name, item):
        if isinstance(item, h5py.Dataset):
            out[name] = item[()].tobytes() if hasattr(item[()], "tobytes") else item[()]
        for key, value in item.attrs.items():
            out[name + "@" + key] = str(value)

    with h5py.File(path, "r") as f:
        out.update({"@" + k: str(v) for k, v in f.attrs.items() if k != "file_time"})
        f.visititems(visit)
    return out


def command_export(demo, tmp_path, source, to, *options):
    out = tmp_path / ("cli." + to)
    demo.sans("export", "--to", to, *options, "-o", str(out), source)
    return contents(out, to)


INSTRUMENT = """wavelength_spread = 0.10
source_aperture = 30.0
sample_aperture = 10.0
collimation_length = 5.0
"""


@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", ["ZI0505.01", "ZI0504.00"])
@pytest.mark.parametrize("choice", ["", "keep_masked", "instrument"])
def test_export_writes_the_commands_bytes(demo, tmp_path, name, to, choice):
    source = demo.path(name)
    options, kwargs = [], {}
    if choice == "keep_masked":
        options, kwargs = ["--keep-masked"], {"keep_masked": True}
    elif choice == "instrument":
        instrument = tmp_path / "instrument.toml"
        instrument.write_text(INSTRUMENT)
        options, kwargs = ["--instrument", str(instrument)], {"instrument": instrument}
    want = command_export(demo, tmp_path, source, to, *options)
    by_path = tmp_path / ("path." + to)
    assert sr.export(source, to, by_path, **kwargs) == str(by_path)
    assert contents(by_path, to) == want
    by_object = tmp_path / ("object." + to)
    sr.export(sr.read_spectrum(source), to, str(by_object), **kwargs)
    assert contents(by_object, to) == want


@pytest.mark.parametrize("to", ["csv", "nxcansas"])
def test_export_of_an_i_phi_spectrum(demo, tmp_path, to):
    source = demo.path("ZI0504.01")
    want = command_export(demo, tmp_path, source, to, "--phi")
    out = tmp_path / ("phi." + to)
    sr.export(source, to, out, phi=True)
    assert contents(out, to) == want
    with pytest.raises(ValueError, match="not Q"):
        sr.export(source, to, tmp_path / "refused")
    assert not (tmp_path / "refused").exists()


def test_export_replaces_an_output_only_when_forced(demo, tmp_path):
    source = demo.path("ZI0505.01")
    out = tmp_path / "out.csv"
    out.write_bytes(b"old")
    with pytest.raises(ValueError, match="already exists"):
        sr.export(source, "csv", out)
    assert out.read_bytes() == b"old"
    sr.export(source, "csv", out, force=True)
    assert out.read_bytes().startswith(b"# ")
    with pytest.raises(ValueError, match="input itself"):
        sr.export(source, "csv", source, force=True)


@pytest.mark.parametrize("source,to,phi,error,match", [
    ("BEAMSTOP", "csv", False, ValueError, "not a spectrum"),
    ("ZI0504.DAT", "xml", False, ValueError, "not a spectrum"),
    ("ZI0504.01", "xml", True, ValueError, "canSAS XML holds I\\(Q\\) only"),
    ("ZI0505.01", "hdf5", False, ValueError, "unknown format"),
    ("ZI0505.01", "csv", True, ValueError, "its x is Q, not an angle"),
    ("NOSUCH.00", "csv", False, FileNotFoundError, "NOSUCH.00"),
])
def test_export_refusals(demo, tmp_path, source, to, phi, error, match):
    out = tmp_path / "out"
    with pytest.raises(error, match=match):
        sr.export(demo.path(source), to, out, phi=phi)
    assert not out.exists()
