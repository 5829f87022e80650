#!/usr/bin/env python3
"""sans info and sans export through the built command, on the files of a whole reduction.

The fixture is the demo's synthetic experiment reduced by the six programs (scripts/demo with
the programs of this build), plus a stored file of grafel whose x is Q (grafel run once more on
the corrix result, representation I(Q)) and a column file. The exports are read back with
readers that owe nothing to the suite: h5py and libNeXus (nxtraverse, nxbrowse) for NXcanSAS,
xmllint (against a schema of the structure the export must have and against the standard's
own schema, as python3-sasdata ships it) and ElementTree for canSAS XML, numpy for CSV, and
SasView's loader (python3-sasdata) for both; their values are compared, point by point and as
float32, with the point lines of the input files parsed here, and the Q resolution with the
pinhole formula computed here from the instrument file. A sphere fit with sasmodels of the
demo's export, smeared by the file's resolution, finds the radius of the synthetic spheres.

Usage: SANS_BIN=build/bin SANS_SOURCE=. [SANS_DEMO=DIR] test_cli.py [TestClass ...]
SANS_DEMO names a demo already made by scripts/demo with these programs (ctest's fixture); the
tests work on a copy of it. Without it, each run makes its own.
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import tomllib
import warnings
import xml.etree.ElementTree as ET

import h5py
import numpy as np

BIN = os.environ.get("SANS_BIN", "build/bin")
SOURCE = os.environ.get("SANS_SOURCE", ".")
HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "cansas1d-structure.xsd")
# The standard's own schema, as SasView's loader ships it.
STANDARD_SCHEMA = "/usr/lib/python3/dist-packages/sasdata/dataloader/readers/schema/cansas1d_v1_1.xsd"
NS = "{urn:cansas1d:1.1}"

DEMO = None  # the demo directory, made once for the module


def sans(*args, cwd=None, env=None):
    return subprocess.run([os.path.join(BIN, "sans"), *args], cwd=cwd or DEMO,
                          capture_output=True, text=True, env=env, timeout=60)


def data(name):
    return os.path.join(DEMO, name)


def read_spectrum(path):
    """The header items and the announced points of a spectrum file, as float32 columns."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    header = lines[0].split(",")
    count = int(header[12])
    rows = [[np.float32(float(v)) for v in line.replace(",", " ").split()]
            for line in lines[1:1 + count]]
    return header, np.array(rows, dtype=np.float32).reshape(-1, 3)


def measured(points):
    """The points that carry a measurement: those whose error is not 0."""
    return points[points[:, 2] > 0]


def instrument_of(source):
    """The instrument file beside the raw runs of a spectrum (ring detector or multidetector)."""
    drive = "E" if os.path.basename(source).startswith("LA") else "C"
    return data(drive + "/DATA/instrument.toml")


def expected_qdev(instrument_file, header, q):
    """One standard deviation of Q at each q (float64), from the instrument file and the
    header's wavelength, distance and ring width: the pinhole resolution, each term in SI."""
    with open(instrument_file, "rb") as f:
        inst = tomllib.load(f)
    lam = float(header[7])
    l2 = float(header[6])
    dr = 0.01 if header[0].startswith("LA") else float(header[10]) / 100  # the ring detector's 1 cm
    l1 = inst["collimation_length"]
    r1 = inst["source_aperture"] / 2000
    r2 = inst["sample_aperture"] / 2000
    sd = inst.get("detector_resolution", 0) / 1000 / (2 * np.sqrt(2 * np.log(2)))
    k = 2 * np.pi / lam
    angular = (r1 / (2 * l1)) ** 2 + (r2 * (l1 + l2) / (2 * l1 * l2)) ** 2 \
        + dr ** 2 / (12 * l2 ** 2) + (sd / l2) ** 2
    q = np.asarray(q, dtype=np.float64)
    return np.sqrt(k ** 2 * angular + q ** 2 * inst["wavelength_spread"] ** 2 / 6)


def sasview_load(path):
    """The first data set of a file as SasView's loader reads it."""
    from sasdata.dataloader.loader import Loader
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return Loader().load(path)[0]

# A grafel session that stores the corrix result in the representation I(Q), natural scales:
# its stored file C/DATA/ZI9000.02 has x = Q.
GRAFEL_IQ = "0\n505.01\n1\n1\n\nN\nO\n\nO\n\n\n\n0\n"


def setUpModule():
    global DEMO
    work = tempfile.mkdtemp(prefix="sans-cli-")
    DEMO = os.path.join(work, "demo")
    made = os.environ.get("SANS_DEMO")
    if made:
        # The demo ctest made once for every group (the fixture of demo.end_to_end): a copy,
        # since the tests add files to it.
        shutil.copytree(made, DEMO, symlinks=True)
    else:
        run = subprocess.run([os.path.join(SOURCE, "scripts", "demo"), "--bin", BIN, DEMO],
                             capture_output=True, text=True, timeout=240)
        if run.returncode != 0:
            raise RuntimeError("the demo failed:\n" + run.stdout + run.stderr)
    env = dict(os.environ, SANS_DRIVES=DEMO, SANS_PICTURES=os.path.join(DEMO, "pictures"),
               SANS_GRAPHICS="png", SANS_PRINTER=os.path.join(DEMO, "PRN.TXT"))
    grafel = subprocess.run([os.path.join(BIN, "grafel")], input=GRAFEL_IQ, cwd=DEMO, env=env,
                            capture_output=True, text=True, timeout=60)
    if grafel.returncode != 0 or not os.path.exists(data("C/DATA/ZI9000.02")):
        raise RuntimeError("grafel did not store ZI9000.02:\n" + grafel.stdout[-2000:])
    # A column file as corrix writes it ("#.####^^^^ " three times, CR LF), from the result.
    _, points = read_spectrum(data("C/DATA/ZI0505.01"))
    with open(data("C/DATA/ZI0505.E01"), "wb") as f:
        for q, i, e in points:
            f.write(("%.4E %.4E %.4E \r\n" % (q, i, e)).encode())


