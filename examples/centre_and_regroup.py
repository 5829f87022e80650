#!/usr/bin/python3
"""From the demo's raw runs to I(Q) in a notebook: find the beam centre, regroup, plot.

Each "# %%" block is a notebook cell (Jupyter, VS Code and Spyder run them one by one); the
whole file also runs as a script:

    scripts/demo                                   # makes demo/ with the runs and the mask
    PYTHONPATH=build/python examples/centre_and_regroup.py demo centre_and_regroup.png

With the package installed, `import sans_reduction` works without PYTHONPATH.
"""
# %% The files of the demo
import sys
from pathlib import Path

import numpy as np

import sans_reduction as sr

demo = Path(sys.argv[1] if len(sys.argv) > 1 else "demo")
figure_path = Path(sys.argv[2] if len(sys.argv) > 2 else "centre_and_regroup.png")
data = demo / "C" / "DATA"
print("sans_reduction", sr.__version__)

direct = sr.read_raw(data / "ZI0499.DAT")  # the direct beam, for the centre
sample = sr.read_raw(data / "ZI0504.DAT")  # spheres in a solvent
mask = sr.read_mask(data / "BEAMSTOP")  # True for the cells tessel eliminated
print(sample.header["sample"], "monitor", sample.header["monitor"], "-",
      int(mask.sum()), "bad cells of", mask.size)

# %% The beam centre, in cm, in the coordinates rondelb takes
centre = sr.find_centre(direct, kind="direct")
print(f"X0 = {centre.x0:.3f} +- {centre.sigma_x0:.3f} cm, "
      f"Y0 = {centre.y0:.3f} +- {centre.sigma_y0:.3f} cm")
# The same from the sample itself, behind its beam stop:
print("from the sample:", sr.find_centre(sample, mask, kind="scattering"))

# %% Regrouped in rings of 0.5 cm, 5 m from the sample, 6 A
curve = sr.regroup(sample, mask, centre, ring_width=0.5, distance=5.0, wavelength=6.0)
measured = curve.good_cells > 0
q, i, di = curve.q[measured], curve.i[measured], curve.di[measured]
print(f"{len(q)} rings with good cells, Q {q.min():.4f} ... {q.max():.4f} 1/A")

# rondelb's own spectrum of the run (written with four significant digits) for comparison:
stored = sr.read_spectrum(data / "ZI0504.00")
print("largest relative difference to rondelb's ZI0504.00:",
      float(np.max(np.abs(curve.i - stored.i) / np.maximum(np.abs(stored.i), 1e-30))))

# %% The picture: the detector with the centre, and I(Q)
import matplotlib

if "ipykernel" not in sys.modules:
    matplotlib.use("Agg")  # a script writes the file; a notebook also shows the figure
import matplotlib.pyplot as plt

fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5))
shown = np.ma.masked_array(sample.counts, mask)
left.imshow(np.ma.log10(shown + 1.0), origin="lower", cmap="viridis",
            extent=(0, 128 * sample.pitch, 0, 128 * sample.pitch))
left.plot(centre.x0, centre.y0, "r+", markersize=14)
left.set(title="ZI0504.DAT, log10 counts", xlabel="x (cm)", ylabel="y (cm)")
right.errorbar(q, i, yerr=di, fmt=".", markersize=3, label="regroup")
right.plot(stored.q[measured], stored.i[measured], "-", linewidth=0.8,
           label="rondelb ZI0504.00")
right.set(xscale="log", yscale="log", xlabel="Q (1/A)", ylabel="I per monitor",
          title="I(Q)")
right.legend()
fig.tight_layout()
fig.savefig(figure_path, dpi=100)
print("figure:", figure_path)
