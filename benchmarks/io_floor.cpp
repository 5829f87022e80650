// io_floor: the input and output floor of a regrouping series. For every run of a series it
// only reads the raw detector file whole and writes one spectrum-sized text file, computing
// nothing, so that a regrouping program can be timed against the least any program must do
// for the same files.
//
// Usage: io_floor [--plain | --durable] FIRST LAST POINTS
//   For run = FIRST ... LAST: reads C:\DATA\ZI<run>.DAT and writes D:\DATA\ZI<run>.00, a header
//   line of 115 characters and POINTS lines of 32, each ended by CR LF (SANS_DRIVES names the
//   drives directory, as for the programs; the series benchmark lets the programs write their
//   spectra on drive D as well).
//   By default the files go through the suite's file layer, as every spectrum file must: the
//   DOS names resolved on the drives, the content written to an unnamed temporary, made
//   durable and linked under its name exclusively. --plain uses bare system calls instead
//   (open, read, close; open with O_CREAT|O_TRUNC, write, close), the floor of the hardware
//   alone, without durability. --durable does with bare system calls the durable work that
//   every stored file needs: the raw file read, the spectrum written to an unnamed temporary
//   (O_TMPFILE), fsync, linked under its name, fsync of the directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sans/platform/drives.h"
#include "sans/platform/file.h"

namespace {

unsigned checksum_of(const unsigned char* bytes, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; i += 256) sum += bytes[i];
  return sum;
}

// Reads the raw file of a run with bare system calls, touching its bytes.
bool read_raw(const std::string& root, const std::string& leaf, std::vector<unsigned char>& buffer,
              unsigned& checksum) {
  const int in = ::open((root + "/C/DATA/" + leaf + ".DAT").c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ssize_t n = 0;
  while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
    checksum += checksum_of(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(in);
  return n == 0;
}

bool plain_run(const std::string& root, const std::string& leaf, const std::string& text,
               std::vector<unsigned char>& buffer, unsigned& checksum) {
  if (!read_raw(root, leaf, buffer, checksum)) return false;
  const int out = ::open((root + "/D/DATA/" + leaf + ".00").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  const bool ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(out) == 0 && ok;
}

bool durable_run(const std::string& root, const std::string& leaf, const std::string& text,
                 std::vector<unsigned char>& buffer, unsigned& checksum) {
  if (!read_raw(root, leaf, buffer, checksum)) return false;
  const std::string dir = root + "/D/DATA";
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  const int out = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  bool ok = out >= 0 &&
            ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(out) == 0;
  if (ok) {
    const std::string proc = "/proc/self/fd/" + std::to_string(out);
    ok = ::linkat(AT_FDCWD, proc.c_str(), dir_fd, (leaf + ".00").c_str(), AT_SYMLINK_FOLLOW) == 0 &&
         ::fsync(dir_fd) == 0;
  }
  if (out >= 0) ::close(out);
  ::close(dir_fd);
  return ok;
}

void suite_run(const std::string& leaf, const std::string& text, std::vector<unsigned char>& buffer,
               unsigned& checksum) {
  sans::platform::File in = sans::platform::File::open_read("C:\\DATA\\" + leaf + ".DAT");
  while (std::size_t n = in.read(buffer.data(), buffer.size())) {
    checksum += checksum_of(buffer.data(), n);
  }
  in.close();
  sans::platform::File out = sans::platform::File::create_new("D:\\DATA\\" + leaf + ".00");
  out.write(text);
  out.commit();
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool plain = argc > 1 && std::string_view(argv[1]) == "--plain";
  const bool durable = argc > 1 && std::string_view(argv[1]) == "--durable";
  if (plain || durable) ++arg;
  if (argc - arg != 3) {
    std::fprintf(stderr, "usage: io_floor [--plain | --durable] FIRST LAST POINTS\n");
    return 2;
  }
  const int first = std::atoi(argv[arg]);
  const int last = std::atoi(argv[arg + 1]);
  const int points = std::atoi(argv[arg + 2]);
  const std::string root = sans::platform::drives_root().string();
  std::string text(115, 'H');
  text += "\r\n";
  for (int i = 0; i < points; ++i) text += " .1000E+00  .2000E+00  .3000E-01\r\n";
  std::vector<unsigned char> buffer(65536);
  unsigned checksum = 0;
  try {
    for (int run = first; run <= last; ++run) {
      char leaf[16];
      std::snprintf(leaf, sizeof leaf, "ZI%04d", run % 10000);
      if (plain || durable) {
        if (!(plain ? plain_run : durable_run)(root, leaf, text, buffer, checksum)) {
          std::fprintf(stderr, "io_floor: run %d failed\n", run);
          return 1;
        }
      } else {
        suite_run(leaf, text, buffer, checksum);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "io_floor: %s\n", e.what());
    return 1;
  }
  std::printf("%u\n", checksum);
  return 0;
}