def tearDownModule():
    shutil.rmtree(os.path.dirname(DEMO), ignore_errors=True)


# Every kind of file the demo leaves, with the kind info must tell.
KINDS = {
    "C/DATA/ZI0500.DAT": "raw",
    "C/DATA/BEAMSTOP": "mask",
    "C/DATA/SREGV.P": "sregv",
    "C/DATA/SREGA.P": "srega",
    "C/DATA/ZI0500.00": "spectrum",   # rondelb
    "C/DATA/ZI0504.01": "spectrum",   # arcuat, I(phi)
    "C/DATA/ZI0505.01": "spectrum",   # corrix result
    "C/DATA/ZI9000.01": "spectrum",   # grafel stored file (Guinier)
    "A/DATA/LA0512.00": "spectrum",   # kopia
    "C/DATA/ZI0505.E01": "column",
    "C/DATA/CORRIX.ASC": "settings",
    "C/DATA/grafelea.asc": "settings",
    "E/DATA/LA0512": "ring-run",
    # What sans wrote and reads beside them.
    "C/DATA/ZI0505.01.h5": "nxcansas",
    "C/DATA/ZI0505.01.xml": "cansas-xml",
    "C/DATA/instrument.toml": "instrument",
    "E/DATA/instrument.toml": "instrument",
    "pictures/ZI0505.01-loglog.png": "png",
    "pictures/ZI0505.01-guinier.svg": "svg",
}


