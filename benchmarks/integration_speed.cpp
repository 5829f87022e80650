// The speed of the integration engine on 1024 x 1024 frames of the synthetic experiment: the
// ring map built once, one frame integrated on one thread and on all, the frames of a series
// read and integrated, and the peak memory of the process. The figures of the other integrator
// come from benchmarks/integration_vs_pyfai.py; benchmarks/integration.sh puts them side by side.
//
// Usage: integration_speed DIR [REPEATS]      (DIR written by synth_experiment --frames DIR N)
//        integration_speed --memory DIR       (only one geometry built and one frame applied)
// Prints NAME=VALUE lines: times in milliseconds, memory in MB.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sans/formats/frame_file.h"
#include "sans/integration/ring_map.h"

namespace fs = std::filesystem;
namespace si = sans::integration;
namespace sf = sans::formats;

namespace {

// The benchmark's geometry: that of the synthetic frames, 1000 rings of 0.36 mm.
si::Geometry geometry() {
  si::Geometry g;
  g.nx = g.ny = 1024;
  g.pixel_x = g.pixel_y = 0.5;
  g.centre_x = 25.73;
  g.centre_y = 25.31;
  g.ring_width = 0.036;
  g.distance = 5.0;
  g.wavelength = 6.0;
  g.rings = 1000;
  return g;
}

sf::FrameRequest request() {
  sf::FrameRequest r;
  r.data = "/entry/data/data";
  r.monitor = std::string("/entry/monitor/integral");
  r.time = std::string("/entry/duration");
  r.nx = r.ny = 1024;
  return r;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename Work>
double median_ms(int repeats, Work work) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const double start = now_ms();
    work();
    times.push_back(now_ms() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

volatile double sink = 0;

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
      si::Corrections c;
      c.solid_angle = true;
      const std::vector<std::uint8_t> mask =
          sf::read_mask_dataset(fs::path(argv[2]) / "MASK.h5", "/mask", 1024, 1024);
      const si::RingMap map = si::RingMap::build(geometry(), c, mask, 0);
      const sf::Frame frame = sf::read_frame(fs::path(argv[2]) / "SPHERES.nxs", request());
      sink = si::apply(map, frame.counts, 0).sum[10];
      std::printf("matrix_mb=%.1f\npeak_mb=%.1f\n", static_cast<double>(map.memory()) / 1e6,
                  peak_mb());
      return 0;
    }
    if (argc < 2) {
      std::fprintf(stderr, "usage: integration_speed DIR [REPEATS] | --memory DIR\n");
      return 2;
    }
    const fs::path dir = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    si::Corrections c;
    c.solid_angle = true;
    const std::vector<std::uint8_t> mask =
        sf::read_mask_dataset(dir / "MASK.h5", "/mask", 1024, 1024);

    std::printf("cores=%d\n", cores);
    std::printf("build_1_thread_ms=%.2f\n",
                median_ms(5, [&] { sink = si::RingMap::build(geometry(), c, mask, 1).q0(); }));
    std::printf("build_all_threads_ms=%.2f\n",
                median_ms(5, [&] { sink = si::RingMap::build(geometry(), c, mask, 0).q0(); }));
    const si::RingMap map = si::RingMap::build(geometry(), c, mask, 0);
    const sf::Frame frame = sf::read_frame(dir / "SPHERES.nxs", request());
    std::vector<float> single(frame.counts.begin(), frame.counts.end());
    std::printf("frame_1_thread_ms=%.3f\n", median_ms(repeats, [&] {
                  sink = si::apply(map, frame.counts, 1).sum[10];
                }));
    std::printf("frame_1_thread_float32_ms=%.3f\n",
                median_ms(repeats, [&] { sink = si::apply(map, single, 1).sum[10]; }));
    std::printf("frame_all_threads_ms=%.3f\n", median_ms(repeats, [&] {
                  sink = si::apply(map, frame.counts, 0).sum[10];
                }));
    std::printf("read_frame_ms=%.2f\n",
                median_ms(5, [&] { sink = sf::read_frame(dir / "SPHERES.nxs", request()).monitor; }));

    // A series: every frame read, integrated and normalised, one after the other.
    std::vector<fs::path> series;
    for (int i = 1; fs::exists(dir / ("SPHERES-" + std::string(i < 10 ? "0" : "") +
                                      std::to_string(i) + ".nxs"));
         ++i) {
      series.push_back(dir / ("SPHERES-" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                              ".nxs"));
    }
    if (!series.empty()) {
      const double start = now_ms();
      for (const fs::path& file : series) {
        const sf::Frame f = sf::read_frame(file, request());
        const si::RingSpectrum s =
            si::normalise(map, si::apply(map, f.counts, 1), static_cast<float>(f.monitor));
        sink = s.intensity[10];
      }
      std::printf("series_frames=%zu\nseries_1_thread_ms=%.1f\n", series.size(),
                  now_ms() - start);
      // The frames shared among the cores, each read and integrated on one.
      const double parallel_start = now_ms();
      std::vector<std::jthread> workers;
      for (int t = 0; t < cores; ++t) {
        workers.emplace_back([&, t] {
          for (std::size_t i = static_cast<std::size_t>(t); i < series.size();
               i += static_cast<std::size_t>(cores)) {
            const sf::Frame f = sf::read_frame(series[i], request());
            sink = si::normalise(map, si::apply(map, f.counts, 1), static_cast<float>(f.monitor))
                       .intensity[10];
          }
        });
      }
      workers.clear();
      std::printf("series_all_threads_ms=%.1f\n", now_ms() - parallel_start);
    }
    std::printf("matrix_mb=%.1f\n", static_cast<double>(map.memory()) / 1e6);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "integration_speed: %s\n", error.what());
    return 1;
  }
  return 0;
}
