// sans under hostile input, through the command line: inputs that are no regular files, outputs
// that would replace what is not the command's own, cut and damaged spectra, awkward options,
// text and names outside ASCII. Every run is bounded in time: a hang is a failure.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "sans/formats/mask_file.h"

namespace {

namespace fs = std::filesystem;
using sans::test_support::Ran;
using sans::test_support::ScratchDir;
using sans::test_support::slurp;

// Runs `sans ARGS` in `dir`, killed after 10 s (status -1 then).
Ran run_bounded(const fs::path& dir, const std::string& args) {
  const std::string command = "cd '" + dir.string() + "' && SANS_DRIVES='" + dir.string() +
                              "' timeout 10 '" SANS_BIN "' " + args + " >.out 2>.err";
  Ran ran;
  const int raw = std::system(command.c_str());
  ran.status = WIFEXITED(raw) && WEXITSTATUS(raw) != 124 ? WEXITSTATUS(raw) : -1;
  ran.out = slurp(dir / ".out");
  ran.err = slurp(dir / ".err");
  return ran;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A raw run of a 64 x 64 detector: the header record (its text as given, blank-padded), then
// the counts high byte first, a spot of counts around cell (30, 34).
std::string raw_run(const std::string& header_text) {
  std::string bytes = header_text;
  bytes.resize(256, ' ');
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int count = 5 + ((x - 30) * (x - 30) + (y - 34) * (y - 34) < 9 ? 4000 : 0);
      bytes += static_cast<char>(count >> 8);
      bytes += static_cast<char>(count & 0xFF);
    }
  }
  return bytes;
}

// A spectrum file of `points` lines (x, y, error), each line 32 characters and CR LF.
std::string spectrum(int points, double error = 0.02236) {
  char line[160];
  std::snprintf(line, sizeof line,
                "  0505. 1,TOZI  ECHANT,  360000,    1800,  1.0000,22/12/202612:00:00,  5.00,  "
                "6.00, 32.00, 32.00,   .50,  1.0000,%3d\r\n",
                points);
  std::string text = line;
  for (int i = 1; i <= points; ++i) {
    std::snprintf(line, sizeof line, "%10.4E %10.4E %10.4E\r\n", 0.01 * i, 2.5 / i,
                  i == points ? error : 0.03);
    text += line;
  }
  return text;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "RUN.DAT", raw_run("  0600TOZI  ECHANT"));
    write_file(dir_ / "ZI0505.01", spectrum(3));
  }
  // A character device like /dev/null, made here; false when this user may not make one.
  bool make_device(const std::string& name) {
    return ::mknod((dir_ / name).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  }
  void make_fifo(const std::string& name) { ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0666), 0); }
  void make_socket(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / name).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ScratchDir dir_;
};

// Every subcommand opens its inputs without waiting and reads none but regular files, and
// none larger than any file of the suite.
TEST_F(HostileInput, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
  const bool devices = make_device("DEV");
  make_fifo("FIFO");
  make_socket("SOCK");
  fs::create_symlink("FIFO", dir_ / "TO_FIFO");
  fs::create_symlink("LOOP_B", dir_ / "LOOP_A");
  fs::create_symlink("LOOP_A", dir_ / "LOOP_B");
  fs::create_directory(dir_ / "DIR");
  {
    // A sparse file of 1 GiB: refused by its size, without a byte read.
    std::ofstream big(dir_ / "BIG", std::ios::binary);
  }
  fs::resize_file(dir_ / "BIG", std::uintmax_t{1} << 30);
  const struct {
    const char* input;
    const char* reason;
  } inputs[] = {
      {"DEV", "not a regular file"},
      {"FIFO", "not a regular file"},
      {"TO_FIFO", "not a regular file"},
      {"SOCK", "not a regular file"},
      {"LOOP_A", "a loop of symbolic links"},
      {"DIR", "is a directory"},
      {"BIG", "1073741824 bytes: larger than any file of the suite"},
  };
  const char* commands[] = {"info", "export", "centre", "image", "plot", "centre --mask",
                            "image --mask"};
  for (const auto& in : inputs) {
    if (std::string(in.input) == "DEV" && !devices) continue;
    for (const std::string command : commands) {
      const bool mask = command.find("--mask") != std::string::npos;
      const std::string output = command == "export" ? " -o X.h5" : " -o X.png";
      const std::string args = command + " " + in.input + (mask ? " RUN.DAT" : "") + output;
      const std::string shown = command == "info" || command.rfind("centre", 0) == 0
                                    ? command + " " + in.input + (mask ? " RUN.DAT" : "")
                                    : args;
      SCOPED_TRACE(shown);
      const Ran ran = run_bounded(dir_.path(), shown);
      EXPECT_EQ(ran.status, 1) << ran.err;
      EXPECT_EQ(ran.err.rfind(std::string("sans: ") + in.input + ": ", 0), 0u) << ran.err;
      EXPECT_NE(ran.err.find(in.reason), std::string::npos) << ran.err;
    }
  }
}

