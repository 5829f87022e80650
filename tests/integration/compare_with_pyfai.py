#!/usr/bin/env python3
"""The engine against an independent azimuthal integrator (python3-pyfai) on the same 1024 x 1024
frame and the same bins: pyFAI's CSR engine without pixel splitting, its rings the engine's
rings (ring L from Q0 + (L - 1.5) dQ to Q0 + (L - 0.5) dQ). Ring by ring the intensities agree
within 0.5 % up to one constant (the engine divides by the monitor), with and without the
solid-angle correction, and with the mask of the beam stop.

Then the same frame reduced from a plan by `sans reduce` (corrix's normalisation by the
monitor, transmission and thickness): its NXcanSAS I(Q) agrees with pyFAI ring by ring in the
same way, and reducing the plan it records again gives the same values.

Usage: compare_with_pyfai.py INTEGRATE_FRAME SYNTH_EXPERIMENT SANS
Exits 77 (skipped) where pyFAI is not installed.
"""
import math
import os
import subprocess
import sys
import tempfile

try:
    import h5py
    import numpy
    from pyFAI.azimuthalIntegrator import AzimuthalIntegrator
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

PIXELS, PIXEL_MM = 1024, 0.5
X0, Y0 = 25.73, 25.31  # cm, from the centre of pixel (0, 0)
DISTANCE, WAVELENGTH = 5.0, 6.0
RING_WIDTH, RINGS = 0.036, 1000
TOLERANCE = 0.005


def engine(tool, frame, solid_angle, mask):
    args = [tool, frame, "/entry/data/data", str(PIXELS), str(PIXELS), str(PIXEL_MM), str(X0),
            str(Y0), str(RING_WIDTH), str(DISTANCE), str(WAVELENGTH), str(RINGS)]
    if solid_angle:
        args.append("--solid-angle")
    if mask:
        args += ["--mask", mask, "/mask"]
    rows = [line.split() for line in subprocess.run(args, check=True, capture_output=True,
                                                   text=True).stdout.splitlines()]
    return (numpy.array([int(r[1]) for r in rows]), numpy.array([float(r[2]) for r in rows]),
            numpy.array([float(r[4]) for r in rows]))


def reference(image, solid_angle, mask):
    pixel = PIXEL_MM / 1000.0
    # pyFAI places pixel (i, j) at ((i + 0.5) p, (j + 0.5) p); the engine at (j p, i p).
    ai = AzimuthalIntegrator(dist=DISTANCE, poni1=Y0 / 100 + pixel / 2, poni2=X0 / 100 + pixel / 2,
                             pixel1=pixel, pixel2=pixel, wavelength=WAVELENGTH * 1e-10)
    dq = 2 * math.pi * (RING_WIDTH / (100 * DISTANCE)) / WAVELENGTH
    result = ai.integrate1d(image, RINGS, unit="q_A^-1", method=("no", "csr", "cython"),
                            correctSolidAngle=solid_angle, mask=mask,
                            radial_range=(-0.5 * dq, (RINGS - 0.5) * dq))
    return result.count, result.radial, result.intensity


PLAN = f"""
[regrouping]
centre = [{X0}, {Y0}]
ring_width = {RING_WIDTH}
distance = {DISTANCE}
wavelength = {WAVELENGTH}

[detector]
pixels = [{PIXELS}, {PIXELS}]
pixel_size = {PIXEL_MM}
data = "/entry/data/data"
monitor = "/entry/monitor/integral"
time = "/entry/duration"
solid_angle = true
mask = "MASK.h5:/mask"

[[sample]]
name = "spheres"
runs = ["SPHERES.nxs"]
transmission = 0.84
thickness = 1.0

[output]
directory = "reduced"
"""


def reduced(path):
    with h5py.File(path, "r") as f:
        data = f["sasentry01/sasdata01"]
        return data["Q"][()], data["I"][()]


