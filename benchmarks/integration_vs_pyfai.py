#!/usr/bin/env python3
"""The figures of python3-pyfai on the frames of the integration benchmark: integrate1d with its
CSR engine, no pixel splitting, the solid-angle correction and the beam-stop mask, into the same
1000 rings as the engine (benchmarks/integration_speed.cpp), on frames already in memory.

Usage: integration_vs_pyfai.py DIR [REPEATS]   (DIR written by synth_experiment --frames DIR N)
Prints NAME=VALUE lines, times in milliseconds; run it with OMP_NUM_THREADS=1 for one thread.
"""
import glob
import math
import os
import sys
import time

import h5py
import numpy
from pyFAI.azimuthalIntegrator import AzimuthalIntegrator

PIXEL = 0.0005  # m
X0, Y0, DISTANCE, WAVELENGTH, RING_WIDTH, RINGS = 25.73, 25.31, 5.0, 6.0, 0.036, 1000


def main():
    directory = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    with h5py.File(os.path.join(directory, "MASK.h5"), "r") as f:
        mask = f["/mask"][()].astype(numpy.int8)
    frames = []
    for name in sorted(glob.glob(os.path.join(directory, "SPHERES-*.nxs"))):
        with h5py.File(name, "r") as f:
            frames.append(f["/entry/data/data"][()])
    ai = AzimuthalIntegrator(dist=DISTANCE, poni1=Y0 / 100 + PIXEL / 2, poni2=X0 / 100 + PIXEL / 2,
                             pixel1=PIXEL, pixel2=PIXEL, wavelength=WAVELENGTH * 1e-10)
    dq = 2 * math.pi * (RING_WIDTH / (100 * DISTANCE)) / WAVELENGTH

    def integrate(frame):
        return ai.integrate1d(frame, RINGS, unit="q_A^-1", method=("no", "csr", "cython"),
                              correctSolidAngle=True, mask=mask,
                              radial_range=(-0.5 * dq, (RINGS - 0.5) * dq))

    start = time.perf_counter()
    integrate(frames[0])  # the first call builds the CSR matrix
    print(f"pyfai_first_call_ms={1000 * (time.perf_counter() - start):.1f}")
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        integrate(frames[0])
        times.append(1000 * (time.perf_counter() - start))
    times.sort()
    print(f"pyfai_frame_ms={times[len(times) // 2]:.2f}")
    start = time.perf_counter()
    for frame in frames:
        integrate(frame)
    print(f"pyfai_series_frames={len(frames)}")
    print(f"pyfai_series_in_memory_ms={1000 * (time.perf_counter() - start):.1f}")


if __name__ == "__main__":
    main()