// An output is a regular file or nothing: with --force too, a device, a pipe, a socket, a
// link to one, the input itself (by name, link or hard link) or a loop of links is refused
// and left as it was.
TEST_F(HostileInput, OutputsThatAreNotTheCommandsOwnAreNeverReplaced) {
  const bool devices = make_device("DEV.png");
  make_fifo("FIFO.png");
  make_socket("SOCK.png");
  fs::create_symlink("/proc/self/fd/1", dir_ / "STDOUT.png");
  fs::create_symlink("LOOP_B.png", dir_ / "LOOP_A.png");
  fs::create_symlink("LOOP_A.png", dir_ / "LOOP_B.png");
  // Inputs whose names an output can take: a raw run and a spectrum under .png names.
  write_file(dir_ / "RUN.png", raw_run("  0600TOZI  ECHANT"));
  write_file(dir_ / "SPEC.png", spectrum(3));
  fs::create_hard_link(dir_ / "RUN.png", dir_ / "RUN_HARD.png");
  fs::create_symlink("RUN.png", dir_ / "RUN_LINK.png");
  fs::create_hard_link(dir_ / "SPEC.png", dir_ / "SPEC_HARD.png");
  fs::create_symlink("SPEC.png", dir_ / "SPEC_LINK.png");
  fs::create_hard_link(dir_ / "ZI0505.01", dir_ / "ZI_HARD.csv");
  fs::create_directories(dir_ / "C" / "DATA");
  ASSERT_EQ(setenv("SANS_DRIVES", dir_.path().c_str(), 1), 0);
  ASSERT_TRUE(sans::formats::write_mask_file("C:\\DATA\\MASK", sans::formats::Mask(64),
                                             sans::formats::MaskWriteMode::create_new));
  fs::copy_file(dir_ / "C" / "DATA" / "MASK", dir_ / "MASK.png");
  const std::string run = slurp(dir_ / "RUN.png"), spec = slurp(dir_ / "SPEC.png"),
                    mask = slurp(dir_ / "MASK.png");
  const struct {
    const char* args;
    const char* reason;
  } cases[] = {
      {"image RUN.png -o DEV.png", "a character device (or a link to one)"},
      {"image RUN.png -o FIFO.png", "a pipe (FIFO) (or a link to one)"},
      {"image RUN.png -o SOCK.png", "a socket (or a link to one)"},
      {"image RUN.png -o STDOUT.png", "is the command's own standard output"},
      {"image RUN.png -o LOOP_A.png", "a loop of symbolic links"},
      {"image RUN.png -o RUN.png", "is the input RUN.png itself"},
      {"image RUN.png -o RUN_LINK.png", "is the input RUN.png itself"},
      {"image RUN.png -o RUN_HARD.png", "is the input RUN.png itself"},
      {"image RUN.DAT --mask MASK.png -o MASK.png", "is the input MASK.png itself"},
      {"plot SPEC.png -o DEV.png", "a character device (or a link to one)"},
      {"plot SPEC.png -o FIFO.png", "a pipe (FIFO) (or a link to one)"},
      {"plot SPEC.png -o SPEC.png", "is the input SPEC.png itself"},
      {"plot ZI0505.01 SPEC.png -o SPEC_LINK.png", "is the input SPEC.png itself"},
      {"plot SPEC.png -o SPEC_HARD.png", "is the input SPEC.png itself"},
      {"export --to csv ZI0505.01 -o ZI_HARD.csv", "is the input"},
      {"export --to csv ZI0505.01 -o DEV.png", "a character device (or a link to one)"},
  };
  for (const auto& c : cases) {
    if (std::string(c.args).find("DEV") != std::string::npos && !devices) continue;
    for (const char* force : {"", " --force"}) {
      SCOPED_TRACE(std::string(c.args) + force);
      const Ran ran = run_bounded(dir_.path(), std::string(c.args) + force);
      EXPECT_EQ(ran.status, 1) << ran.err;
      EXPECT_NE(ran.err.find(c.reason), std::string::npos) << ran.err;
    }
  }
  EXPECT_EQ(slurp(dir_ / "RUN.png"), run);
  EXPECT_EQ(slurp(dir_ / "SPEC.png"), spec);
  EXPECT_EQ(slurp(dir_ / "MASK.png"), mask);
  EXPECT_EQ(slurp(dir_ / "ZI_HARD.csv"), slurp(dir_ / "ZI0505.01"));
  if (devices) {
    EXPECT_TRUE(fs::is_character_file(dir_ / "DEV.png"));
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "FIFO.png"));
  EXPECT_TRUE(fs::is_socket(dir_ / "SOCK.png"));
}