class Info(unittest.TestCase):
    def test_json_tells_every_kind_with_its_fields(self):
        run = sans("info", "--json", *KINDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        described = {d["file"]: d for d in json.loads(run.stdout)}
        self.assertEqual({f: d["kind"] for f, d in described.items()}, KINDS)

        raw = described["C/DATA/ZI0500.DAT"]
        with open(data("C/DATA/ZI0500.DAT"), "rb") as f:
            content = f.read()
        counts = np.frombuffer(content[256:], dtype=">u2").astype(np.int64)
        self.assertEqual(raw["run"], "0500")
        self.assertEqual(raw["title"], content[6:12].decode().strip())
        self.assertEqual(raw["sample"], content[12:24].decode().strip())
        self.assertEqual(raw["time"], "1800")
        self.assertEqual(raw["monitor"], 360000)
        self.assertEqual(raw["date"], content[38:48].decode().strip())
        self.assertEqual(raw["size"], 128)
        self.assertEqual(raw["total_counts"], int(counts.sum()))
        self.assertEqual(raw["highest_count"], int(counts.max()))
        self.assertEqual(raw["zero_cells"], int((counts == 0).sum()))

        mask = described["C/DATA/BEAMSTOP"]
        self.assertEqual(mask["size"], 128)
        self.assertEqual(mask["bad_cells"], bad_cells_of_mask(data("C/DATA/BEAMSTOP")))

        result = described["C/DATA/ZI0505.01"]
        header, points = read_spectrum(data("C/DATA/ZI0505.01"))
        self.assertEqual(result["spectrum_kind"], "result")
        self.assertEqual(len(result["header"]), 13)
        self.assertEqual(result["header"][1], header[1].strip())
        self.assertEqual(result["points"], len(points))
        self.assertEqual(np.float32(result["x_min"]), points[:, 0].min())
        self.assertEqual(np.float32(result["x_max"]), points[:, 0].max())
        self.assertEqual(result["distance"], 5.0)
        self.assertEqual(result["wavelength"], 6.0)
        self.assertEqual(described["C/DATA/ZI0500.00"]["spectrum_kind"], "regrouped")
        self.assertEqual(described["C/DATA/ZI9000.01"]["spectrum_kind"], "stored")
        self.assertEqual(described["A/DATA/LA0512.00"]["spectrum_kind"], "regrouped")
        self.assertEqual(described["C/DATA/ZI0504.01"]["x"], "phi")
        # Values that are not the measurement's: grafel's constants, kopia's centre.
        stored = described["C/DATA/ZI9000.01"]
        self.assertEqual([stored[k] for k in ("monitor", "distance", "wavelength", "x0")],
                         [None] * 4)
        self.assertEqual(stored["not_measured_items"], [3, 4, 5, 7, 8, 9, 10, 11, 12])
        kopia = described["A/DATA/LA0512.00"]
        self.assertEqual((kopia["x0"], kopia["y0"], kopia["concentration"]), (None, None, None))
        self.assertEqual((kopia["distance"], kopia["ring_width"]), (2.0, 1.0))
        self.assertEqual(described["C/DATA/ZI0505.01.h5"]["resolution"], True)
        self.assertEqual(described["C/DATA/ZI0505.01.xml"]["points"], len(measured(points)))
        self.assertEqual(described["C/DATA/instrument.toml"]["source_aperture"], 30)
        self.assertEqual(described["pictures/ZI0505.01-loglog.png"]["width"], 860)

        sregv = described["C/DATA/SREGV.P"]
        self.assertTrue(sregv["complete"])
        self.assertEqual(sregv["mask"], "BEAMSTOP")
        self.assertEqual(sregv["rings"], int(header[12]))  # rondelb writes rings 1 ... highest
        self.assertEqual([p["value"] for p in sregv["parameters"]][:6], [0, 32.153, 31.902, 0.5, 5, 6])
        self.assertEqual(sregv["parameters"][5]["unit"], "angstrom")
        srega = described["C/DATA/SREGA.P"]
        self.assertTrue(srega["complete"])
        self.assertEqual(srega["sectors"], int(read_spectrum(data("C/DATA/ZI0504.01"))[0][12]))

        self.assertEqual(described["C/DATA/ZI0505.E01"]["rows"], len(points))
        self.assertEqual(described["C/DATA/CORRIX.ASC"]["experiment"], "TOZI")
        self.assertEqual(described["C/DATA/grafelea.asc"]["card"], "VGA, Paradise")
        ring = described["E/DATA/LA0512"]
        with open(data("E/DATA/LA0512"), "rb") as f:
            lines = f.read().decode().split("\r\n")
        expected = [float(line[c:c + 8]) for line in lines[1:5] for c in range(0, 64, 9)]
        self.assertEqual(ring["counts"], expected)
        self.assertEqual(ring["distance"], 2.0)

    def test_a_whole_demo_tree_with_what_sans_wrote(self):
        # The exports in every form and the pictures in every format beside the inputs: every
        # file of the drives is described (the synthetic experiment keeps its answer sheet,
        # TRUTH.TXT, which is no file of the suite, out of the drives).
        work = tempfile.mkdtemp(dir=DEMO)
        try:
            for fmt in ("csv", "xml", "nxcansas"):
                sans("export", "--to", fmt, "-o", os.path.join(work, "r." + fmt), "C/DATA/ZI0505.01")
            sans("plot", "-o", os.path.join(work, "r.pdf"), "C/DATA/ZI0505.01")
            files = [os.path.relpath(os.path.join(d, f), DEMO)
                     for top in ("C", "A", "E", "pictures", work)
                     for d, _, names in os.walk(os.path.join(DEMO, top)) for f in names]
            run = sans("info", "--json", *files)
            self.assertEqual(run.returncode, 0, run.stderr)
            kinds = {d["file"]: d["kind"] for d in json.loads(run.stdout)}
            rel = os.path.relpath(work, DEMO)
            self.assertEqual([kinds[os.path.join(rel, "r." + e)] for e in ("csv", "xml", "nxcansas", "pdf")],
                             ["csv", "cansas-xml", "nxcansas", "pdf"])
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_text_names_each_file_its_kind_and_units(self):
        run = sans("info", "C/DATA/ZI0500.DAT", "C/DATA/SREGV.P", "C/DATA/ZI0505.01")
        self.assertEqual(run.returncode, 0, run.stderr)
        out = run.stdout
        self.assertIn("C/DATA/ZI0500.DAT: raw run\n", out)
        self.assertRegex(out, r"monitor \(31-38\) +360000\n")
        self.assertRegex(out, r"detector +128 x 128 cells \(33024 bytes\)\n")
        self.assertIn("C/DATA/SREGV.P: regrouping file of rondelb (SREGV.P)\n", out)
        self.assertRegex(out, r"6 LAMBDA A wavelength +6 angstrom\n")
        self.assertIn("C/DATA/ZI0505.01: spectrum file (result of corrix)\n", out)
        self.assertRegex(out, r"item 7, distance +5\.00 m\n")
        self.assertRegex(out, r"complete +yes\n")
        run = sans("info", "C/DATA/ZI9000.01")
        self.assertRegex(run.stdout, r"item 7, distance +2\.50 \(constant of grafel\)\n")

    def test_dos_names_through_the_drives(self):
        env = dict(os.environ, SANS_DRIVES=DEMO)
        run = sans("info", "--json", "C:\\DATA\\SREGA.P", cwd="/", env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(json.loads(run.stdout)[0]["kind"], "srega")


def bad_cells_of_mask(path):
    """The set bits of a mask file, read here from its record-file blocks."""
    with open(path, "rb") as f:
        content = f.read()
    assert content[0] == 0x4B
    words, pos = bytearray(), 1
    while content[pos] != 0x82:
        length = content[pos]
        size = 128 if length == 0x81 else length
        words += content[pos + 1:pos + 1 + size]
        pos += size + 2
    low_bytes = words[0::2]
    return sum(bin(b).count("1") for b in low_bytes)


class Damaged(unittest.TestCase):
    """A damaged or unknown file is refused with what is wrong; the others are still described."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=DEMO)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def source(self, name):
        with open(data(name), "rb") as f:
            return f.read()

    def cases(self):
        spectrum = self.source("C/DATA/ZI0500.00")
        lines = spectrum.split(b"\r\n")
        return [
            ("empty", b"", "the file is empty"),
            ("cut_raw.DAT", self.source("C/DATA/ZI0500.DAT")[:20000], "a raw run of 20000 bytes"),
            ("cut_mask", self.source("C/DATA/BEAMSTOP")[:3000], "a mask: its record-file framing breaks in record 6"),
            ("three_records", b"\x4b" + ((b"\x81" + bytes(128) + b"\x81") * 3
                                          + b"\x80" + bytes(128) + b"\x80") * 3 + b"\x82",
             "a mask file of 3 records"),
            ("short.00", b"\r\n".join(lines[:40]) + b"\r\n", "ends before the 74 points"),
            ("word.00", spectrum.replace(b".1047E-02", b"abc      ", 1), '"abc" should be a number'),
            ("many.00", lines[0][:-3] + b"300\r\n" + b"\r\n".join(lines[1:]),
             "the suite's spectrum reader holds 0 to 256"),
            ("seven.asc", b'"A","B","C","D","E","F","G"\r\n', "a settings line of 7 items"),
            ("ring", self.source("E/DATA/LA0512")[:-40],
             "ring-detector run"),
            # A run kopia refuses is told in English, as every message of sans.
            ("no_monitor", self.source("E/DATA/LA0512").replace(b",1200000,", b",0,", 1),
             "a ring-detector run that kopia refuses: monitor (H3) of zero"),
            ("TRUTH.TXT", self.source("TRUTH.TXT"), "not a file of the suite"),
            ("junk.bin", bytes(range(256)) * 3 + b"\x00", "binary content"),
        ]

    def test_each_refusal_names_the_file_and_the_fault(self):
        for name, content, reason in self.cases():
            with self.subTest(file=name):
                path = self.write(name, content)
                run = sans("info", "C/DATA/ZI0500.00", path, "C/DATA/BEAMSTOP")
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn("sans: " + path + ": ", run.stderr)
                self.assertIn(reason, run.stderr)
                self.assertIn("C/DATA/ZI0500.00: spectrum file", run.stdout)
                self.assertIn("C/DATA/BEAMSTOP: mask", run.stdout)

    def test_json_keeps_one_object_per_file(self):
        paths = [self.write(name, content) for name, content, _ in self.cases()]
        run = sans("info", "--json", "C/DATA/ZI0500.00", *paths)
        self.assertEqual(run.returncode, 1)
        described = json.loads(run.stdout)
        self.assertEqual([d["file"] for d in described], ["C/DATA/ZI0500.00", *paths])
        self.assertEqual(described[0]["kind"], "spectrum")
        for d in described[1:]:
            self.assertNotIn("kind", d)
            self.assertTrue(d["error"].startswith(d["file"] + ": "))

    def test_missing_files_directories_and_devices(self):
        cases = [
            ("C/DATA/NOSUCH.00", "no such file"),
            ("C/DATA", "is a directory"),
            ("/dev/zero", "not a regular file"),
        ]
        for name, reason in cases:
            with self.subTest(file=name):
                run = sans("info", name)
                self.assertEqual(run.returncode, 1)
                self.assertIn("sans: " + name + ": " + reason, run.stderr)
        run = sans("export", "/dev/zero")
        self.assertEqual(run.returncode, 1)
        self.assertIn("not a regular file", run.stderr)


class ExportBase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=DEMO)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def export(self, source, fmt, *extra):
        out = os.path.join(self.dir, os.path.basename(source) + "." + fmt)
        run = sans("export", "--to", fmt, "-o", out, *extra, source)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(source + " -> " + out, run.stdout)
        return out


# The spectra exported, with their intensity unit in NXcanSAS and in canSAS XML, and whether
# the Q resolution can be given (a stored file holds no instrument values).
EXPORTED = [
    ("C/DATA/ZI0500.00", "arbitrary", "none", True),  # rondelb
    ("C/DATA/ZI0505.01", "1/cm", "1/cm", True),       # corrix
    ("C/DATA/ZI9000.02", "arbitrary", "none", False),  # grafel, x = Q
    ("A/DATA/LA0512.00", "arbitrary", "none", True),  # kopia
]


def text(value):
    return value.decode() if isinstance(value, bytes) else str(value)


def resolution_args(source, with_resolution):
    return ("--instrument", instrument_of(source)) if with_resolution else ()


class ExportNXcanSAS(ExportBase):
    def test_structure_units_and_values(self):
        for source, unit, _, with_resolution in EXPORTED:
            with self.subTest(file=source):
                header, points = read_spectrum(data(source))
                kept = measured(points)
                out = self.export(source, "nxcansas", *resolution_args(source, with_resolution))
                with h5py.File(out, "r") as f:
                    self.assertEqual(text(f.attrs["default"]), "sasentry01")
                    entry = f["sasentry01"]
                    self.assertEqual(text(entry.attrs["NX_class"]), "NXentry")
                    self.assertEqual(text(entry.attrs["canSAS_class"]), "SASentry")
                    self.assertEqual(text(entry.attrs["version"]), "1.1")
                    self.assertEqual(text(entry.attrs["default"]), "sasdata01")
                    self.assertEqual(text(entry["definition"][()]), "NXcanSAS")
                    self.assertEqual(text(entry["title"][()]), header[1].strip())
                    self.assertEqual(text(entry["run"][()]), header[0].strip())
                    sasdata = entry["sasdata01"]
                    self.assertEqual(text(sasdata.attrs["NX_class"]), "NXdata")
                    self.assertEqual(text(sasdata.attrs["canSAS_class"]), "SASdata")
                    self.assertEqual(text(sasdata.attrs["signal"]), "I")
                    self.assertEqual(text(sasdata.attrs["I_axes"]), "Q")
                    self.assertEqual(text(sasdata.attrs["axes"]), "Q")
                    self.assertNotIn("mask", sasdata)
                    self.assertEqual(text(sasdata["Q"].attrs["units"]), "1/angstrom")
                    self.assertEqual(text(sasdata["I"].attrs["units"]), unit)
                    self.assertEqual(text(sasdata["Idev"].attrs["units"]), unit)
                    self.assertEqual(text(sasdata["I"].attrs["uncertainties"]), "Idev")
                    for name, column in (("Q", 0), ("I", 1), ("Idev", 2)):
                        self.assertEqual(sasdata[name].dtype, np.dtype("<f4"))
                        np.testing.assert_array_equal(sasdata[name][()], kept[:, column])
                    if with_resolution:
                        self.assertEqual(text(sasdata["Q"].attrs["resolutions"]), "Qdev")
                        self.assertEqual(text(sasdata["Q"].attrs["resolutions_description"]),
                                         "Gaussian")
                        self.assertEqual(text(sasdata["Qdev"].attrs["units"]), "1/angstrom")
                        np.testing.assert_allclose(
                            sasdata["Qdev"][()], expected_qdev(instrument_of(source), header, kept[:, 0]),
                            rtol=1e-6)
                    else:
                        self.assertNotIn("Qdev", sasdata)
                        self.assertNotIn("resolutions", sasdata["Q"].attrs)
                    instrument = entry["sasinstrument"]
                    self.assertEqual(text(instrument.attrs["canSAS_class"]), "SASinstrument")
                    source_group = instrument["sassource"]
                    self.assertEqual(text(source_group.attrs["canSAS_class"]), "SASsource")
                    self.assertEqual(text(source_group["probe"][()]), "neutron")
                    detector = instrument["sasdetector"]
                    self.assertEqual(text(detector.attrs["canSAS_class"]), "SASdetector")
                    stored = source.endswith("ZI9000.02")
                    kopia = source.startswith("A/")
                    if stored:  # grafel's constant header values are not the instrument's
                        self.assertNotIn("SDD", detector)
                        self.assertNotIn("incident_wavelength", source_group)
                    else:
                        wavelength = source_group["incident_wavelength"]
                        self.assertEqual(wavelength[()], np.float32(header[7]))
                        self.assertEqual(text(wavelength.attrs["units"]), "angstrom")
                        self.assertEqual(detector["SDD"][()], np.float32(header[6]))
                        self.assertEqual(text(detector["SDD"].attrs["units"]), "m")
                    if stored or kopia:  # grafel's constants, kopia's placeholder centre
                        self.assertNotIn("beam_center_x", detector)
                    else:
                        self.assertEqual(detector["beam_center_x"][()], np.float32(header[8]))
                        self.assertEqual(detector["beam_center_y"][()], np.float32(header[9]))
                        self.assertEqual(text(detector["beam_center_x"].attrs["units"]), "cm")
                    sample = entry["sassample"]
                    self.assertEqual(text(sample.attrs["canSAS_class"]), "SASsample")
                    self.assertEqual(text(sample["name"][()]), header[1].strip())
                    process = entry["sasprocess01"]
                    self.assertEqual(text(process.attrs["canSAS_class"]), "SASprocess")
                    self.assertTrue(text(process["name"][()]).startswith("SANS reduction suite"))
                    note = process["sasprocessnote01"]
                    if stored:
                        self.assertNotIn("monitor", note)
                    else:
                        for name, item, units in (("monitor", 2, "counts"), ("counting_time", 3, "s"),
                                                  ("prefactor", 4, "1")):
                            self.assertEqual(note[name][()], np.float32(header[item]))
                            self.assertEqual(text(note[name].attrs["units"]), units)
                    left_out = len(points) - len(kept)
                    description = text(process["description"][()])
                    if left_out:
                        self.assertIn("%d points carry no measurement" % left_out, description)

    def test_collimation_and_source_from_the_instrument(self):
        with open(data("C/DATA/instrument.toml"), "rb") as f:
            inst = tomllib.load(f)
        out = self.export("C/DATA/ZI0505.01", "nxcansas", "--instrument", data("C/DATA/instrument.toml"))
        with h5py.File(out, "r") as f:
            instrument = f["sasentry01/sasinstrument"]
            collimation = instrument["sascollimation01"]
            self.assertEqual(text(collimation.attrs["canSAS_class"]), "SAScollimation")
            self.assertEqual(collimation["length"][()], inst["collimation_length"])
            self.assertEqual(text(collimation["length"].attrs["units"]), "m")
            for name in ("source_aperture", "sample_aperture"):
                aperture = collimation[name]
                self.assertEqual(text(aperture.attrs["canSAS_class"]), "SASaperture")
                self.assertEqual(aperture["x_gap"][()], inst[name])
                self.assertEqual(text(aperture["x_gap"].attrs["units"]), "mm")
            spread = instrument["sassource/incident_wavelength_spread"]
            self.assertAlmostEqual(spread[()], inst["wavelength_spread"] * 6.0)
            self.assertEqual(text(spread.attrs["units"]), "angstrom")

    def test_the_dates_are_iso_from_both_header_forms(self):
        for source in ("C/DATA/ZI0505.01", "C/DATA/ZI0500.00"):
            with self.subTest(file=source):
                header, _ = read_spectrum(data(source))
                with h5py.File(self.export(source, "nxcansas"), "r") as f:
                    date = text(f["sasentry01/sasprocess01/date"][()])
                d = header[5]
                month, day = (d[0:2], d[3:5]) if d[2] == "-" else (d[3:5], d[0:2])
                self.assertEqual(date, "%s-%s-%sT%s" % (d[6:10], month, day, d[10:18]))

    def test_keep_masked_marks_the_points_without_a_measurement(self):
        _, points = read_spectrum(data("C/DATA/ZI0505.01"))
        out = os.path.join(self.dir, "kept.h5")
        run = sans("export", "-o", out, "--keep-masked", "--instrument",
                   data("C/DATA/instrument.toml"), "C/DATA/ZI0505.01")
        self.assertEqual(run.returncode, 0, run.stderr)
        with h5py.File(out, "r") as f:
            sasdata = f["sasentry01/sasdata01"]
            self.assertEqual(text(sasdata.attrs["mask"]), "mask")
            np.testing.assert_array_equal(sasdata["I"][()], points[:, 1])
            np.testing.assert_array_equal(sasdata["mask"][()].astype(bool), points[:, 2] == 0)
            self.assertTrue((sasdata["Qdev"][()] > 0).all())
        # SasView's loader reads every point; the first one carries a resolution, so that its
        # fits still smear the curve.
        loaded = sasview_load(out)
        self.assertEqual(len(loaded.x), len(points))
        self.assertGreater(loaded.dx[0], 0)

    def test_phi_spectrum_is_an_nxdata_over_phi(self):
        _, points = read_spectrum(data("C/DATA/ZI0504.01"))
        with h5py.File(self.export("C/DATA/ZI0504.01", "nxcansas", "--phi"), "r") as f:
            entry = f[text(f.attrs["default"])]
            self.assertNotIn("canSAS_class", entry.attrs)
            self.assertNotIn("definition", entry)
            group = entry[text(entry.attrs["default"])]
            self.assertEqual(text(group.attrs["NX_class"]), "NXdata")
            self.assertNotIn("canSAS_class", group.attrs)
            self.assertEqual(text(group.attrs["signal"]), "I")
            self.assertEqual(text(group.attrs["axes"]), "phi")
            self.assertEqual(text(group["phi"].attrs["units"]), "degree")
            kept = measured(points)
            np.testing.assert_array_equal(group["phi"][()], kept[:, 0])
            np.testing.assert_array_equal(group["I"][()], kept[:, 1])
            np.testing.assert_array_equal(group["Idev"][()], kept[:, 2])


def nxtraverse_attributes(path):
    """Every dataset attribute as libNeXus reads it: {(path, name): value}."""
    run = subprocess.run(["nxtraverse", "-f", path, "-n", "1"], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    found = {}
    for line in run.stdout.splitlines():
        if "#" in line and "=" in line.split("#", 1)[1]:
            where, rest = line.split("#", 1)
            name, value = rest.split("=", 1)
            found[(where, name)] = value
    return found


def nxbrowse_group_attributes(path, group):
    """The attributes of one group as libNeXus's nxbrowse lists them: {name: value}."""
    commands = "".join("cd %s\n" % part for part in group.strip("/").split("/")[:-1])
    commands += "ls\nexit\n"
    run = subprocess.run(["nxbrowse", path], input=commands, capture_output=True, text=True,
                         timeout=60)
    name = group.strip("/").split("/")[-1]
    marker = name + " attribute: "
    found = {}
    for line in run.stdout.splitlines():
        if marker in line:
            key, value = line.split(marker, 1)[1].split(" = ", 1)
            found[key] = value.rstrip()
    return found


class Readers(ExportBase):
    """The exports as the tools of the field read them: SasView's loader and libNeXus."""

    def test_sasview_reads_every_export_whole(self):
        for source, unit, _, with_resolution in EXPORTED:
            header, points = read_spectrum(data(source))
            kept = measured(points)
            for fmt in ("nxcansas", "xml"):
                with self.subTest(file=source, format=fmt):
                    out = self.export(source, fmt, *resolution_args(source, with_resolution))
                    d = sasview_load(out)
                    self.assertEqual(len(d.x), len(kept))
                    np.testing.assert_allclose(d.x, kept[:, 0], rtol=1e-6)
                    np.testing.assert_allclose(d.y, kept[:, 1], rtol=1e-6)
                    self.assertTrue((np.asarray(d.dy) > 0).all())  # no zero-error point
                    if with_resolution:
                        np.testing.assert_allclose(
                            d.dx, expected_qdev(instrument_of(source), header, kept[:, 0]), rtol=1e-6)
                        self.assertTrue((np.asarray(d.dx) > 0).all())
                    # A relative intensity never reads as absolute.
                    absolute = d._yunit in ("cm^{-1}", "1/cm")
                    self.assertEqual(absolute, unit == "1/cm", d._yunit)

    def test_libnexus_reads_every_attribute_whole(self):
        out = self.export("C/DATA/ZI0505.01", "nxcansas", "--keep-masked",
                          "--instrument", data("C/DATA/instrument.toml"))
        expected_data, expected_groups = {}, {}
        with h5py.File(out, "r") as f:
            def visit(name, obj):
                for key, value in obj.attrs.items():
                    if isinstance(obj, h5py.Dataset) and isinstance(value, (str, bytes)):
                        expected_data[("/" + name, key)] = text(value)
                    elif isinstance(obj, h5py.Group) and isinstance(value, (str, bytes)):
                        expected_groups.setdefault("/" + name, {})[key] = text(value)
            f.visititems(visit)
        found = nxtraverse_attributes(out)
        self.assertTrue(expected_data)
        for key, value in expected_data.items():
            self.assertEqual(found.get(key), value, key)
        for group in ("/sasentry01", "/sasentry01/sasdata01"):
            listed = nxbrowse_group_attributes(out, group)
            for key, value in expected_groups[group].items():
                if key == "NX_class":  # shown as the group's class, not as an attribute
                    continue
                self.assertEqual(listed.get(key), value, (group, key))


class Fit(unittest.TestCase):
    def test_sphere_fit_of_the_demo_export_finds_the_radius(self):
        # The demo's NXcanSAS export of the corrix result, fitted with sasmodels' sphere smeared
        # by the file's own resolution (a pinhole Gaussian of Qdev at every point).
        from scipy.optimize import least_squares
        from sasmodels.core import load_model
        from sasmodels.data import Data1D
        from sasmodels.direct_model import DirectModel
        with open(data("TRUTH.TXT")) as f:
            truth = float(next(line for line in f if line.startswith("sphere radius")).split()[-1])
        for path in (data("C/DATA/ZI0505.01.h5"), data("C/DATA/ZI0505.01.xml")):
            with self.subTest(file=os.path.basename(path)):
                d = sasview_load(path)
                self.assertTrue((np.asarray(d.dx) > 0).all())
                fit_data = Data1D(x=np.asarray(d.x), y=np.asarray(d.y), dx=np.asarray(d.dx),
                                  dy=np.asarray(d.dy))
                calc = DirectModel(fit_data, load_model("sphere", dtype="double"))
                fixed = dict(sld=2.0, sld_solvent=1.0)
                scale0 = fit_data.y[0] / calc(scale=1.0, radius=truth * 0.9, background=0, **fixed)[0]

                def residuals(p):
                    return (calc(scale=p[0], radius=p[1], background=p[2], **fixed)
                            - fit_data.y) / fit_data.dy

                fit = least_squares(residuals, [scale0, truth * 0.9, 0.0],
                                    x_scale=[scale0, 1.0, 0.01])
                radius = fit.x[1]
                self.assertLess(abs(radius - truth) / truth, 0.01, fit.x)
                chi2 = (fit.fun ** 2).sum() / (len(fit_data.y) - 3)
                self.assertLess(chi2, 2.0)


ENTRY_ORDER = ["Title", "Run", "SASdata", "SASsample", "SASinstrument", "SASprocess", "SASnote"]


class ExportXml(ExportBase):
    def test_validates_and_holds_the_values(self):
        for source, _, unit, with_resolution in EXPORTED:
            with self.subTest(file=source):
                out = self.export(source, "xml", *resolution_args(source, with_resolution))
                for schema in (SCHEMA, STANDARD_SCHEMA):
                    lint = subprocess.run(["xmllint", "--noout", "--schema", schema, out],
                                          capture_output=True, text=True)
                    self.assertEqual(lint.returncode, 0, lint.stderr)
                header, points = read_spectrum(data(source))
                kept = measured(points)
                root = ET.parse(out).getroot()
                self.assertEqual(root.tag, NS + "SASroot")
                self.assertEqual(root.attrib["version"], "1.1")
                entries = root.findall(NS + "SASentry")
                self.assertEqual(len(entries), 1)
                entry = entries[0]
                self.assertEqual([c.tag[len(NS):] for c in entry], ENTRY_ORDER)
                self.assertEqual(entry.find(NS + "Title").text or "", header[1].strip())
                self.assertEqual(entry.find(NS + "Run").text or "", header[0].strip())
                rows = entry.findall(NS + "SASdata/" + NS + "Idata")
                self.assertEqual(len(rows), len(kept))
                columns = ["Q", "I", "Idev"] + (["Qdev"] if with_resolution else [])
                qdev = expected_qdev(instrument_of(source), header, kept[:, 0])
                for row, expected, dq in zip(rows, kept, qdev):
                    self.assertEqual([c.tag[len(NS):] for c in row], columns)
                    self.assertEqual([c.attrib["unit"] for c in row],
                                     ["1/A", unit, unit] + (["1/A"] if with_resolution else []))
                    got = np.array([np.float32(c.text) for c in row[:3]], dtype=np.float32)
                    np.testing.assert_array_equal(got, expected)
                    if with_resolution:
                        self.assertAlmostEqual(float(row[3].text) / dq, 1.0, delta=1e-6)
                instrument = entry.find(NS + "SASinstrument")
                self.assertEqual([c.tag[len(NS):] for c in instrument],
                                 ["name", "SASsource", "SAScollimation", "SASdetector"])
                radiation = instrument.find(NS + "SASsource/" + NS + "radiation")
                self.assertEqual(radiation.text, "neutron")
                sdd = instrument.find(NS + "SASdetector/" + NS + "SDD")
                if source.endswith("ZI9000.02"):
                    self.assertIsNone(sdd)
                else:
                    self.assertEqual((np.float32(sdd.text), sdd.attrib["unit"]),
                                     (np.float32(header[6]), "m"))
                    wavelength = instrument.find(NS + "SASsource/" + NS + "wavelength")
                    self.assertEqual((np.float32(wavelength.text), wavelength.attrib["unit"]),
                                     (np.float32(header[7]), "A"))
                    # The beam centre in the header's own unit, cm (X0, Y0); a ring
                    # detector's placeholder centre is left out.
                    centre = instrument.find(NS + "SASdetector/" + NS + "beam_center")
                    if source.startswith("A/"):
                        self.assertIsNone(centre)
                    else:
                        self.assertEqual([c.tag[len(NS):] for c in centre], ["x", "y"])
                        for axis, item in (("x", 8), ("y", 9)):
                            value = centre.find(NS + axis)
                            self.assertEqual((np.float32(value.text), value.attrib["unit"]),
                                             (np.float32(header[item]), "cm"), axis)
                if with_resolution:
                    length = instrument.find(NS + "SAScollimation/" + NS + "length")
                    self.assertEqual(length.attrib["unit"], "m")
                self.assertEqual(entry.find(NS + "SASsample/" + NS + "ID").text or "",
                                 header[1].strip())
                terms = {t.attrib["name"]: t for t in entry.iter(NS + "term")}
                if not source.endswith("ZI9000.02"):
                    self.assertEqual((float(terms["monitor"].text), terms["monitor"].attrib["unit"]),
                                     (float(header[2]), "counts"))
                    self.assertEqual(terms["counting_time"].attrib["unit"], "s")


def read_csv(path):
    """The column names and the rows of a CSV file after its "#" lines, as float32."""
    with open(path, newline="") as f:
        rows = list(csv.reader(line for line in f if not line.startswith("#")))
    return rows[0], np.array(rows[1:], dtype=np.float64).astype(np.float32)


class ExportCsv(ExportBase):
    def test_commented_header_and_rows(self):
        header, points = read_spectrum(data("C/DATA/ZI0505.01"))
        kept = measured(points)
        out = self.export("C/DATA/ZI0505.01", "csv", "--instrument", data("C/DATA/instrument.toml"))
        with open(out) as f:
            lines = f.read().splitlines()
        comments = [line for line in lines if line.startswith("# ")]
        self.assertIn("# distance: 5.00 m", comments)
        self.assertIn("# wavelength: 6.00 A", comments)
        self.assertIn("# X0: 32.15 cm", comments)
        self.assertIn("# title: " + header[1].strip(), comments)
        self.assertIn("# columns: q (1/A), i (1/cm), di (1/cm), dq (1/A, one standard deviation)",
                      comments)
        note = next(line for line in comments if line.startswith("# note: "))
        self.assertIn("%d points carry no measurement" % (len(points) - len(kept)), note)
        self.assertEqual(lines[len(comments)], "q,i,di,dq")
        names, table = read_csv(out)
        self.assertEqual(names, ["q", "i", "di", "dq"])
        np.testing.assert_array_equal(table[:, :3], kept)
        np.testing.assert_allclose(table[:, 3], expected_qdev(data("C/DATA/instrument.toml"), header,
                                                              kept[:, 0]), rtol=1e-6)

    def test_relative_intensity_and_standard_output(self):
        _, points = read_spectrum(data("C/DATA/ZI0500.00"))
        run = sans("export", "--to", "csv", "-o", "-", "C/DATA/ZI0500.00")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("# columns: q (1/A), i (relative), di (relative)\n", run.stdout)
        self.assertIn("sans: export: no Q resolution written", run.stderr)
        lines = run.stdout.splitlines()
        rows = lines[lines.index("q,i,di") + 1:]
        np.testing.assert_array_equal(
            np.array([r.split(",") for r in rows], dtype=np.float64).astype(np.float32),
            measured(points))

    def test_phi_columns(self):
        _, points = read_spectrum(data("C/DATA/ZI0504.01"))
        out = self.export("C/DATA/ZI0504.01", "csv", "--phi")
        names, table = read_csv(out)
        self.assertEqual(names, ["phi_deg", "i", "di"])
        np.testing.assert_array_equal(table, measured(points))
        with open(out) as f:
            self.assertIn("# mean radius of the annulus: 10.0000 cm\n", f.read())


class Refusals(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=DEMO)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy(self, name):
        path = os.path.join(self.dir, os.path.basename(name))
        shutil.copyfile(data(name), path)
        return path

    def test_files_that_are_not_exported(self):
        cases = [
            ("TRUTH.TXT", "not a file of the suite"),
            ("C/DATA/SREGV.P", "a sregv file, not a spectrum"),
            ("C/DATA/ZI0505.E01", "a column file of corrix has no header"),
            ("C/DATA/ZI0504.01", "its x is not Q: x reaches 344.7"),
            ("C/DATA/ZI9000.01", "its x is not Q: point 1 has x = -100"),
        ]
        for name, reason in cases:
            with self.subTest(file=name):
                path = self.copy(name)
                run = sans("export", path)
                self.assertEqual(run.returncode, 1)
                self.assertIn("sans: " + path + ": " + reason, run.stderr)
                self.assertFalse([f for f in os.listdir(self.dir) if "." in f and
                                  f.rsplit(".", 1)[1] in ("h5", "xml", "csv")])

    def test_what_is_not_an_angle_is_never_exported_as_phi(self):
        for name in ("C/DATA/ZI0505.01", "C/DATA/ZI0500.00"):
            with self.subTest(file=name):
                path = self.copy(name)
                run = sans("export", "--phi", "--to", "csv", path)
                self.assertEqual(run.returncode, 1)
                self.assertIn("sans: " + path + ": its x is Q, not an angle", run.stderr)
                self.assertFalse(os.path.exists(path + ".csv"))

    def test_instrument_files_that_are_refused(self):
        path = self.copy("C/DATA/ZI0505.01")
        cases = [
            ("source_aperture = 30\n", "no key 'wavelength_spread'"),
            ("wavelength_spread = 0.1\nsource_aperture = 30\nsample_aperture = 10\n"
             "collimation_length = 5\ncolimation_lenght = 5\n", ":5: unknown key 'colimation_lenght'"),
            ("wavelength_spread = 0.1\nsource_aperture = \"30 mm\"\n", ":2: source_aperture must be a number"),
            ("wavelength_spread = [0.1\n", ":1: not TOML"),
        ]
        toml_path = os.path.join(self.dir, "bad.toml")
        for content, reason in cases:
            with self.subTest(reason=reason):
                with open(toml_path, "w") as f:
                    f.write(content)
                run = sans("export", "--instrument", toml_path, path)
                self.assertEqual(run.returncode, 1)
                self.assertIn("sans: " + toml_path, run.stderr)
                self.assertIn(reason, run.stderr)
                self.assertFalse(os.path.exists(path + ".h5"))
        # A stored file holds no instrument values to compute a resolution from.
        stored = self.copy("C/DATA/ZI9000.02")
        run = sans("export", "--instrument", data("C/DATA/instrument.toml"), stored)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no Q resolution can be computed", run.stderr)

    def test_output_beside_the_input_and_never_replaced_without_force(self):
        path = self.copy("C/DATA/ZI0505.01")
        out = path + ".h5"
        run = sans("export", path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(h5py.is_hdf5(out))
        with open(out, "wb") as f:
            f.write(b"kept")
        run = sans("export", path)
        self.assertEqual(run.returncode, 1)
        self.assertIn("sans: " + out + ": already exists (use --force to replace it)", run.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"kept")
        run = sans("export", "--force", path)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(h5py.is_hdf5(out))

    def test_the_input_is_never_its_own_output(self):
        path = self.copy("C/DATA/ZI0505.01")
        with open(path, "rb") as f:
            before = f.read()
        run = sans("export", "--to", "nxcansas", "--force", "-o", path, path)
        self.assertEqual(run.returncode, 1)
        self.assertIn("is the input itself", run.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_one_refused_file_leaves_the_others_exported(self):
        good = self.copy("C/DATA/ZI0500.00")
        bad = self.copy("C/DATA/ZI0504.01")
        run = sans("export", "--to", "csv", bad, good)
        self.assertEqual(run.returncode, 1)
        self.assertTrue(os.path.exists(good + ".csv"))
        self.assertFalse(os.path.exists(bad + ".csv"))

    def test_dos_name_input(self):
        out = os.path.join(self.dir, "result.xml")
        env = dict(os.environ, SANS_DRIVES=DEMO)
        run = sans("export", "--to", "xml", "-o", out, "C:\\DATA\\ZI0505.01", cwd="/", env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(ET.parse(out).getroot().tag, NS + "SASroot")


class Usage(unittest.TestCase):
    def test_usage_errors_exit_2(self):
        cases = [
            ("export", "--to", "pdf", "C/DATA/ZI0505.01"),
            ("export", "-o", "x.h5", "C/DATA/ZI0505.01", "C/DATA/ZI0500.00"),
            ("export", "--phi", "--to", "xml", "C/DATA/ZI0504.01"),
            ("export", "--to", "xml", "-o", "x.h5", "C/DATA/ZI0505.01"),  # a contradiction
            ("export", "-o", "x.dat", "C/DATA/ZI0505.01"),  # no format named
            ("export", "-o", "-", "C/DATA/ZI0505.01"),  # HDF5 to standard output
            ("export",),
            ("info",),
            ("info", "--bogus", "C/DATA/ZI0505.01"),
            ("help", "nosuch"),
            ("nosuch",),
            (),
        ]
        for args in cases:
            with self.subTest(args=args):
                run = sans(*args)
                self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                self.assertTrue(run.stderr.startswith("sans: "), run.stderr)
                self.assertFalse(os.path.exists(data("x.h5")))

    def test_the_format_from_the_output_name(self):
        work = tempfile.mkdtemp(dir=DEMO)
        try:
            for ext, check in ((".xml", lambda p: ET.parse(p).getroot().tag == NS + "SASroot"),
                               (".csv", lambda p: open(p).readline().startswith("# sans export")),
                               (".h5", h5py.is_hdf5)):
                with self.subTest(ext=ext):
                    out = os.path.join(work, "result" + ext)
                    run = sans("export", "-o", out, "C/DATA/ZI0505.01")
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertTrue(check(out))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        run = sans("export", "--to", "xml", "-o", "-", "C/DATA/ZI0505.01")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(ET.fromstring(run.stdout.encode()).tag, NS + "SASroot")

    def test_help_and_version(self):
        for args in (("info", "--help"), ("export", "--help"), ("help",), ("help", "export"),
                     ("help", "plot")):
            run = sans(*args)
            self.assertEqual(run.returncode, 0)
            self.assertIn("Usage", run.stdout)
        self.assertEqual(sans("help", "export").stdout, sans("export", "--help").stdout)
        run = sans("export", "--help")
        for option in ("--to", "--phi", "-o", "--force", "--instrument", "--keep-masked"):
            self.assertIn(option, run.stdout)
        run = sans("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, r"^sans \d")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]])