def check_reduce(sans, tool, work, image, mask):
    """sans reduce on the plan against pyFAI; 0 when they agree."""
    plan = os.path.join(work, "plan.toml")
    with open(plan, "w") as f:
        f.write(PLAN)
    subprocess.run([sans, "reduce", plan, "--quiet"], check=True)
    q, intensity = reduced(os.path.join(work, "reduced", "spheres.h5"))
    # The rings of the points: the engine's mean Q of each ring.
    _, ring_q, _ = engine(tool, os.path.join(work, "SPHERES.nxs"), True,
                          os.path.join(work, "MASK.h5"))
    ring_of = {float(numpy.float32(v)): i for i, v in enumerate(ring_q)}
    ref_count, _, ref_intensity = reference(image, True, mask)
    # The plan's rings go on to the corners of the detector; the first RINGS are compared.
    ratios = []
    for point, value in zip(q, intensity):
        ring = ring_of.get(float(point))
        if ring is None:
            if point < ring_q[-1]:
                print(f"sans reduce: a point at Q = {point} that is no ring of the engine")
                return 1
            continue
        ratios.append(value / ref_intensity[ring])
    ratios = numpy.array(ratios)
    constant = float(numpy.median(ratios))
    worst = float(numpy.max(numpy.abs(ratios / constant - 1)))
    filled = int(numpy.sum(ref_count[:len(ring_q)] > 0))
    print(f"sans reduce: {len(ratios)} points of the {filled} rings pyFAI fills, constant "
          f"{constant:.6g}, worst relative difference {worst:.2e}")
    failures = 0
    if worst > TOLERANCE or len(ratios) != filled:
        failures += 1
    # The plan as used, reduced again.
    recorded = os.path.join(work, "reduced", "spheres.plan.toml")
    subprocess.run([sans, "reduce", recorded, "--quiet", "--force"], check=True)
    again_q, again = reduced(os.path.join(work, "reduced", "spheres.h5"))
    if not (numpy.array_equal(again_q, q) and numpy.array_equal(again, intensity)):
        print("the recorded plan gives other values")
        failures += 1
    return failures


def main():
    tool, synth, sans = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([synth, "--frames", work], check=True)
        frame = os.path.join(work, "SPHERES.nxs")
        with h5py.File(frame, "r") as f:
            image = f["/entry/data/data"][()].astype(numpy.float64)
        with h5py.File(os.path.join(work, "MASK.h5"), "r") as f:
            beam_stop = f["/mask"][()].astype(numpy.int8)
        failures = 0
        for solid_angle in (False, True):
            for mask_file, mask in ((None, None), (os.path.join(work, "MASK.h5"), beam_stop)):
                count, q, intensity = engine(tool, frame, solid_angle, mask_file)
                ref_count, ref_q, ref_intensity = reference(image, solid_angle, mask)
                rings = min(len(intensity), len(ref_intensity))
                both = [i for i in range(rings) if count[i] > 0 and ref_count[i] > 0]
                # The one constant: the median ratio of the rings both integrators fill.
                ratio = numpy.array([intensity[i] / ref_intensity[i] for i in both
                                     if ref_intensity[i] > 0])
                constant = float(numpy.median(ratio))
                worst = max(abs(intensity[i] / (constant * ref_intensity[i]) - 1) for i in both
                            if ref_intensity[i] > 0)
                # Rings filled by one integrator only lie where the other puts no pixel.
                lonely = [i + 1 for i in range(rings) if (count[i] > 0) != (ref_count[i] > 0)]
                label = f"solid angle {solid_angle}, mask {mask_file is not None}"
                print(f"{label}: {len(both)} rings compared, constant {constant:.6g}, worst "
                      f"relative difference {worst:.2e}, rings filled by one only {lonely}")
                if worst > TOLERANCE or lonely:
                    bad = [i + 1 for i in both if ref_intensity[i] > 0 and
                           abs(intensity[i] / (constant * ref_intensity[i]) - 1) > TOLERANCE]
                    print(f"  rings beyond {TOLERANCE:.1%}: {bad[:20]}")
                    for i in [b - 1 for b in bad[:5]]:
                        print(f"  ring {i + 1}: pixels {count[i]} / {ref_count[i]}, "
                              f"Q {q[i]:.6g} / {ref_q[i]:.6g}")
                    failures += 1
        failures += check_reduce(sans, tool, work, image, beam_stop)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
