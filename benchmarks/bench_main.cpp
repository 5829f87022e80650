// The micro-benchmarks of the suite: the regrouping and normalisation paths.
#include <benchmark/benchmark.h>

#include "bench_support.h"

int main(int argc, char** argv) {
  sans::bench::drives();  // SANS_DRIVES is set before any benchmark resolves a name
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