// Files that hold less than they say, and options that say nothing.
TEST_F(HostileInput, DamagedFilesAndEmptyOptionsAreRefused) {
  const std::string whole = spectrum(74);
  write_file(dir_ / "CUT.01", whole.substr(0, whole.size() - 6));  // ".2236E-01" cut to ".2236"
  write_file(dir_ / "NONE.01", spectrum(0));
  write_file(dir_ / "NEG.01", spectrum(3, -0.02));
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"info CUT.01", 1, "CUT.01: damaged: the file ends inside line 75"},
      {"export CUT.01", 1, "CUT.01: damaged: the file ends inside line 75"},
      {"plot CUT.01", 1, "CUT.01: damaged: the file ends inside line 75"},
      {"plot NONE.01", 1, "NONE.01: a spectrum without points"},
      {"export NEG.01", 1, "NEG.01: damaged: point 3 has a negative error"},
      {"image RUN.DAT -o ''", 2, "an output file needs a name"},
      {"plot ZI0505.01 -o ''", 2, "an output file needs a name"},
      {"export ZI0505.01 -o ''", 2, "an output file needs a name"},
      {"image RUN.DAT --centre 30,34 --rings 5,,6", 2, "--rings: an empty item"},
      {"image RUN.DAT --centre 30,,34", 2, "--centre: X0,Y0 in cm: an empty item"},
      {"image RUN.DAT --centre 30,34 --rings 1e308", 2, "lies beyond the detector"},
      {"image RUN.DAT --centre 1e20,34", 2, "off the detector"},
      {"image RUN.DAT --centre 30,34 --rings "
       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
       "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,"
       "62,63,64,65",
       2, "65 circles; at most 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_bounded(dir_.path(), c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "CUT.01.h5"));
  EXPECT_FALSE(fs::exists(dir_ / "RUN.DAT.png"));
}

// Text from the files is taken from their code page; names are shown as they are given.
TEST_F(HostileInput, TextAndNamesOutsideAsciiAreShownAsText) {
  // "RÉSEAU" and "ÉTÉ" in code page 437 (É is 0x90).
  write_file(dir_ / "CP437.DAT", raw_run("  0601R\x90SEAU\x90T\x90"));
  write_file(dir_ / "donn\xc3\xa9" "es-\xce\xbb.01", spectrum(3));
  write_file(dir_ / "bad\xff.01", spectrum(3));
  const Ran image = run_bounded(dir_.path(), "image CP437.DAT -o cp437.svg");
  ASSERT_EQ(image.status, 0) << image.err;
  EXPECT_NE(slurp(dir_ / "cp437.svg").find("<svg"), std::string::npos);
  const Ran info = run_bounded(dir_.path(), "info --json 'donn\xc3\xa9" "es-\xce\xbb.01' 'bad\xff.01'");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"file\": \"donn\xc3\xa9" "es-\xce\xbb.01\""), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"file\": \"bad\\\\xff.01\""), std::string::npos) << info.out;
  const Ran plot = run_bounded(dir_.path(), "plot 'bad\xff.01' -o bad.svg");
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(slurp(dir_ / "bad.svg").find("<svg"), std::string::npos);
}

}  // namespace
