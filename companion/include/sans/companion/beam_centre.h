// Finding the beam centre on a raw detector run, or on the frame of any area detector.
//
// Two methods, over the counts of the cells that are not masked:
//   - direct: a direct or attenuated beam, whose counts sit in a spot of a few cells. An
//     iterated centre of mass in a window that shrinks around the brightest region gives the
//     start of a least-squares fit of a two-dimensional Gaussian (integrated over each cell)
//     on a flat background, weighted by counting statistics; a spot that no Gaussian fits
//     (a flat-topped beam) is given by its centre of mass;
//   - scattering: a sample run behind a beam stop. The centre is the point about which the
//     counts are most symmetric: the counts interpolated at pairs of points c + k and c - k
//     around the trial centre c are compared, and the sum of their squared differences,
//     weighted by the counts' variance, is minimised by a search around the brightest region
//     refined by quadratic fits of the mismatch. Its uncertainty is the counts' noise
//     propagated to that minimum, the curvature of the mismatch taken from the pattern alone.
// A centre is given only where the counts hold one: a flat run, a pattern centred at the edge
// of the detector or beyond, counts that are not point-symmetric, a spot that is a hot cell
// and a centre known to no better than 1 cm are refused (NoBeam, saying why).
// Positions are in cells counted from 0 (column x, row y); multiply by the pitch along each
// axis for cm. On a frame of many pixels the searches stay small: the scattering pattern is
// searched on blocks of cells, at most 64 x 64 of them, the spot fitted on the cells
// around it; the rest is a few passes over the cells.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sans/companion/detector_image.h"

namespace sans::companion {

enum class CentreMethod { automatic, direct, scattering };

struct BeamCentre {
  double x = 0, y = 0;              // cells from 0
  double sigma_x = 0, sigma_y = 0;  // standard uncertainties, cells
  CentreMethod method = CentreMethod::direct;
  double width_x = 0, width_y = 0;  // direct: the fitted standard deviations of the spot, cells
  // How far the counts are from the model, 1 where they differ only by counting noise: the
  // reduced chi-square of the spot (direct), the typical squared difference of two cells
  // facing each other through the centre over its noise (scattering).
  double fit_quality = 1;
  // direct: the spot is no Gaussian (fit_quality beyond 4), and the centre is the centre of
  // mass of its counts above the level around it.
  bool centre_of_mass = false;
};

// No beam can be found on the run: its message says why.
class NoBeam : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The share of the counts above the median level that lie in the brightest 1 % of the usable
// cells (at least 16 cells): near 1 for a direct beam, small for a scattering pattern.
double concentration(const DetectorImage& image, const std::vector<bool>& bad);

// True when the counts are concentrated like a direct beam's.
bool looks_like_direct_beam(const DetectorImage& image, const std::vector<bool>& bad);

// `bad` holds one flag per cell (true: never used) or is empty for none. Throws NoBeam.
BeamCentre find_direct_centre(const DetectorImage& image, const std::vector<bool>& bad);
BeamCentre find_scattering_centre(const DetectorImage& image, const std::vector<bool>& bad);
// The method chosen, or recognised from the counts when automatic; the automatic choice never
// takes a spot that a Gaussian fits poorly.
BeamCentre find_centre(const DetectorImage& image, const std::vector<bool>& bad,
                       CentreMethod method);

const char* method_name(CentreMethod method);

}  // namespace sans::companion
