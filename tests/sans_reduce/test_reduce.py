#!/usr/bin/env python3
"""sans reduce through the built command, on the demo's experiment.

The fixture is scripts/demo with the programs of this build: the six programs reduce the
synthetic session through their dialogues (corrix's result C/DATA/ZI0505.01), then the demo
writes the same parameters as a plan (spheres.toml) and reduces it with sans reduce. The outputs
are read back with readers that owe nothing to the suite: h5py, SasView's loader
(python3-sasdata), tomllib, hashlib, and Chromium for the report.

Usage: SANS_BIN=build/bin SANS_SOURCE=. [SANS_DEMO=DIR] test_reduce.py [TestClass ...]
SANS_DEMO names a demo already made by scripts/demo with these programs (ctest's fixture); the
tests work on a copy of it. Without it, each run makes its own.
"""
import hashlib
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib
import unittest

import h5py
import numpy as np

BIN = os.environ.get("SANS_BIN", "build/bin")
SOURCE = os.environ.get("SANS_SOURCE", ".")
DEMO = None


def sans(*args, cwd=None, **kw):
    env = dict(os.environ, SANS_DRIVES=DEMO)
    return subprocess.run([os.path.join(BIN, "sans"), *args], cwd=cwd or DEMO, env=env,
                          capture_output=True, text=True, timeout=120, **kw)


def path(*names):
    return os.path.join(DEMO, *names)


