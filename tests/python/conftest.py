"""The files the tests of sans_reduction read, and the command they are compared with.

The demo's synthetic experiment reduced by the six programs (scripts/demo with the programs of
this build) is made once: in SANS_DEMO when CTest's fixture has made it there, otherwise in a
temporary directory for the session. SANS_BIN names the programs (default build/bin); the
module itself is found on PYTHONPATH (build/python).
"""
import json
import os
import shutil
import subprocess
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("SANS_SOURCE", os.path.normpath(os.path.join(HERE, "..", "..")))
BIN = os.environ.get("SANS_BIN", os.path.join(SOURCE, "build", "bin"))


class Demo:
    """The demo directory: its drive C holds the runs, the mask, SREGV.P and the spectra."""

    def __init__(self, root):
        self.root = root

    def path(self, name):
        return os.path.join(self.root, "C", "DATA", name)

    def sans(self, *args, check=True):
        """Runs the built `sans` in the demo directory; returns the completed process."""
        env = dict(os.environ, SANS_DRIVES=self.root)
        run = subprocess.run([os.path.join(BIN, "sans"), *args], cwd=self.root, env=env,
                             capture_output=True, text=True, timeout=120)
        if check and run.returncode != 0:
            raise AssertionError(f"sans {' '.join(args)} failed:\n{run.stderr}")
        return run

    def sans_json(self, *args):
        return json.loads(self.sans(*args).stdout)


@pytest.fixture(scope="session")
def demo():
    given = os.environ.get("SANS_DEMO")
    if given:
        if not os.path.exists(os.path.join(given, "C", "DATA", "ZI0505.01")):
            pytest.fail(f"SANS_DEMO={given} holds no demo (its fixture failed?)")
        yield Demo(given)
        return
    work = tempfile.mkdtemp(prefix="sans-python-")
    root = os.path.join(work, "demo")
    run = subprocess.run([os.path.join(SOURCE, "scripts", "demo"), "--bin", BIN, root],
                         capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        pytest.fail("the demo failed:\n" + run.stdout[-3000:] + run.stderr[-3000:])
    yield Demo(root)
    shutil.rmtree(work, ignore_errors=True)
