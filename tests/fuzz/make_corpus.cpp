// Writes the seed corpora of the fuzz targets: small valid files of every kind, made with the
// suite's own writers. Usage: make_corpus DIR (DIR/<target>/<seed> are created or replaced).
//
// The corpora are kept in the source tree; run this again only when a file layout changes.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sans/anisotropic/sectors.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/formats/sector_regrouping_file.h"
#include "sans/isotropic/regrouping.h"
#include "sans/platform/file.h"

namespace fs = std::filesystem;

namespace {

fs::path out_root;

// A string literal with the zero bytes it holds.
template <std::size_t N>
std::string lit(const char (&text)[N]) {
  return std::string(text, N - 1);
}

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = out_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string drive_file(const char* relative) {
  std::ifstream in(sans::fuzz::drives() / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string raw_run(int n, const std::string& monitor8) {
  std::string bytes(256 * (1 + n * n / 128), '\0');
  std::string header = "  0500TITRE ECHANTILLON   60.0" + monitor8 + "12-22-2026 12:00:00";
  header.resize(127, ' ');
  bytes.replace(0, header.size(), header);
  for (int cell = 0; cell < n * n; ++cell) {
    const int count = (cell * 37) % 700;
    bytes[256 + 2 * cell] = static_cast<char>(count >> 8);
    bytes[256 + 2 * cell + 1] = static_cast<char>(count & 0xFF);
  }
  return bytes;
}

void record_files() {
  using sans::formats::RecordFile;
  RecordFile f = RecordFile::create("C:\\DATA\\SEED.REC");
  for (std::size_t length : {80, 128, 129, 0, 512, 3}) {
    f.write_record(std::vector<std::uint8_t>(length, static_cast<std::uint8_t>(length)));
  }
  f.close();
  seed("record_file", "six_records", "\x01" + drive_file("C/DATA/SEED.REC"));
  seed("record_file", "six_records_needed_80",
       std::string(1, '\x50') + drive_file("C/DATA/SEED.REC"));
  RecordFile::create("C:\\DATA\\EMPTY.REC").close();
  seed("record_file", "empty_file", std::string(1, '\0') + drive_file("C/DATA/EMPTY.REC"));
}

void mask_files() {
  for (int n : {64, 128}) {
    sans::formats::Mask mask(n);
    for (int i = 0; i < n; ++i) mask.eliminate(i, i);
    for (int x = 0; x < n; ++x) mask.eliminate(x, 0);
    const std::string name = sans::formats::mask_file_name('C', "SEED");
    sans::formats::write_mask_file(name, mask, sans::formats::MaskWriteMode::replace);
    seed("mask_file", "mask" + std::to_string(n), drive_file("C/DATA/SEED"));
  }
}

void sregv_file() {
  namespace iso = sans::isotropic;
  iso::ParameterRecord p{};
  // ANG0, X0, Y0, DR, E-D, LAMBDA, PREFACTR, concentration, mode 4K.
  const std::array<float, 9> values = {0.0f, 32.0f, 32.0f, 1.0f, 5.0f, 6.0f, 1.0f, 0.5f, 4.0f};
  for (std::size_t i = 0; i < values.size(); ++i) p[i] = values[i];
  iso::set_mask_name(p, iso::kNoMask);
  const iso::Detector detector = iso::detector_for_mode(4.0f);
  if (iso::parameter_fault(p, detector)) {
    std::cerr << "make_corpus: the SREGV.P parameters are refused\n";
    std::exit(1);
  }
  sans::formats::RecordFile out =
      sans::formats::RecordFile::create(sans::formats::kRingRegroupingFile);
  sans::formats::MaskWalker no_mask(detector.n);
  iso::RingTables tables;
  if (iso::write_ring_map(p, detector, no_mask, out, tables) != iso::MapResult::done) std::exit(1);
  out.close();
  seed("sregv", "no_mask_4k", drive_file("C/DATA/SREGV.P"));
}

void srega_file() {
  namespace an = sans::anisotropic;
  an::Parameters p{};
  an::P(p, 1) = 0.0f;    // angle from
  an::P(p, 2) = 360.0f;  // angle to
  an::P(p, 3) = 10.0f;   // sector width
  an::P(p, 4) = 15.0f;   // mean radius of the annulus, cm
  an::P(p, 5) = 10.0f;   // annulus width, cm
  an::P(p, 6) = 32.0f;   // X0
  an::P(p, 7) = 32.0f;   // Y0
  an::P(p, 8) = 4.0f;    // detector mode
  an::P(p, 9) = 5.0f;    // distance, m
  an::P(p, 10) = 6.0f;   // wavelength
  an::P(p, 11) = 1.0f;   // prefactor
  an::P(p, 12) = 0.5f;   // concentration
  an::set_mask_name(p, "*AUCUN* ");
  const an::Geometry g = an::derive_geometry(p);
  sans::formats::RecordFile out =
      sans::formats::RecordFile::create(sans::formats::kSectorRegroupingFile);
  sans::formats::write_parameters(out, p);
  sans::formats::MaskWalker no_mask(g.n);
  an::SectorTables tables;
  an::compute_sector_map(
      p, g, no_mask,
      [&out](std::span<const std::int16_t> r) { sans::formats::write_map_record(out, r); }, tables);
  sans::formats::write_summary(out, tables);
  out.close();
  seed("srega", "no_mask_4k", drive_file("C/DATA/SREGA.P"));
}

const char* kSpectrum =
    "  0500.00,TITRE ECHAN,    1000,    60.0,   1.0000,12-22-2026 12:00:00,   5.00,   6.00,"
    "  32.00,  32.00,   1.00,   .5000, 3\r\n"
    " .1000E-01  .2500E+01  .1000E+00\r\n"
    " .2000E-01  .1250E+01  .5000E-01\r\n"
    " .3000E-01  .6250E+00 -.2500E-01\r\n";

const char* kRingRun =
    "512\r\nTITRE\r\n123456\r\n600\r\n1\r\n2\r\n05/12/2026 14:30:00\r\n5.0\r\n6.0\r\nECHANT\r\n"
    "     100      200      300      400      500      600      700      800\r\n"
    "     900     1000     1100     1200     1300     1400     1500     1600\r\n"
    "    1700     1800     1900     2000     2100     2200     2300     2400\r\n"
    "    2500     2600     2700     2800     2900     3000     3100     3200\r\n";

void text_seeds() {
  seed("number_entry", "numbers", "500,510\n-1.5E-2, 3\n7,,9\n1 000\n");
  seed("number_entry", "errors", "1-2\n12a\n123456789012345678901\n   \n");
  seed("record_templates", "file_created",
       lit("(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)\n"
           "\x02"
           "\x06"
           "ZI0500"
           "\0"
           "\x00"
           "\x03\x00\x00\x00"
           "\x07"
           "  12"));
  seed("record_templates", "points",
       lit("(E10.4,1X,E10.4,1X,E10.4)\n"
           "\x01\x00\x00\x48\x41\x01\x00\x00\x00\xbf\x01\x00\x00\x00\x00"));
  seed("record_templates", "parameter_table",
       lit("(' PARAMETRES :'/(2(I3,2X,A8,' = ',F8.4,8X)))\n"
           "\x00\x01\x00\x00\x00\x08X0  CMS.\0\x01\x00\x00\x00\x42"));
  seed("record_templates", "monitor",
       lit("(I8)\n"
           "\x00\x00\x00\x00\x00\x03    1000"));
  seed("record_templates", "fixed",
       lit("(F8.4,',',F6.2,I4,2A4)\n"
           "\x01\x00\x00\x00\x3f\x01\x00\x00\xfc\x41\x00\x39\x30\x00\x00"));
  seed("spectrum_file", "three_points", kSpectrum);
  seed("item_reader", "spectrum", std::string("ttttttttttttnnnnnnnnn\n") + kSpectrum);
  seed("item_reader", "settings",
       "tnl\n12,15,\"VGA, Paradise\",\"TOZI\",\"ZI\",\"C\",1,0,\"S\"\r\n");
  seed("ring_run", "run_512", kRingRun);
  seed("settings", "grafel", "12,15,\"VGA, Paradise\",\"TOZI\",\"ZI\",\"C\",1,0,\"S\"\r\n");
  seed("settings", "corrix", "\"TOZI\",\"C\",\"N\",\"\"\r\n");
  seed("raw_file", "run_4k", raw_run(64, "    1000"));
  seed("raw_file", "header_only", raw_run(0, "   12345"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_corpus DIR\n";
    return 2;
  }
  out_root = argv[1];
  sans::fuzz::drives();
  record_files();
  mask_files();
  sregv_file();
  srega_file();
  text_seeds();
  return 0;
}