def read_result(name):
    """The points of a spectrum or result file as float64 rows (q, i, err) and its lines."""
    with open(name, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    count = int(lines[0].split(",")[12])
    rows = [[float(v) for v in line.replace(",", " ").split()] for line in lines[1:1 + count]]
    return np.array(rows).reshape(-1, 3), lines[1:1 + count]


def read_1d(name):
    with h5py.File(name, "r") as f:
        d = f["sasentry01/sasdata01"]
        return {k: d[k][()] for k in d.keys()}


def write_plan(name, directory, extra=""):
    """The demo's plan with another output directory (and extra lines appended)."""
    with open(path("spheres.toml")) as f:
        text = f.read()
    text = text.replace('directory = "reduced"', 'directory = "%s"' % directory)
    with open(path(name), "w") as f:
        f.write(text + extra)
    return name


def setUpModule():
    global DEMO
    work = tempfile.mkdtemp(prefix="sans-reduce-")
    DEMO = os.path.join(work, "demo")
    made = os.environ.get("SANS_DEMO")
    if made:
        # The demo ctest made once (the fixture of demo.end_to_end): a copy, since the tests add
        # files to it, whose own plan is reduced again so that its outputs name the copy.
        shutil.copytree(made, DEMO, symlinks=True)
        ran = sans("reduce", "--quiet", "--force", "spheres.toml")
        if ran.returncode != 0:
            raise RuntimeError("sans reduce failed on the demo's plan:\n" + ran.stderr)
        return
    run = subprocess.run([os.path.join(SOURCE, "scripts", "demo"), "--bin", BIN, DEMO],
                         capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        raise RuntimeError("the demo failed:\n" + run.stdout + run.stderr)


def tearDownModule():
    shutil.rmtree(os.path.dirname(DEMO), ignore_errors=True)


class Dialogues(unittest.TestCase):
    """The plan's I(Q) against rondelb followed by corrix with the same parameters."""

    def test_direct_agrees_within_the_rounding_of_the_spectra(self):
        dialogue, _ = read_result(path("C/DATA/ZI0505.01"))
        measured = dialogue[dialogue[:, 2] > 0]
        ours = read_1d(path("reduced/spheres.h5"))
        self.assertEqual(len(ours["Q"]), len(measured))
        self.assertEqual(ours["I"].dtype, np.float32)
        # Q: the mean Q of the rings, written with four digits by both programs.
        np.testing.assert_allclose(ours["Q"], measured[:, 0], rtol=5e-4)
        bound = 0.05 * ours["Idev"] + 0.001 * np.abs(ours["I"])
        self.assertTrue(np.all(np.abs(ours["I"] - measured[:, 1]) <= bound),
                        np.max(np.abs(ours["I"] - measured[:, 1]) / bound))
        # Not equal: the dialogues' rounding of the spectra is really left out.
        self.assertFalse(np.array_equal(np.round(ours["I"], 4), np.round(measured[:, 1], 4)))

    def test_through_files_gives_the_dialogues_result_to_float32(self):
        ran = sans("reduce", "--quiet", "--through-files", "--force",
                   write_plan("through.toml", "through"))
        self.assertEqual(ran.returncode, 0, ran.stderr)
        dialogue, dialogue_lines = read_result(path("C/DATA/ZI0505.01"))
        _, our_lines = read_result(path("through/spheres.txt"))
        self.assertEqual(our_lines, dialogue_lines)
        # The float32 values of NXcanSAS, written with corrix's four digits, are its lines.
        ours = read_1d(path("through/spheres.h5"))
        measured = dialogue[dialogue[:, 2] > 0]
        for column, key in ((0, "Q"), (1, "I"), (2, "Idev")):
            ulp4 = 10.0 ** (np.floor(np.log10(np.abs(measured[:, column]))) - 3)
            self.assertTrue(np.all(np.abs(ours[key] - measured[:, column]) <= 0.5 * ulp4 * 1.0001),
                            key)
        # The same numbers as the report of the demo's direct reduction, apart from rounding.
        direct = read_1d(path("reduced/spheres.h5"))
        np.testing.assert_allclose(ours["I"], direct["I"], rtol=5e-3)


    def test_a_tilted_detector_through_files_gives_the_dialogues_result(self):
        # The dialogues again with ANG0 = 2.5 degrees: rondelb writes its spectra under the
        # next free extensions, corrix reads those and stores its result under its next one.
        env = dict(os.environ, SANS_DRIVES=DEMO, SANS_PRINTER=path("PRN.TXT"),
                   SANS_PICTURES=path("pictures"), SANS_GRAPHICS="png")

        def run(program, answers):
            before = set(os.listdir(path("C/DATA")))
            ran = subprocess.run([os.path.join(BIN, program)], input=answers, cwd=DEMO, env=env,
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(ran.returncode, 0, program + ": " + ran.stdout[-2000:])
            return sorted(set(os.listdir(path("C/DATA"))) - before)

        rondelb = open(path("logs/rondelb.in")).read().replace("\n1,0\n", "\n1,2.5\n", 1)
        spectra = {name[2:6]: int(name[7:]) for name in run("rondelb", rondelb)}
        self.assertEqual(sorted(spectra), ["0500", "0501", "0502", "0503", "0504", "0505"])
        corrix = re.sub(r"(?m)^(50[0-5])$", lambda m: "%s.%d" % (m[1], spectra["0" + m[1]]),
                        open(path("logs/corrix.in")).read())
        result = [n for n in run("corrix", corrix) if re.fullmatch(r"ZI0505\.\d\d", n)]
        self.assertEqual(len(result), 1)
        plan = write_plan("tilted.toml", "tilted")
        text = open(path(plan)).read().replace("ring_width = 0.5", "tilt = 2.5\nring_width = 0.5")
        open(path(plan), "w").write(text)
        ran = sans("reduce", "--quiet", "--through-files", plan)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        dialogue, dialogue_lines = read_result(path("C/DATA", result[0]))
        _, our_lines = read_result(path("tilted/spheres.txt"))
        self.assertEqual(our_lines, dialogue_lines)
        untilted, _ = read_result(path("C/DATA/ZI0505.01"))
        self.assertFalse(np.array_equal(dialogue[:, 0], untilted[:len(dialogue), 0]))


class Outputs(unittest.TestCase):
    def test_the_2d_file_is_read_by_sasview_as_2d_data(self):
        from sasdata.dataloader.loader import Loader
        data = Loader().load(path("reduced/spheres-2d.h5"))
        self.assertEqual(len(data), 1)
        d = data[0]
        self.assertEqual(type(d).__name__, "Data2D")
        self.assertEqual(d.data.size, 128 * 128)
        for name in ("qx_data", "qy_data", "err_data", "dqx_data", "dqy_data", "mask"):
            self.assertEqual(np.asarray(getattr(d, name)).size, 128 * 128, name)
        self.assertTrue(np.all(np.asarray(d.dqx_data) > 0))
        keep = np.asarray(d.mask, dtype=bool)  # the loader's mask: True for a cell in use
        self.assertTrue(0.5 * keep.size < keep.sum() < keep.size)
        # The cells of each ring average to the 1D I(Q) (the water is nearly flat, so dividing
        # cell by cell or ring by ring differs by little).
        one = read_1d(path("reduced/spheres.h5"))
        q = np.hypot(d.qx_data, d.qy_data)
        step = np.median(np.diff(one["Q"]))
        checked = 0
        for qi, ii in zip(one["Q"][5:40], one["I"][5:40]):
            ring = keep & (np.abs(q - qi) < step / 2)
            if ring.sum() > 50:
                self.assertAlmostEqual(np.mean(d.data[ring]) / ii, 1.0, delta=0.03)
                checked += 1
        self.assertGreater(checked, 20)
        # The beam stop is masked: the cells nearest to the centre are not used.
        self.assertFalse(keep[np.argmin(q)])

    def test_1d_file_has_qdev_and_no_point_without_a_measurement(self):
        from sasdata.dataloader.loader import Loader
        d = Loader().load(path("reduced/spheres.h5"))[0]
        self.assertEqual(type(d).__name__, "Data1D")
        ours = read_1d(path("reduced/spheres.h5"))
        np.testing.assert_array_equal(np.asarray(d.x, dtype=np.float32), ours["Q"])
        self.assertTrue(np.all(ours["Qdev"] > 0) and np.all(ours["Idev"] > 0))
        np.testing.assert_array_equal(np.asarray(d.dx, dtype=np.float32), ours["Qdev"])
        # The CSV holds the same points, as the shortest texts of the same floats.
        rows = [line.split(",") for line in open(path("reduced/spheres.csv"))
                if line[0].isdigit()]
        np.testing.assert_array_equal(np.array(rows, dtype=np.float32)[:, 1], ours["I"])

    def test_an_existing_output_is_replaced_only_with_force(self):
        before = open(path("reduced/spheres.h5"), "rb").read()
        ran = sans("reduce", "spheres.toml")
        self.assertEqual(ran.returncode, 1)
        self.assertIn("already exists (use --force to replace it)", ran.stderr)
        self.assertEqual(open(path("reduced/spheres.h5"), "rb").read(), before)
        values = read_1d(path("reduced/spheres.h5"))["I"]
        ran = sans("reduce", "--quiet", "--force", "spheres.toml")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        np.testing.assert_array_equal(read_1d(path("reduced/spheres.h5"))["I"], values)


class Provenance(unittest.TestCase):
    def test_the_plan_as_used_and_the_checksums_are_recorded(self):
        with h5py.File(path("reduced/spheres.h5"), "r") as f:
            entry = f["sasentry01"]
            process = next(entry[k] for k in entry if k.startswith("sasprocess")
                           and entry[k]["name"][()] == b"sans reduce")
            recorded = process["sasprocessnote01/plan"][()].decode()
            inputs = process["sasprocessnote01/inputs_sha256"][()].decode()
            self.assertTrue(process["version"][()].decode())
            self.assertRegex(process["date"][()].decode(), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$")
        self.assertEqual(recorded, open(path("reduced/spheres.plan.toml")).read())
        plan = tomllib.loads(recorded)
        self.assertEqual(plan["normalisation"]["factor"], 1.0)  # a default, filled in
        self.assertEqual(plan["sample"][0]["runs"],
                         [path("C/DATA/ZI0504.DAT"), path("C/DATA/ZI0505.DAT")])
        listed = dict(line.split("  ", 1)[::-1] for line in inputs.splitlines())
        names = ["ZI0500.DAT", "ZI0501.DAT", "ZI0502.DAT", "ZI0503.DAT", "ZI0504.DAT",
                 "ZI0505.DAT", "BEAMSTOP"]
        self.assertEqual(sorted(listed), sorted(path("C/DATA", n) for n in names))
        for name, digest in listed.items():
            self.assertEqual(digest, hashlib.sha256(open(name, "rb").read()).hexdigest(), name)
        for line in inputs.splitlines():
            self.assertIn("# " + line, recorded)

    def test_reducing_the_recorded_plan_again_gives_the_same_values(self):
        recorded = open(path("reduced/spheres.plan.toml")).read()
        os.makedirs(path("elsewhere"), exist_ok=True)
        again = recorded.replace('directory = "%s"' % path("reduced"),
                                 'directory = "%s"' % path("rerun"))
        self.assertNotEqual(again, recorded)
        with open(path("elsewhere/used.toml"), "w") as f:
            f.write(again)
        ran = sans("reduce", "--quiet", "used.toml", cwd=path("elsewhere"))
        self.assertEqual(ran.returncode, 0, ran.stderr)
        for name in ("spheres.h5", "spheres-wedge1.h5"):
            a, b = read_1d(path("reduced", name)), read_1d(path("rerun", name))
            for key in ("Q", "I", "Idev", "Qdev"):
                np.testing.assert_array_equal(a[key], b[key], name + " " + key)
        with h5py.File(path("reduced/spheres-2d.h5")) as f, h5py.File(path("rerun/spheres-2d.h5")) as g:
            np.testing.assert_array_equal(f["sasentry01/sasdata01/I"][()],
                                          g["sasentry01/sasdata01/I"][()])


class Centre(unittest.TestCase):
    """A centre found by the plan is the one sans centre finds, and is recorded as numbers."""

    def reduce_with_centre(self, centre, directory):
        text = open(path("spheres.toml")).read()
        start = text.index("centre = ")
        text = text[:start] + "centre = " + centre + text[text.index("\n", start):]
        text = text.replace('directory = "reduced"', 'directory = "%s"' % directory)
        text = text.replace("[output]", "[output]\ntwo_d = false\nreport = false")
        with open(path(directory + ".toml"), "w") as f:
            f.write(text)
        ran = sans("reduce", "--quiet", directory + ".toml")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        return tomllib.load(open(path(directory, "spheres.plan.toml"), "rb"))["regrouping"]["centre"]

    def test_direct_beam_and_symmetry(self):
        for centre, log in (('{ direct = "C:\\\\DATA\\\\ZI0499.DAT" }', "sans-centre.json"),
                            ('"find"', "sans-centre-sample.json")):
            with self.subTest(centre):
                found = json.load(open(path("logs", log)))
                x0, y0 = self.reduce_with_centre(centre, "centre-" + log.split(".")[0])
                self.assertAlmostEqual(x0, found["x0"], delta=1e-4)
                self.assertAlmostEqual(y0, found["y0"], delta=1e-4)


class Wedge(unittest.TestCase):
    def test_a_wedge_of_an_isotropic_pattern_is_the_full_i_of_q(self):
        full = read_1d(path("reduced/spheres.h5"))
        wedge = read_1d(path("reduced/spheres-wedge1.h5"))
        # The rings are the same; the mean Q of a ring over the wedge's cells differs a little.
        step = np.median(np.diff(full["Q"]))
        nearest = np.abs(wedge["Q"][:, None] - full["Q"][None, :]).argmin(axis=1)
        self.assertTrue(np.all(np.abs(full["Q"][nearest] - wedge["Q"]) < step / 2))
        self.assertGreater(len(wedge["Q"]), 0.8 * len(full["Q"]))
        f, w = nearest, np.arange(len(wedge["Q"]))
        # A sixth of the cells: larger errors, the same intensity within them.
        self.assertTrue(np.all(wedge["Idev"][w] > full["Idev"][f]))
        z = (wedge["I"][w] - full["I"][f]) / np.sqrt(wedge["Idev"][w] ** 2 - full["Idev"][f] ** 2)
        self.assertLess(np.max(np.abs(z)), 4.5)
        self.assertLess(np.mean(z ** 2), 2.0)


class Batch(unittest.TestCase):
    TABLE = ("name,runs,transmission,thickness,concentration,title\n"
             "one,C:\\DATA\\ZI0504.DAT C:\\DATA\\ZI0505.DAT,0.84,1,1,SPHERES R40\n"
             "bad,C:\\DATA\\ZI0999.DAT,0.84,1,1,MISSING\n"
             "two,C:\\DATA\\ZI0504.DAT,0.84,1,1,SPHERES 504\n"
             "three,C:\\DATA\\ZI0505.DAT,0.84,2,0.5,SPHERES 505\n")

    def plan(self, directory):
        with open(path("runs.csv"), "w") as f:
            f.write(self.TABLE)
        text = open(path("spheres.toml")).read()
        common = text[:text.index("[[sample]]")] + text[text.index("[output]"):]
        with open(path(directory + ".toml"), "w") as f:
            f.write(common.replace('directory = "reduced"', 'directory = "%s"' % directory))
        return directory + ".toml"

    def test_a_bad_row_is_named_the_others_are_reduced_and_the_status_is_1(self):
        ran = sans("reduce", self.plan("batch"), "--table", "runs.csv", "--jobs", "3")
        self.assertEqual(ran.returncode, 1)
        self.assertIn("sans reduce: runs.csv row 2 (bad): run C:\\DATA\\ZI0999.DAT: no such file",
                      ran.stderr)
        for name in ("one", "two", "three"):
            self.assertTrue(os.path.exists(path("batch", name + ".h5")), name)
            self.assertIn(name + ": ", ran.stdout)
        self.assertFalse(os.path.exists(path("batch", "bad.h5")))
        # Plain progress lines when standard error is not a terminal: done, of how many.
        self.assertEqual(sorted(l.split()[2].split("/")[0] for l in ran.stderr.splitlines()
                                if " left" in l), ["1", "2", "3", "4"])
        self.assertIn("/4 bad FAILED", ran.stderr)
        # The first row is the demo's sample: the same I(Q).
        np.testing.assert_array_equal(read_1d(path("batch/one.h5"))["I"],
                                      read_1d(path("reduced/spheres.h5"))["I"])
        # Thickness and concentration of the row are the sample's.
        plan = tomllib.load(open(path("batch/three.plan.toml"), "rb"))
        self.assertEqual(plan["sample"][0]["thickness"], 2.0)
        self.assertEqual(plan["sample"][0]["concentration"], 0.5)

    def test_quiet_and_a_progress_bar_on_a_terminal(self):
        ran = sans("reduce", "--quiet", self.plan("quiet"), "--table", "runs.csv")
        self.assertEqual(ran.returncode, 1)
        self.assertEqual(ran.stdout, "")
        self.assertEqual([l for l in ran.stderr.splitlines() if "row 2" not in l], [])
        # Standard error on a pseudo-terminal: the bar is redrawn in place.
        master, slave = pty.openpty()
        env = dict(os.environ, SANS_DRIVES=DEMO)
        proc = subprocess.run([os.path.join(BIN, "sans"), "reduce", self.plan("bar"),
                               "--table", "runs.csv", "--jobs", "1"], cwd=DEMO, env=env,
                              stdout=subprocess.DEVNULL, stderr=slave, timeout=120)
        os.close(slave)
        shown = b""
        try:
            while chunk := os.read(master, 65536):
                shown += chunk
        except OSError:
            pass
        os.close(master)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"\r[", shown)
        self.assertIn(b"] 4/4 samples, ", shown)
        self.assertIn(b"s left", shown)


class Refusals(unittest.TestCase):
    """Bad plans are refused before anything is computed or written."""

    CASES = [
        ("unknown key", ("[regrouping]", "[regrouping]\ncolour = 1"),
         ":2: [regrouping] colour: unknown key"),
        ("wrong type", ("wavelength = 6.0", 'wavelength = "6"'),
         "[regrouping] wavelength: expected a number, not a string"),
        ("missing key", ("ring_width = 0.5\n", ""), ":1: [regrouping] ring_width: missing"),
        ("missing run", ("ZI0505.DAT", "ZI0595.DAT"),
         "sample spheres: run C:\\DATA\\ZI0595.DAT: no such file"),
        ("missing mask", ("BEAMSTOP", "NOMASK"), "mask C:\\DATA\\NOMASK: no such file"),
        ("not a run", ("ZI0500.DAT", "ZI0500.00"), "not a raw run of 128 x 128"),
    ]

    def test_bad_plans(self):
        text = open(path("spheres.toml")).read()
        for what, (old, new), message in self.CASES:
            with self.subTest(what):
                self.assertIn(old, text)
                bad = text.replace(old, new, 1).replace('directory = "reduced"',
                                                        'directory = "refused"')
                with open(path("bad.toml"), "w") as f:
                    f.write(bad)
                ran = sans("reduce", "bad.toml")
                self.assertEqual(ran.returncode, 1)
                self.assertIn("bad.toml", ran.stderr)
                self.assertIn(message, ran.stderr)
                self.assertFalse(os.path.exists(path("refused")))

    def test_usage(self):
        self.assertEqual(sans("reduce").returncode, 2)
        self.assertEqual(sans("reduce", "spheres.toml", "--jobs", "0").returncode, 2)
        ran = sans("reduce", "nothing.toml")
        self.assertEqual(ran.returncode, 1)
        self.assertIn("nothing.toml: no such file", ran.stderr)


def read_page(dom):
    """What the page shows: texts by id, the data-key cells, the SHA-256 codes, the rows of
    the points table and every source the page would load."""
    by_id = dict(re.findall(r'id="([a-z0-9_]+)">([^<]*)<', dom))
    keys = dict(re.findall(r'data-key="([^"]+)">([^<]*)<', dom))
    sha = re.findall(r'class="sha256">([0-9a-f]{64})<', dom)
    table = dom[dom.index('<table id="points">'):]
    table = table[:table.index("</table>")]
    rows = re.findall(r"<tr><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td></tr>",
                      table)
    sources = re.findall(r'(?:src|href)="([^"]*)"', dom)
    return by_id, keys, sha, rows, sources


class Report(unittest.TestCase):
    def chromium(self, *args):
        return subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                               "--allow-file-access-from-files", *args],
                              capture_output=True, timeout=120)

    def test_the_report_in_chromium_shows_the_values_of_the_files(self):
        page_path = path("reduced/spheres.html")
        shot = os.path.join(DEMO, "report.png")
        ran = self.chromium("--screenshot=" + shot, "--window-size=1200,2600",
                            "file://" + page_path)
        self.assertTrue(os.path.exists(shot), ran.stderr.decode()[-2000:])
        from PIL import Image  # noqa: the screenshot is checked as a picture
        image = Image.open(shot).convert("RGB")
        self.assertEqual(image.size, (1200, 2600))
        self.assertGreater(len(image.getcolors(1 << 20) or range(1 << 20)), 200)  # figures drawn

        dom = self.chromium("--dump-dom", "file://" + page_path)
        self.assertEqual(dom.returncode, 0)
        by_id, keys, sha, rows, sources = read_page(dom.stdout.decode())
        # Nothing is fetched: every figure is a data URI.
        self.assertEqual(len(sources), 3)
        self.assertTrue(all(re.match(r"data:image/(svg\+xml|png);base64,", s) for s in sources))
        # The points shown are those of NAME.h5, as the same float32 numbers.
        ours = read_1d(path("reduced/spheres.h5"))
        shown = np.array(rows, dtype=np.float32)
        np.testing.assert_array_equal(shown[:, 0], ours["Q"])
        np.testing.assert_array_equal(shown[:, 1], ours["I"])
        np.testing.assert_array_equal(shown[:, 2], ours["Idev"])
        np.testing.assert_array_equal(shown[:, 3], ours["Qdev"])
        # The parameters and transmissions are those of the plan as used.
        plan = tomllib.load(open(path("reduced/spheres.plan.toml"), "rb"))
        n = plan["normalisation"]
        for key in ("water_transmission", "empty_cell_transmission", "background_transmission"):
            self.assertEqual(float(keys[key]), n[key], key)
        self.assertEqual(float(keys["transmission"]), plan["sample"][0]["transmission"])
        self.assertEqual(float(keys["distance"]), plan["regrouping"]["distance"])
        self.assertEqual([float(v) for v in keys["centre"].split(",")],
                         plan["regrouping"]["centre"])
        self.assertEqual(by_id["title"], "SPHERES R40")
        # The checksums are those of the inputs.
        with h5py.File(path("reduced/spheres.h5")) as f:
            listed = f["sasentry01/sasprocess02/sasprocessnote01/inputs_sha256"][()].decode()
        self.assertEqual(sha, [line.split("  ")[0] for line in listed.splitlines()])
        # The Guinier fit shown is the weighted line through the range it names, on NAME.h5.
        low, high = (float(v) for v in by_id["q_range"].split(" to "))
        sel = (ours["Q"] >= np.float32(low)) & (ours["Q"] <= np.float32(high))
        self.assertGreaterEqual(sel.sum(), 3)
        x = ours["Q"][sel].astype(float) ** 2
        y = np.log(ours["I"][sel].astype(float))
        w = (ours["I"][sel].astype(float) / ours["Idev"][sel]) ** 2
        slope, intercept = np.polyfit(x, y, 1, w=np.sqrt(w))
        rg = np.sqrt(-3 * slope)
        self.assertAlmostEqual(float(by_id["rg"]) / rg, 1, delta=1e-5)
        self.assertAlmostEqual(float(by_id["i0"]) / np.exp(intercept), 1, delta=1e-5)
        self.assertLessEqual(high * rg, 1.3 + 1e-6)
        # The next point would take Q Rg beyond 1.3 (the range is the longest one).
        nxt = ours["Q"][np.argmax(ours["Q"] > np.float32(high))]
        self.assertGreater(nxt * rg, 1.25)
        # sans guinier on the suite's result file finds the same Rg, within its four digits.
        ran = sans("guinier", "--json", "reduced/spheres.txt")
        self.assertEqual(ran.returncode, 0, ran.stderr)
        fit = json.loads(ran.stdout)
        self.assertAlmostEqual(fit["rg"] / float(by_id["rg"]), 1, delta=5e-3)
        text = sans("guinier", "reduced/spheres.txt")
        self.assertIn("Rg = ", text.stdout)


if __name__ == "__main__":
    unittest.main()
