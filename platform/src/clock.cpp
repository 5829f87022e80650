#include "sans/platform/clock.h"

#include <ctime>

namespace sans::platform {

namespace {
std::string local_text(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}
}  // namespace

std::string date_text() {
  return local_text("%m-%d-%Y");
}
std::string time_text() {
  return local_text("%H:%M:%S");
}

}  // namespace sans::platform
