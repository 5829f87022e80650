// Work shared among threads: [0, n) cut into contiguous parts, one per thread, the first run
// on the calling thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace sans::integration {

inline int thread_count(int threads) {
  if (threads > 0) return threads;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls work(first, last) for parts of [0, n) split at the points that `cut` gives
// (cut(i) for i = 1 ... parts - 1, non-decreasing), each part on its own thread.
template <typename Cut, typename Work>
void for_each_cut(std::size_t n, int threads, Cut cut, Work work) {
  const auto parts = static_cast<std::size_t>(std::max(1, thread_count(threads)));
  if (parts == 1 || n < 2) {
    work(std::size_t{0}, n);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1, 0);
  for (std::size_t i = 1; i < parts; ++i) bounds[i] = std::clamp(cut(i, parts), bounds[i - 1], n);
  bounds[parts] = n;
  std::vector<std::jthread> workers;
  workers.reserve(parts - 1);
  for (std::size_t i = 1; i < parts; ++i) {
    if (bounds[i] < bounds[i + 1]) workers.emplace_back(work, bounds[i], bounds[i + 1]);
  }
  work(bounds[0], bounds[1]);
}

// Equal parts.
template <typename Work>
void for_each_part(std::size_t n, int threads, Work work) {
  for_each_cut(
      n, threads, [n](std::size_t i, std::size_t parts) { return n * i / parts; }, work);
}

}  // namespace sans::integration
