// io_floor: the input and output floor of a regrouping series. For every run of a series it
// only reads the raw detector file whole and writes a spectrum-sized text file beside it, with
// plain system calls and nothing computed, so that a regrouping program can be timed against
// the least any program must do for the same files.
//
// Usage: io_floor DATA_DIR FIRST LAST POINTS
//   reads DATA_DIR/ZI<run>.DAT for run = FIRST ... LAST and writes DATA_DIR/ZI<run>.FL, a
//   header line of 115 characters and POINTS lines of 32, each ended by CR LF.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool read_whole(const std::string& path, std::vector<unsigned char>& buffer, unsigned& checksum) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = 0;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    for (ssize_t i = 0; i < n; i += 256) checksum += buffer[static_cast<std::size_t>(i)];
  }
  ::close(fd);
  return n == 0;
}

bool write_whole(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: io_floor DATA_DIR FIRST LAST POINTS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int first = std::atoi(argv[2]);
  const int last = std::atoi(argv[3]);
  const int points = std::atoi(argv[4]);
  std::string text(115, 'H');
  text += "\r\n";
  for (int i = 0; i < points; ++i) text += " .1000E+00  .2000E+00  .3000E-01\r\n";
  std::vector<unsigned char> buffer(65536);
  unsigned checksum = 0;
  for (int run = first; run <= last; ++run) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "ZI%04d", run % 10000);
    if (!read_whole(dir + "/" + leaf + ".DAT", buffer, checksum) ||
        !write_whole(dir + "/" + leaf + ".FL", text)) {
      std::fprintf(stderr, "io_floor: run %d failed\n", run);
      return 1;
    }
  }
  std::printf("%u\n", checksum);
  return 0;
}
