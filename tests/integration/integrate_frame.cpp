// Integrates one frame of a NeXus/HDF5 run file through the engine and prints its rings, for
// the comparison with another integrator.
//
// Usage: integrate_frame FILE DATASET NX NY PIXEL_MM X0 Y0 RING_WIDTH DISTANCE WAVELENGTH
//                        RINGS [--solid-angle] [--mask FILE DATASET]
// Prints one line per ring 1 ... highest: ring, good pixels, Q, sum, intensity, error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sans/formats/frame_file.h"
#include "sans/integration/ring_map.h"

int main(int argc, char** argv) {
  if (argc < 12) {
    std::fprintf(stderr,
                 "usage: integrate_frame FILE DATASET NX NY PIXEL_MM X0 Y0 RING_WIDTH DISTANCE "
                 "WAVELENGTH RINGS [--solid-angle] [--mask FILE DATASET]\n");
    return 2;
  }
  try {
    namespace si = sans::integration;
    namespace sf = sans::formats;
    si::Geometry g;
    g.nx = std::atoi(argv[3]);
    g.ny = std::atoi(argv[4]);
    g.pixel_x = g.pixel_y = std::atof(argv[5]);
    g.centre_x = std::atof(argv[6]);
    g.centre_y = std::atof(argv[7]);
    g.ring_width = std::atof(argv[8]);
    g.distance = std::atof(argv[9]);
    g.wavelength = std::atof(argv[10]);
    g.rings = std::atoi(argv[11]);
    si::Corrections c;
    std::vector<std::uint8_t> mask;
    for (int i = 12; i < argc; ++i) {
      if (std::strcmp(argv[i], "--solid-angle") == 0) {
        c.solid_angle = true;
      } else if (std::strcmp(argv[i], "--mask") == 0 && i + 2 < argc) {
        mask = sf::read_mask_dataset(argv[i + 1], argv[i + 2], g.nx, g.ny);
        i += 2;
      } else {
        std::fprintf(stderr, "integrate_frame: unknown argument %s\n", argv[i]);
        return 2;
      }
    }
    sf::FrameRequest request;
    request.data = argv[2];
    request.monitor = std::string("/entry/monitor/integral");
    request.nx = g.nx;
    request.ny = g.ny;
    const sf::Frame frame = sf::read_frame(argv[1], request);
    const si::RingMap map = si::RingMap::build(g, c, mask, 0);
    const si::RingSums sums = si::apply(map, frame.counts, 0);
    const si::RingSpectrum s = si::normalise(map, sums, static_cast<float>(frame.monitor));
    for (std::size_t i = 0; i < s.q.size(); ++i) {
      std::printf("%zu %u %.9g %.17g %.9g %.9g\n", i + 1, s.count[i], s.q[i], sums.sum[i],
                  s.intensity[i], s.error[i]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "integrate_frame: %s\n", error.what());
    return 1;
  }
  return 0;
}
