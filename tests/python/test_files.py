"""read_spectrum, read_raw, read_mask and info on the demo's files, against `sans info --json`
and against the bytes of the files decoded here (numpy, from their documented layouts)."""
import os

import numpy as np
import pytest

import sans_reduction as sr

# Every kind of file the demo leaves on drive C.
DEMO_FILES = ["ZI0499.DAT", "ZI0504.DAT", "BEAMSTOP", "SREGV.P", "SREGA.P", "ZI0504.00",
              "ZI0504.01", "ZI0505.01", "ZI9000.01", "CORRIX.ASC", "grafelea.asc"]


def spectrum_points(path):
    """The point lines of a spectrum file as float32 columns x, y, error."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    count = int(lines[0].split(",")[12])
    rows = [[float(v) for v in line.replace(",", " ").split()] for line in lines[1:1 + count]]
    return np.array(rows, dtype=np.float32).reshape(-1, 3).T


def raw_counts(path):
    """The counts of a raw run: 256-byte header record, then 16-bit counts high byte first."""
    data = open(path, "rb").read()
    counts = np.frombuffer(data[256:], dtype=">u2")
    n = int(round(np.sqrt(counts.size)))
    return counts.reshape(n, n)


def mask_cells(path, n):
    """The bad cells of a mask file: marker 0x4B, records of three blocks 0x81 + 128 bytes +
    0x81 and one 0x80 + 128 bytes + 0x80, each record 256 words low byte first whose low byte
    holds 8 cells of a row, bit b the cell 8 j + b."""
    data = open(path, "rb").read()
    assert data[0] == 0x4B
    records = n * n // 8 // 256
    assert len(data) == 2 + records * 4 * 130 and data[-1] == 0x82
    payload = b"".join(data[1 + 130 * b + 1:1 + 130 * b + 129] for b in range(records * 4))
    words = np.frombuffer(bytes(payload), dtype="<i2")[: n * n // 8]
    bits = np.unpackbits((words & 0xFF).astype(np.uint8)[:, None], axis=1, bitorder="little")
    return bits.reshape(n, n).astype(bool)


@pytest.mark.parametrize("name", DEMO_FILES)
def test_info_is_the_commands_json(demo, name):
    path = demo.path(name)
    assert sr.info(path) == demo.sans_json("info", "--json", path)[0]


@pytest.mark.parametrize("name", ["ZI0504.00", "ZI0504.01", "ZI0505.01", "ZI9000.01"])
def test_read_spectrum_gives_the_files_values(demo, name):
    path = demo.path(name)
    s = sr.read_spectrum(path)
    x, y, e = spectrum_points(path)
    for got, want in ((s.q, x), (s.i, y), (s.di, e)):
        assert got.dtype == np.float32
        np.testing.assert_array_equal(got, want)
    assert len(s) == len(x)
    assert s.header == demo.sans_json("info", "--json", path)[0]
    for key in ("distance", "wavelength", "ring_width", "x0", "y0", "monitor", "time"):
        assert key in s.header


def test_spectrum_arrays_are_read_only_views_of_the_object(demo):
    s = sr.read_spectrum(demo.path("ZI0504.00"))
    q = s.q
    assert not q.flags.writeable and not q.flags.owndata
    with pytest.raises(ValueError):
        q[0] = 1.0
    del s  # the array keeps the spectrum alive
    assert q[1] > 0


@pytest.mark.parametrize("name", ["ZI0499.DAT", "ZI0504.DAT"])
def test_read_raw_gives_the_counts_and_header(demo, name):
    path = demo.path(name)
    run = sr.read_raw(path)
    want = raw_counts(path)
    assert run.counts.shape == want.shape == (128, 128)
    np.testing.assert_array_equal(run.counts, want)
    info = demo.sans_json("info", "--json", path)[0]
    assert run.header == info
    assert int(run.counts.sum()) == info["total_counts"]
    assert run.pitch == 0.5


def test_read_mask_gives_the_bad_cells(demo):
    path = demo.path("BEAMSTOP")
    mask = sr.read_mask(path)
    assert mask.dtype == np.bool_ and mask.shape == (128, 128)
    np.testing.assert_array_equal(mask, mask_cells(path, 128))
    assert int(mask.sum()) == demo.sans_json("info", "--json", path)[0]["bad_cells"]


def test_read_mask_of_a_64_cell_detector_and_of_the_wrong_size(tmp_path):
    # A mask of 64 x 64 cells with cell (x=9, y=1) bad: word 1 * 8 + 9 // 8 + 1 = 10, bit 1.
    words = np.zeros(512, dtype="<i2")
    words[9] = 2
    payload = words.tobytes()
    data = bytearray([0x4B])
    for r in range(2):
        record = payload[512 * r:512 * (r + 1)]
        for b in range(4):
            mark = 0x81 if b < 3 else 0x80
            data += bytes([mark]) + record[128 * b:128 * (b + 1)] + bytes([mark])
    data.append(0x82)
    path = tmp_path / "SMALL"
    path.write_bytes(bytes(data))
    mask = sr.read_mask(path)
    assert mask.shape == (64, 64)
    assert list(zip(*np.nonzero(mask))) == [(1, 9)]
    with pytest.raises(ValueError, match="SMALL"):
        sr.read_mask(path, n=128)


def test_paths_may_be_dos_names_and_path_objects(demo, monkeypatch):
    monkeypatch.setenv("SANS_DRIVES", demo.root)
    from pathlib import Path
    by_path = sr.read_spectrum(Path(demo.path("ZI0505.01")))
    by_dos = sr.read_spectrum("C:\\DATA\\ZI0505.01")
    np.testing.assert_array_equal(by_path.i, by_dos.i)


def test_version_is_the_suites(demo):
    assert sr.__version__ == demo.sans("--version").stdout.split()[-1]
