// Frames of NeXus/HDF5 run files: read back as written (compressed or not, 2D or 3D summed,
// monitor and time as datasets or numbers, boolean masks), and every bad file or dataset
// refused with a message that names the file and the dataset.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <hdf5.h>

#include "sans/formats/frame_file.h"

namespace fs = std::filesystem;
namespace sf = sans::formats;

namespace {

class FrameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-frames-XXXXXX";
    dir_ = mkdtemp(templ);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path store(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A frame of nx x ny with layers (0: 2D) whose pixel p of layer k counts p % 1000 + k.
  static sf::FrameWrite frame(int nx, int ny, int layers, int deflate) {
    sf::FrameWrite f;
    f.nx = nx;
    f.ny = ny;
    f.layers = layers;
    f.deflate = deflate;
    f.monitor = 12345.0;
    f.time = 600.0;
    const int n = std::max(layers, 1);
    for (int k = 0; k < n; ++k) {
      for (int p = 0; p < nx * ny; ++p) f.counts.push_back(static_cast<std::uint32_t>(p % 1000 + k));
    }
    return f;
  }
  static sf::FrameRequest request(int nx, int ny) {
    sf::FrameRequest r;
    r.data = "/entry/data/data";
    r.monitor = std::string("/entry/monitor/integral");
    r.time = std::string("/entry/duration");
    r.nx = nx;
    r.ny = ny;
    return r;
  }

  fs::path dir_;
};

TEST_F(FrameFile, ReadsTwoDimensionalFramesCompressedOrNot) {
  for (const int deflate : {0, 6}) {
    const fs::path path = store("run.nxs", sf::frame_file_image(frame(40, 30, 0, deflate)));
    ASSERT_TRUE(sf::is_hdf5_file(path));
    const sf::Frame f = sf::read_frame(path, request(40, 30));
    EXPECT_EQ(f.nx, 40);
    EXPECT_EQ(f.ny, 30);
    EXPECT_EQ(f.layers, 1);
    EXPECT_EQ(f.monitor, 12345.0);
    EXPECT_EQ(f.time, 600.0);
    ASSERT_EQ(f.counts.size(), 1200u);
    for (std::size_t p = 0; p < f.counts.size(); ++p) ASSERT_EQ(f.counts[p], static_cast<double>(p % 1000));
  }
}

TEST_F(FrameFile, SumsAThreeDimensionalFrameOverItsFirstAxis) {
  // Layers k = 0 ... 4 of p % 1000 + k: the sum is 5 (p % 1000) + 10.
  const fs::path path = store("stack.nxs", sf::frame_file_image(frame(17, 23, 5, 4)));
  sf::FrameRequest r = request(17, 23);
  r.monitor = 2.5e6;  // numbers given in the plan, not read from the file
  r.time = 30.0;
  const sf::Frame f = sf::read_frame(path, r);
  EXPECT_EQ(f.layers, 5);
  EXPECT_EQ(f.monitor, 2.5e6);
  EXPECT_EQ(f.time, 30.0);
  for (std::size_t p = 0; p < f.counts.size(); ++p) {
    ASSERT_EQ(f.counts[p], 5.0 * static_cast<double>(p % 1000) + 10.0) << p;
  }
}

// A dataset written here by libhdf5 itself in a layout of its own: element type, byte order,
// chunks that do not divide the frame, filters, a user block before the HDF5 data; its values
// v(k, r, c) = (k + 1) * (r * 31 - c * 7) (layers 0: a 2D dataset, k = 0).
void write_layout(const fs::path& path, hid_t file_type, int layers, const hsize_t* chunk,
                  bool shuffle, int deflate, hsize_t user_block = 0) {
  const int rank = layers > 0 ? 3 : 2;
  const hsize_t dims3[3] = {static_cast<hsize_t>(layers), 19, 23};
  const hsize_t* dims = rank == 3 ? dims3 : dims3 + 1;
  std::vector<double> values;
  for (int k = 0; k < std::max(layers, 1); ++k) {
    for (int r = 0; r < 19; ++r) {
      for (int c = 0; c < 23; ++c) values.push_back((k + 1) * (r * 31.0 - c * 7.0));
    }
  }
  const hid_t file_create = H5Pcreate(H5P_FILE_CREATE);
  if (user_block > 0) H5Pset_userblock(file_create, user_block);
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, file_create, H5P_DEFAULT);
  H5Pclose(file_create);
  const hid_t group = H5Gcreate2(file, "/entry", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t space = H5Screate_simple(rank, dims, nullptr);
  const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
  if (chunk != nullptr) {
    H5Pset_chunk(create, rank, chunk);
    if (shuffle) H5Pset_shuffle(create);
    if (deflate > 0) H5Pset_deflate(create, static_cast<unsigned>(deflate));
  }
  const hid_t set = H5Dcreate2(file, "/entry/frames", file_type, space, H5P_DEFAULT, create,
                               H5P_DEFAULT);
  H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
  H5Dclose(set);
  H5Pclose(create);
  H5Sclose(space);
  H5Gclose(group);
  H5Fclose(file);
}

TEST_F(FrameFile, ReadsTheLayoutsOfOtherWriters) {
  struct Case {
    const char* what;
    hid_t type;
    std::vector<hsize_t> chunk;  // empty: contiguous
    bool shuffle;
    int deflate;
  };
  const Case cases[] = {
      {"int16 big-endian, chunks across the edges, shuffled and deflated", H5T_STD_I16BE,
       {2, 5, 7}, true, 5},
      {"float32, one chunk a layer, deflated", H5T_IEEE_F32LE, {1, 19, 23}, false, 1},
      {"float64 big-endian, shuffled only", H5T_IEEE_F64BE, {3, 8, 8}, true, 0},
      {"int32, chunked without filters", H5T_STD_I32LE, {1, 4, 23}, false, 0},
      {"int32, chunks across the edges, shuffled and deflated", H5T_STD_I32LE, {2, 6, 10}, true,
       3},
      {"float32, one chunk a layer, shuffled and deflated", H5T_IEEE_F32LE, {1, 19, 23}, true, 2},
      {"int64 contiguous", H5T_STD_I64LE, {}, false, 0},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_ / "layout.h5";
    write_layout(path, c.type, 3, c.chunk.empty() ? nullptr : c.chunk.data(), c.shuffle,
                 c.deflate);
    sf::FrameRequest r;
    r.data = "/entry/frames";
    r.nx = 23;
    r.ny = 19;
    const sf::Frame f = sf::read_frame(path, r);
    ASSERT_EQ(f.counts.size(), 19u * 23u) << c.what;
    for (int row = 0; row < 19; ++row) {
      for (int col = 0; col < 23; ++col) {
        // The sum over layers k = 0, 1, 2 of (k + 1) v = 6 v.
        ASSERT_EQ(f.counts[static_cast<std::size_t>(row * 23 + col)], 6 * (row * 31.0 - col * 7.0))
            << c.what << " at row " << row << ", column " << col;
      }
    }
  }
}

TEST_F(FrameFile, ReadsFramesOneAfterTheOtherInTheMemoryOfTheLast) {
  // One reader for frames of every layout, each frame handed back before the next is read, so
  // that each is read into the memory of another kind: nothing of the last may be left.
  struct Case {
    const char* what;
    hid_t type;
    int layers;                  // 0: a 2D dataset
    std::vector<hsize_t> chunk;  // empty: contiguous
    bool shuffle;
    int deflate;
    hsize_t user_block;
  };
  const Case cases[] = {
      {"2D int32, chunks across the edges, shuffled and deflated", H5T_STD_I32LE, 0, {6, 10},
       true, 3, 0},
      {"2D int16, one chunk, deflated", H5T_STD_I16LE, 0, {19, 23}, false, 4, 0},
      {"3D int32, chunks across the edges, shuffled and deflated", H5T_STD_I32LE, 3, {2, 6, 10},
       true, 3, 0},
      {"2D int16 big-endian, chunks of 5 x 7, shuffled", H5T_STD_I16BE, 0, {5, 7}, true, 0, 0},
      {"2D float64 contiguous", H5T_IEEE_F64LE, 0, {}, false, 0, 0},
      {"2D int32 behind a user block, chunked and deflated", H5T_STD_I32LE, 0, {4, 23}, true, 6,
       512},
      {"3D float32 behind a user block, one chunk a layer", H5T_IEEE_F32LE, 2, {1, 19, 23}, false,
       2, 1024},
  };
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    paths.push_back(dir_ / ("layout" + std::to_string(i) + ".h5"));
    write_layout(paths.back(), c.type, c.layers, c.chunk.empty() ? nullptr : c.chunk.data(),
                 c.shuffle, c.deflate, c.user_block);
  }
  sf::FrameReader reader;
  sf::FrameRequest r;
  r.data = "/entry/frames";
  r.nx = 23;
  r.ny = 19;
  // Forward, then backward: every case follows two others.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < std::size(cases); ++i) order.push_back(i);
  for (std::size_t i = std::size(cases); i-- > 0;) order.push_back(i);
  for (const std::size_t i : order) {
    const Case& c = cases[i];
    sf::Frame f = reader.read(paths[i], r);
    ASSERT_EQ(f.counts.size(), 19u * 23u) << c.what;
    EXPECT_EQ(f.layers, std::max(c.layers, 1)) << c.what;
    // The sum over layers k of (k + 1) v.
    const int n = std::max(c.layers, 1);
    const double factor = n * (n + 1) / 2.0;
    for (int row = 0; row < 19; ++row) {
      for (int col = 0; col < 23; ++col) {
        ASSERT_EQ(f.counts[static_cast<std::size_t>(row * 23 + col)],
                  factor * (row * 31.0 - col * 7.0))
            << c.what << " at row " << row << ", column " << col;
      }
    }
    reader.recycle(std::move(f));
  }
}

