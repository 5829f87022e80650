"""Missing and damaged files: an OSError or a ValueError naming the file, never a crash; and
the functions called from several threads at once (the GIL is released while they work)."""
import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import sans_reduction as sr

READERS = {
    "read_spectrum": sr.read_spectrum,
    "read_raw": sr.read_raw,
    "read_mask": sr.read_mask,
    "info": sr.info,
    "find_centre mask": lambda p: sr.find_centre(np.ones((128, 128)), p),
    "read_frame": lambda p: sr.read_frame(p, "/entry/data/data"),
    "find_centre frame mask": lambda p: sr.find_centre(np.ones((8, 8)), f"{p}:/mask",
                                                       pixel_size=1),
}


def damaged(demo, tmp_path, how):
    """A file made from a demo file: its name and path."""
    path = tmp_path / ("DAMAGED-" + how)
    if how == "empty":
        path.write_bytes(b"")
    elif how == "raw-cut":
        path.write_bytes(open(demo.path("ZI0504.DAT"), "rb").read()[:20000])
    elif how == "spectrum-cut":
        lines = open(demo.path("ZI0504.00"), "rb").read().split(b"\r\n")
        path.write_bytes(b"\r\n".join(lines[:5]) + b"\r\n")
    elif how == "mask-cut":
        path.write_bytes(open(demo.path("BEAMSTOP"), "rb").read()[:3000])
    elif how == "binary":
        path.write_bytes(bytes(range(256)) * 3)
    elif how == "spectrum-letters":
        lines = open(demo.path("ZI0504.00"), "rb").read().split(b"\r\n")
        lines[3] = b" .3142E-02  abc        .0000E+00"
        path.write_bytes(b"\r\n".join(lines))
    return path


DAMAGES = ["empty", "raw-cut", "spectrum-cut", "mask-cut", "binary", "spectrum-letters"]


@pytest.mark.parametrize("reader", list(READERS))
@pytest.mark.parametrize("how", DAMAGES)
def test_a_damaged_file_is_a_value_error_naming_it(demo, tmp_path, reader, how):
    path = damaged(demo, tmp_path, how)
    with pytest.raises(ValueError) as e:
        READERS[reader](str(path))
    assert path.name in str(e.value)


@pytest.mark.parametrize("reader", list(READERS))
def test_a_missing_file_or_a_directory_is_an_os_error_naming_it(tmp_path, reader):
    missing = tmp_path / "NOSUCH.DAT"
    with pytest.raises(FileNotFoundError) as e:
        READERS[reader](missing)
    assert e.value.filename == str(missing) and str(missing) in str(e.value)
    with pytest.raises(IsADirectoryError):
        READERS[reader](tmp_path)


@pytest.mark.parametrize("reader,name", [("read_spectrum", "ZI0504.DAT"),
                                         ("read_raw", "ZI0504.00"),
                                         ("read_mask", "ZI0504.00"),
                                         ("read_raw", "BEAMSTOP")])
def test_a_file_of_another_kind_is_refused(demo, reader, name):
    with pytest.raises(ValueError, match=name):
        READERS[reader](demo.path(name))


def test_functions_run_from_several_threads(demo, tmp_path):
    raw = sr.read_raw(demo.path("ZI0504.DAT"))
    mask = sr.read_mask(demo.path("BEAMSTOP"))
    alone = sr.regroup(raw, mask, (32.15, 31.9), 0.5, 5.0, 6.0)
    centre = sr.find_centre(raw, mask, "scattering")

    def work(k):
        r = sr.regroup(raw, mask, (32.15, 31.9), 0.5, 5.0, 6.0)
        c = sr.find_centre(raw, mask, "scattering")
        s = sr.read_spectrum(demo.path("ZI0505.01"))
        sr.export(s, "nxcansas", tmp_path / ("t%d.h5" % k))
        return r.i.copy(), c.x0, len(s)

    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(work, range(8)))
    for i, x0, points in results:
        np.testing.assert_array_equal(i, alone.i)
        assert x0 == centre.x0 and points > 0


def test_the_gil_is_released_while_a_plan_is_reduced(demo, tmp_path, monkeypatch):
    # A plan of many samples takes one long call of reduce in a thread; meanwhile the main
    # thread keeps running Python code: no pause in it comes near the length of the call.
    monkeypatch.setenv("SANS_DRIVES", demo.root)
    text = open(os.path.join(demo.root, "spheres.toml")).read()
    sample = text[text.index("[[sample]]"):text.index("[output]")]
    plan = tmp_path / "many.toml"
    plan.write_text(text + "".join(sample.replace('"spheres"', '"s%d"' % k) for k in range(300)))
    started = time.perf_counter()
    assert len(sr.reduce(plan)) == 301
    alone = time.perf_counter() - started

    worker = threading.Thread(target=sr.reduce, args=(plan,))
    stamps = [time.perf_counter()]
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
    stamps.append(time.perf_counter())
    worker.join()
    longest_pause = max(b - a for a, b in zip(stamps, stamps[1:]))
    assert longest_pause < alone / 2, (longest_pause, alone)
