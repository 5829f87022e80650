"""The module as the install rules (and so the package) install it, imported by the system's
Python from <prefix>/lib/python3/dist-packages. SANS_BUILD names the build directory."""
import os
import subprocess

import pytest

BUILD = os.environ.get("SANS_BUILD")


@pytest.mark.skipif(not BUILD, reason="SANS_BUILD (the build directory) is not given")
def test_the_installed_module_imports_with_the_systems_python(tmp_path):
    prefix = tmp_path / "usr"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=300)
    with open(os.path.join(BUILD, "package", "manifest.txt")) as f:
        modules = [line.strip() for line in f if "sans_reduction" in line]
    assert len(modules) == 1 and modules[0].startswith("lib/python3/dist-packages/")
    installed = prefix / modules[0]
    assert installed.is_file()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(prefix / "lib" / "python3" / "dist-packages")
    run = subprocess.run(["/usr/bin/python3", "-c",
                          "import sans_reduction as s; print(s.__version__); print(s.__file__)"],
                         env=env, capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    version, where = run.stdout.split()
    assert where == str(installed)
    with open(os.path.join(BUILD, "generated", "sans", "version.h")) as f:
        assert f'"{version}"' in f.read()