TEST_F(FrameFile, ReadsABooleanMask) {
  std::vector<std::uint8_t> bad(12 * 7, 0);
  bad[0] = bad[13] = bad[83] = 1;
  const fs::path path = store("mask.h5", sf::mask_file_image(12, 7, bad));
  EXPECT_EQ(sf::read_mask_dataset(path, "/mask", 12, 7), bad);
  try {
    sf::read_mask_dataset(path, "/mask", 7, 12);
    ADD_FAILURE() << "a mask of the wrong shape accepted";
  } catch (const sf::FrameError& error) {
    EXPECT_NE(std::string(error.what()).find(path.string() + ": /mask"), std::string::npos);
  }
}

TEST_F(FrameFile, RefusesBadFilesNamingTheFileAndTheDataset) {
  const fs::path good = store("run.nxs", sf::frame_file_image(frame(40, 30, 0, 0)));
  const fs::path four = store("four.nxs", sf::frame_file_image(frame(40, 30, 2, 0)));
  const fs::path text = store("notes.nxs", "not an HDF5 file\n");
  struct Case {
    const char* what;
    fs::path file;
    sf::FrameRequest request;
    std::string expected;  // in the message
  };
  sf::FrameRequest wrong_shape = request(30, 40);
  sf::FrameRequest missing_dataset = request(40, 30);
  missing_dataset.data = "/entry/data/counts";
  sf::FrameRequest missing_group = request(40, 30);
  missing_group.data = "/entry/detector/data";
  sf::FrameRequest missing_monitor = request(40, 30);
  missing_monitor.monitor = std::string("/entry/monitor/total");
  sf::FrameRequest group_as_data = request(40, 30);
  group_as_data.data = "/entry/data";
  sf::FrameRequest relative = request(40, 30);
  relative.data = "entry/data/data";
  const Case cases[] = {
      {"shape", good, wrong_shape, ": /entry/data/data: a frame of 40 x 30 pixels"},
      {"dataset", good, missing_dataset, ": /entry/data/counts: no such dataset"},
      {"group", good, missing_group, "(/entry/detector is missing)"},
      {"monitor", good, missing_monitor, ": /entry/monitor/total: no such dataset"},
      {"group as data", good, group_as_data, ": /entry/data: not a dataset"},
      {"relative path", good, relative, "a dataset path begins with /"},
      {"not HDF5", text, request(40, 30), ": not an HDF5 file"},
      {"missing file", dir_ / "absent.nxs", request(40, 30), ": no such file"},
      {"3D of the wrong shape", four, request(30, 40), "a frame of 40 x 30 pixels"},
  };
  for (const Case& c : cases) {
    for (const bool read : {false, true}) {
      try {
        if (read) {
          sf::read_frame(c.file, c.request);
        } else {
          sf::check_frame(c.file, c.request);
        }
        ADD_FAILURE() << c.what << " accepted";
      } catch (const sf::FrameError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(c.file.string(), 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
      }
    }
  }
}

}  // namespace
