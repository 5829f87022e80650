// Frames of an area detector in NeXus/HDF5 run files, read with libhdf5 (compressed datasets
// included), and the one writer of such files (the synthetic experiment and the tests write
// them; the instruments write the real ones).
//
// A frame is a dataset of rows x columns (the columns the fast axis), or of layers x rows x
// columns summed over the layers; the monitor and the counting time are numbers, or datasets
// of the same file whose elements are summed. A mask is a boolean (or integer) dataset of rows x
// columns, true for a bad pixel. Every fault (a file that cannot be opened, a missing dataset,
// a shape that is not the detector's, a dataset that is not numeric or cannot be read) throws
// FrameError naming the file and the dataset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sans::formats {

class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number given as it is, or the path of a dataset in the run file.
using FrameValue = std::variant<double, std::string>;

struct FrameRequest {
  std::string data;  // the frame's dataset, e.g. "/entry/data/data"
  FrameValue monitor = 1.0;
  FrameValue time = 0.0;
  int nx = 0, ny = 0;  // the detector's columns and rows the frame must have
};

struct Frame {
  int nx = 0, ny = 0;
  std::vector<double> counts;  // ny * nx, row after row
  int layers = 1;              // the layers summed (1 for a 2D dataset)
  double monitor = 0;
  double time = 0;
};

// libhdf5 serialises its calls behind one lock of its own, which threads contending for call
// after call make many times slower than taking turns: the readers and writers of HDF5 files
// make their calls in turns, each a whole sequence of calls behind this lock, and do the rest
// of their work (the decoding of a frame's chunks) outside it.
std::unique_lock<std::mutex> library_turn();

// Everything read_frame checks, without reading the counts: for refusing a plan's runs before
// any computation.
void check_frame(const std::filesystem::path& file, const FrameRequest& request);
Frame read_frame(const std::filesystem::path& file, const FrameRequest& request);

// Reads frames one after the other in buffers kept from frame to frame, the counts of a frame
// handed back included: a series read by one reader does not allocate (and fault in) new memory
// for every frame. One reader serves one thread at a time.
class FrameReader {
 public:
  FrameReader();
  ~FrameReader();
  FrameReader(FrameReader&&) noexcept;
  FrameReader& operator=(FrameReader&&) noexcept;
  // As read_frame.
  Frame read(const std::filesystem::path& file, const FrameRequest& request);
  // The memory of a frame no longer needed, for the counts of the next.
  void recycle(Frame&& frame);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

// A mask dataset of ny x nx: nx * ny bytes in frame order, 1 for a bad pixel.
std::vector<std::uint8_t> read_mask_dataset(const std::filesystem::path& file,
                                            const std::string& dataset, int nx, int ny);

// True when the file begins with the HDF5 signature (a run file of frames, not a raw run of the
// suite).
bool is_hdf5_file(const std::filesystem::path& file);

// A NeXus run file as written here: /entry/data/data (unsigned 32-bit counts, 2D or 3D, chunked
// by layer and compressed with deflate when asked), /entry/monitor/integral, /entry/duration.
struct FrameWrite {
  int nx = 0, ny = 0;
  int layers = 0;  // 0: a 2D dataset; n: a 3D dataset of n layers
  std::vector<std::uint32_t> counts;  // max(layers, 1) * ny * nx
  double monitor = 0;
  double time = 0;
  int deflate = 4;  // compression level 1 ... 9, 0 for none
};
// The bytes of the file, built in memory; they are stored through the file layer's commit.
std::string frame_file_image(const FrameWrite& frame);
// A file holding one boolean dataset `name` (at the root) of ny x nx, true for a bad pixel.
std::string mask_file_image(int nx, int ny, const std::vector<std::uint8_t>& bad,
                            const std::string& name = "mask");

// ---- The shape of a frame dataset, for the commands that take a frame of any size ----------

struct FrameShape {
  int nx = 0, ny = 0;  // columns (the fast axis) and rows
  int layers = 1;      // the layers a 3D dataset sums (1 for a 2D dataset)
};
// The shape of the frame dataset `dataset`, checked as read_frame checks it (a numeric dataset
// of 2 or 3 dimensions, not empty; at most 65536 columns and rows, 2^28 pixels). Throws
// FrameError naming the file and the dataset.
FrameShape frame_shape(const std::filesystem::path& file, const std::string& dataset);

// ---- end of the shape of a frame dataset ----------------------------------------------------

}  // namespace sans::formats
