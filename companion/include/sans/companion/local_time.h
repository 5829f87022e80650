// The local time stamp of what sans writes (file times, the date of a reduction).
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace sans::companion {

// The local time as "YYYY-MM-DDTHH:MM:SS".
inline std::string now_iso() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

}  // namespace sans::companion
