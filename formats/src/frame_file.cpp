// Frames of NeXus/HDF5 run files: the reader and the one writer.
#include "sans/formats/frame_file.h"

#include <fcntl.h>
#include <hdf5.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace sans::formats {

namespace {

// One HDF5 identifier, closed with its own close function.
class Handle {
 public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    std::swap(id_, other.id_);
    std::swap(close_, other.close_);
    return *this;
  }
  ~Handle() {
    if (id_ >= 0 && close_ != nullptr) close_(id_);
  }
  bool valid() const { return id_ >= 0; }
  operator hid_t() const { return id_; }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// The errors of libhdf5 are reported here, not printed by the library.
void quiet() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

std::string where(const std::filesystem::path& file, const std::string& dataset) {
  return file.string() + ": " + dataset;
}

Handle open_file(const std::filesystem::path& file) {
  quiet();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw FrameError(file.string() + ": no such file");
  }
  Handle f(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (f.valid()) return f;
  // Why not, told only when it cannot be opened (asking first costs every run a second open).
  if (H5Fis_hdf5(file.c_str()) <= 0) {
    throw FrameError(file.string() + ": not an HDF5 file, or unreadable");
  }
  throw FrameError(file.string() + ": cannot be opened as an HDF5 file");
}

// The dataset at an absolute path, each link of the path tested so that a missing group is
// told as such rather than failing inside the library.
Handle open_dataset(hid_t file, const std::filesystem::path& name, const std::string& dataset) {
  if (dataset.empty() || dataset.front() != '/') {
    throw FrameError(where(name, dataset) + ": a dataset path begins with /");
  }
  std::string prefix;
  std::size_t at = 1;
  while (at <= dataset.size()) {
    const std::size_t slash = dataset.find('/', at);
    const std::size_t end = slash == std::string::npos ? dataset.size() : slash;
    if (end > at) {
      prefix.push_back('/');
      prefix.append(dataset, at, end - at);
      if (H5Lexists(file, prefix.c_str(), H5P_DEFAULT) <= 0 ||
          H5Oexists_by_name(file, prefix.c_str(), H5P_DEFAULT) <= 0) {
        throw FrameError(where(name, dataset) + ": no such dataset (" + prefix + " is missing)");
      }
    }
    at = end + 1;
  }
  // Only the basic information (the type), not the whole object header.
#if H5_VERSION_GE(1, 12, 0)
  H5O_info2_t info{};
  const herr_t found = H5Oget_info_by_name3(file, dataset.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT);
#else
  H5O_info_t info{};
  const herr_t found = H5Oget_info_by_name2(file, dataset.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT);
#endif
  if (found < 0 || info.type != H5O_TYPE_DATASET) {
    throw FrameError(where(name, dataset) + ": not a dataset");
  }
  Handle set(H5Dopen2(file, dataset.c_str(), H5P_DEFAULT), H5Dclose);
  if (!set.valid()) throw FrameError(where(name, dataset) + ": cannot be opened");
  return set;
}

std::vector<hsize_t> dimensions(hid_t set) {
  Handle space(H5Dget_space(set), H5Sclose);
  const int rank = space.valid() ? H5Sget_simple_extent_ndims(space) : -1;
  if (rank < 0) return {};
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space, dims.data(), nullptr);
  return dims;
}

H5T_class_t type_class(hid_t set) {
  Handle type(H5Dget_type(set), H5Tclose);
  return type.valid() ? H5Tget_class(type) : H5T_NO_CLASS;
}

bool numeric(H5T_class_t c) { return c == H5T_INTEGER || c == H5T_FLOAT; }

std::string shape_text(const std::vector<hsize_t>& dims) {
  std::string text;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) text += " x ";
    text += std::to_string(dims[i]);
  }
  return text.empty() ? "a scalar" : text;
}

// Checks the frame dataset; returns its layers (1 for a 2D dataset).
hsize_t check_frame_dataset(hid_t set, const std::filesystem::path& name,
                            const FrameRequest& request) {
  if (!numeric(type_class(set))) throw FrameError(where(name, request.data) + ": not numeric");
  const std::vector<hsize_t> dims = dimensions(set);
  if (dims.size() != 2 && dims.size() != 3) {
    throw FrameError(where(name, request.data) + ": of " + shape_text(dims) +
                     "; a frame has 2 dimensions (rows x columns), or 3 summed over the first");
  }
  const hsize_t rows = dims[dims.size() - 2];
  const hsize_t cols = dims[dims.size() - 1];
  if (rows != static_cast<hsize_t>(request.ny) || cols != static_cast<hsize_t>(request.nx)) {
    throw FrameError(where(name, request.data) + ": a frame of " + std::to_string(cols) + " x " +
                     std::to_string(rows) + " pixels (columns x rows), the detector has " +
                     std::to_string(request.nx) + " x " + std::to_string(request.ny));
  }
  const hsize_t layers = dims.size() == 3 ? dims[0] : 1;
  if (layers == 0) throw FrameError(where(name, request.data) + ": holds no frame");
  return layers;
}

// A numeric dataset read whole as doubles.
std::vector<double> read_doubles(hid_t set, const std::filesystem::path& name,
                                 const std::string& dataset) {
  if (!numeric(type_class(set))) throw FrameError(where(name, dataset) + ": not numeric");
  Handle space(H5Dget_space(set), H5Sclose);
  const hssize_t n = space.valid() ? H5Sget_simple_extent_npoints(space) : -1;
  if (n <= 0) throw FrameError(where(name, dataset) + ": holds no value");
  std::vector<double> values(static_cast<std::size_t>(n));
  if (H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
    throw FrameError(where(name, dataset) +
                     ": cannot be read (damaged, or compressed by a filter not available)");
  }
  return values;
}

// A monitor or time: the number itself, or the sum of the dataset's elements.
double value_of(hid_t file, const std::filesystem::path& name, const FrameValue& value,
                const char* what) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  const std::string& dataset = std::get<std::string>(value);
  Handle set = open_dataset(file, name, dataset);
  double sum = 0;
  for (const double v : read_doubles(set, name, dataset)) sum += v;
  if (!std::isfinite(sum)) {
    throw FrameError(where(name, dataset) + ": the " + std::string(what) + " is not a number");
  }
  return sum;
}


// The fast reading of a chunked frame: the library only tells where the chunks are stored (in
// its turn), their stored bytes are read from the file as they are (by pread on a duplicate of
// the library's own descriptor, or by H5Dread_chunk where the addresses are not plain offsets),
// then decoded here (deflate, shuffle) and converted, outside the library, whose calls are
// serialised: frames of several runs read at once are read and decoded at once. Only the common layouts are taken this way (integer or floating-point
// elements, no filter but deflate and shuffle, every chunk stored); the others are read by
// H5Dread.
struct ElementType {
  bool is_float = false, is_signed = false, big_endian = false;
  std::size_t size = 0;
};

std::optional<ElementType> element_type(hid_t set) {
  Handle type(H5Dget_type(set), H5Tclose);
  if (!type.valid()) return std::nullopt;
  ElementType e;
  const H5T_class_t c = H5Tget_class(type);
  e.size = H5Tget_size(type);
  const H5T_order_t order = H5Tget_order(type);
  if (order != H5T_ORDER_LE && order != H5T_ORDER_BE) return std::nullopt;
  e.big_endian = order == H5T_ORDER_BE;
  if (c == H5T_INTEGER) {
    if (e.size != 1 && e.size != 2 && e.size != 4 && e.size != 8) return std::nullopt;
    e.is_signed = H5Tget_sign(type) == H5T_SGN_2;
    return e;
  }
  if (c == H5T_FLOAT) {
    // Only the IEEE layouts of the native float and double.
    if (e.size == 4 && H5Tequal(type, e.big_endian ? H5T_IEEE_F32BE : H5T_IEEE_F32LE) > 0) {
      e.is_float = true;
      return e;
    }
    if (e.size == 8 && H5Tequal(type, e.big_endian ? H5T_IEEE_F64BE : H5T_IEEE_F64LE) > 0) {
      e.is_float = true;
      return e;
    }
  }
  return std::nullopt;
}

// Element i of a decoded chunk, from its bytes in the file's order.
double element(const unsigned char* bytes, const ElementType& e) {
  std::uint64_t u = 0;
  for (std::size_t b = 0; b < e.size; ++b) {
    const std::size_t at = e.big_endian ? b : e.size - 1 - b;
    u = (u << 8) | bytes[at];
  }
  if (e.is_float) {
    if (e.size == 4) {
      const auto bits = static_cast<std::uint32_t>(u);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  if (e.is_signed && e.size < 8 && (u >> (8 * e.size - 1)) != 0) {
    u |= ~std::uint64_t{0} << (8 * e.size);  // sign extension
  }
  return e.is_signed ? static_cast<double>(static_cast<std::int64_t>(u)) : static_cast<double>(u);
}

// Calls f with a value of the native type of e (the native little-endian integer and IEEE
// types); false, f not called, for the others.
template <typename F>
bool on_native_type(const ElementType& e, F&& f) {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    if (e.big_endian) return false;
    switch (e.size * 4 + (e.is_float ? 2 : 0) + (e.is_signed ? 1 : 0)) {
      case 1 * 4: f(std::uint8_t{}); return true;
      case 1 * 4 + 1: f(std::int8_t{}); return true;
      case 2 * 4: f(std::uint16_t{}); return true;
      case 2 * 4 + 1: f(std::int16_t{}); return true;
      case 4 * 4: f(std::uint32_t{}); return true;
      case 4 * 4 + 1: f(std::int32_t{}); return true;
      case 8 * 4: f(std::uint64_t{}); return true;
      case 8 * 4 + 1: f(std::int64_t{}); return true;
      case 4 * 4 + 2: f(float{}); return true;
      case 8 * 4 + 2: f(double{}); return true;
      default: return false;
    }
  }
}

// The decoded elements of a chunk: one after the other, or still shuffled (byte b of element i
// at b * elements + i, the bytes of each element in the file's order), the shuffle being undone
// as the elements are added rather than in a copy of the chunk.
struct ChunkElements {
  const unsigned char* bytes = nullptr;
  std::size_t elements = 0;
  bool shuffled = false;
};

// Adds `count` elements of a chunk, from element `first` on, to `to` (stores them there when
// Store: the first and only values of those pixels).
template <bool Store>
void put(double& to, double value) {
  if constexpr (Store) {
    to = value;
  } else {
    to += value;
  }
}

template <bool Store>
void add_elements(const ChunkElements& chunk, std::size_t first, std::size_t count,
                  const ElementType& e, double* to) {
  if (!chunk.shuffled) {
    const unsigned char* from = chunk.bytes + first * e.size;
    const bool native = on_native_type(e, [&](auto tag) {
      using T = decltype(tag);
      for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, from + i * sizeof(T), sizeof(T));
        put<Store>(to[i], static_cast<double>(v));
      }
    });
    if (!native) {
      for (std::size_t i = 0; i < count; ++i) put<Store>(to[i], element(from + i * e.size, e));
    }
    return;
  }
  const unsigned char* planes = chunk.bytes + first;
  const std::size_t n = chunk.elements;
  const bool native = on_native_type(e, [&](auto tag) {
    // The elements rebuilt plane by plane, a block at a time (each pass a straight run over
    // one plane), then converted.
    using T = decltype(tag);
    using Word = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    // Whole blocks have a fixed count, so that the compiler can vectorise their loops.
    constexpr std::size_t kBlock = 256;
    std::array<Word, kBlock> word;
    auto block = [&](std::size_t at, auto m) {
      for (std::size_t i = 0; i < m; ++i) word[i] = planes[at + i];
      for (std::size_t k = 1; k < sizeof(T); ++k) {
        const unsigned char* plane = planes + k * n + at;
        for (std::size_t i = 0; i < m; ++i) {
          word[i] = static_cast<Word>(word[i] | Word{plane[i]} << (8 * k));
        }
      }
      double* out = to + at;
      for (std::size_t i = 0; i < m; ++i) {
        put<Store>(out[i], static_cast<double>(std::bit_cast<T>(word[i])));
      }
    };
    std::size_t at = 0;
    for (; at + kBlock <= count; at += kBlock) {
      block(at, std::integral_constant<std::size_t, kBlock>{});
    }
    if (at < count) block(at, count - at);
  });
  if (!native) {
    std::array<unsigned char, 8> b{};
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < e.size; ++k) b[k] = planes[k * n + i];
      put<Store>(to[i], element(b.data(), e));
    }
  }
}

// A buffer of bytes, left uninitialised: each is written before it is read. It keeps its memory
// when resized smaller, for the next chunk or frame.
class Bytes {
 public:
  unsigned char* data() { return data_.get(); }
  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void resize(std::size_t size) {
    if (size > capacity_) {
      data_ = std::make_unique_for_overwrite<unsigned char[]>(size);
      capacity_ = size;
    }
    size_ = size;
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates a zlib stream (the deflate filter's) that must fill `out` exactly.
bool inflate_bytes(libdeflate_decompressor* d, const Bytes& in, Bytes& out) {
  std::size_t used = 0;
  return libdeflate_zlib_decompress_ex(d, in.data(), in.size(), out.data(), out.size(), &used,
                                       nullptr) == LIBDEFLATE_SUCCESS;
}

// Undoes the shuffle filter into `out`: the bytes were grouped by their place in the element.
void unshuffle(const Bytes& in, std::size_t size, Bytes& out) {
  out.resize(in.size());
  const std::size_t n = in.size() / size;
  for (std::size_t b = 0; b < size; ++b) {
    const unsigned char* from = in.data() + b * n;
    for (std::size_t i = 0; i < n; ++i) out.data()[i * size + b] = from[i];
  }
  // Bytes beyond n * size (none for whole elements) stay as they were.
  std::memcpy(out.data() + n * size, in.data() + n * size, in.size() - n * size);
}

// A chunked frame's chunks as stored, located in one turn of the library, and what decoding them
// needs.
struct StoredChunk {
  std::array<hsize_t, 3> offset{};
  std::uint32_t filter_mask = 0;
  haddr_t address = HADDR_UNDEF;  // where its bytes lie in the file, when read directly
  std::size_t size = 0;
  Bytes bytes;
};

// A file descriptor of our own, closed when let go.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct StoredChunks {
  std::vector<hsize_t> dims;
  std::array<hsize_t, 3> chunk_dims{};
  std::vector<H5Z_filter_t> pipeline;
  ElementType type;
  std::size_t elements = 0;  // of a chunk
  std::vector<StoredChunk> chunks;
  // The file opened by the library, duplicated, when the chunks' bytes are read directly from
  // it (outside the library's turn) rather than by H5Dread_chunk.
  Descriptor file;
};

// A duplicate of the descriptor under which the library reads `file`, when the file addresses
// of its chunks are offsets in it: the default driver (one POSIX file) and no user block.
Descriptor direct_descriptor(hid_t file) {
  Handle access(H5Fget_access_plist(file), H5Pclose);
  Handle create(H5Fget_create_plist(file), H5Pclose);
  hsize_t user_block = 1;
  if (!access.valid() || !create.valid() || H5Pget_driver(access) != H5FD_SEC2 ||
      H5Pget_userblock(create, &user_block) < 0 || user_block != 0) {
    return {};
  }
  void* handle = nullptr;
  if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || handle == nullptr) return {};
  return Descriptor(::fcntl(*static_cast<int*>(handle), F_DUPFD_CLOEXEC, 0));
}

// The stored bytes of the chunks whose addresses were taken, read from the duplicated
// descriptor; false when one cannot be read whole.
bool read_direct(StoredChunks& c) {
  for (StoredChunk& chunk : c.chunks) {
    if (chunk.address == HADDR_UNDEF) continue;
    if (c.file.get() < 0 ||
        chunk.address > static_cast<haddr_t>(std::numeric_limits<off_t>::max())) {
      return false;
    }
    chunk.bytes.resize(chunk.size);
    std::size_t done = 0;
    while (done < chunk.size) {
      const ssize_t got = ::pread(c.file.get(), chunk.bytes.data() + done, chunk.size - done,
                                  static_cast<off_t>(chunk.address + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
  }
  c.file = Descriptor{};
  return true;
}

// The stored chunks of the frame, into `c` (whose buffers are kept for the next frame); false
// when the dataset is not of a layout taken this way, and the caller reads it by H5Dread.
bool take_chunks(hid_t file, hid_t set, const std::vector<hsize_t>& dims, StoredChunks& c) {
  c.dims = dims;
  c.chunk_dims = {};
  c.pipeline.clear();
  c.file = Descriptor{};
  Handle create(H5Dget_create_plist(set), H5Pclose);
  if (!create.valid() || H5Pget_layout(create) != H5D_CHUNKED) return false;
  const auto rank = static_cast<int>(dims.size());
  if (H5Pget_chunk(create, rank, c.chunk_dims.data()) != rank) return false;
  const int filters = H5Pget_nfilters(create);
  for (int i = 0; i < filters; ++i) {
    unsigned flags = 0;
    std::size_t values = 0;
    char name[64];
    const H5Z_filter_t f = H5Pget_filter2(create, static_cast<unsigned>(i), &flags, &values,
                                          nullptr, sizeof name, name, nullptr);
    if (f != H5Z_FILTER_DEFLATE && f != H5Z_FILTER_SHUFFLE) return false;
    c.pipeline.push_back(f);
  }
  const std::optional<ElementType> type = element_type(set);
  if (!type) return false;
  c.type = *type;

  c.elements = 1;
  hsize_t expected_chunks = 1;
  for (std::size_t d = 0; d < dims.size(); ++d) {
    if (c.chunk_dims[d] == 0) return false;
    c.elements *= c.chunk_dims[d];
    expected_chunks *= (dims[d] + c.chunk_dims[d] - 1) / c.chunk_dims[d];
  }
  Handle space(H5Dget_space(set), H5Sclose);
  hsize_t chunks = 0;
  if (!space.valid() || H5Dget_num_chunks(set, space, &chunks) < 0 || chunks != expected_chunks) {
    return false;
  }
  c.chunks.resize(static_cast<std::size_t>(chunks));
  c.file = direct_descriptor(file);
  for (hsize_t index = 0; index < chunks; ++index) {
    StoredChunk& chunk = c.chunks[static_cast<std::size_t>(index)];
    chunk.address = HADDR_UNDEF;
    unsigned mask = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    if (H5Dget_chunk_info(set, space, index, chunk.offset.data(), &mask, &address, &size) < 0 ||
        size == 0 || size > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    if (c.file.get() >= 0 && address != HADDR_UNDEF) {
      // Read later, outside the library's turn.
      chunk.filter_mask = mask;
      chunk.address = address;
      chunk.size = static_cast<std::size_t>(size);
      continue;
    }
    chunk.bytes.resize(size);
    if (H5Dread_chunk(set, H5P_DEFAULT, chunk.offset.data(), &chunk.filter_mask,
                      chunk.bytes.data()) < 0) {
      return false;
    }
  }
  return true;
}

// Decodes the chunks and adds them up into the frame (summing the layers), outside the library;
// false when a chunk cannot be decoded, and the caller reads the frame by H5Dread.
// True when the chunks lie each on its own cell of the chunk grid inside the dataset: as many as
// the cells (take_chunks counted them), they then cover every element exactly once.
bool tile_once(const StoredChunks& c) {
  const std::size_t rank = c.dims.size();
  std::vector<std::array<hsize_t, 3>> cells;
  cells.reserve(c.chunks.size());
  for (const StoredChunk& chunk : c.chunks) {
    std::array<hsize_t, 3> cell{};
    for (std::size_t d = 0; d < rank; ++d) {
      if (chunk.offset[d] % c.chunk_dims[d] != 0 || chunk.offset[d] >= c.dims[d]) return false;
      cell[d] = chunk.offset[d] / c.chunk_dims[d];
    }
    cells.push_back(cell);
  }
  std::sort(cells.begin(), cells.end());
  return std::adjacent_find(cells.begin(), cells.end()) == cells.end();
}

// `work`: two buffers the filters are undone from one into the other.
bool decode_chunks(const StoredChunks& c, libdeflate_decompressor* inflater,
                   std::array<Bytes, 2>& work, Frame& frame) {
  const std::vector<hsize_t>& dims = c.dims;
  const std::size_t rank = dims.size();
  const std::size_t nx = static_cast<std::size_t>(frame.nx);
  const std::size_t ny = static_cast<std::size_t>(frame.ny);
  const std::size_t chunk_bytes = c.elements * c.type.size;
  // In the memory a recycled frame already holds: all 0 for adding, or only sized when every
  // pixel is stored by exactly one chunk.
  const bool stored_once = rank == 2 && tile_once(c);
  if (stored_once) {
    frame.counts.resize(nx * ny);
  } else {
    frame.counts.assign(nx * ny, 0.0);
  }
  for (const StoredChunk& stored : c.chunks) {
    // Decoding: the filters in the reverse order of the pipeline, those not skipped for this
    // chunk (bit i of the mask set: filter i was not applied). A shuffle undone last is undone
    // as the elements are added.
    const std::uint32_t mask = stored.filter_mask;
    const Bytes* bytes = &stored.bytes;
    std::size_t next = 0;
    bool shuffled = false;
    for (int i = static_cast<int>(c.pipeline.size()) - 1; i >= 0; --i) {
      if ((mask >> i) & 1U) continue;
      Bytes& out = work[next];
      if (c.pipeline[static_cast<std::size_t>(i)] == H5Z_FILTER_DEFLATE) {
        out.resize(chunk_bytes);
        if (!inflate_bytes(inflater, *bytes, out)) return false;
      } else {
        bool last = true;
        for (int j = 0; j < i; ++j) last = last && ((mask >> j) & 1U) != 0;
        if (last) {
          shuffled = true;
          break;
        }
        unshuffle(*bytes, c.type.size, out);
      }
      bytes = &out;
      next = 1 - next;
    }
    if (bytes->size() != chunk_bytes) return false;
    const ChunkElements chunk{bytes->data(), c.elements, shuffled && c.type.size > 1};
    // The chunk's elements inside the dataset, added to their pixels.
    const std::size_t layers = rank == 3 ? c.chunk_dims[0] : 1;
    const std::size_t rows = c.chunk_dims[rank - 2];
    const std::size_t cols = c.chunk_dims[rank - 1];
    const std::size_t row0 = stored.offset[rank - 2];
    const std::size_t col0 = stored.offset[rank - 1];
    const std::size_t layer0 = rank == 3 ? stored.offset[0] : 0;
    const std::size_t total_layers = rank == 3 ? dims[0] : 1;
    if (row0 >= ny || col0 >= nx || layer0 >= total_layers) return false;  // a damaged index
    for (std::size_t k = 0; k < layers && layer0 + k < total_layers; ++k) {
      for (std::size_t r = 0; r < rows && row0 + r < ny; ++r) {
        double* to = frame.counts.data() + (row0 + r) * nx + col0;
        const std::size_t first = (k * rows + r) * cols, count = std::min(cols, nx - col0);
        if (stored_once) {
          add_elements<true>(chunk, first, count, c.type, to);
        } else {
          add_elements<false>(chunk, first, count, c.type, to);
        }
      }
    }
  }
  return true;
}

struct Opened {
  Handle file;
  Handle set;
  hsize_t layers = 1;
  double monitor = 0;
  double time = 0;
};

Opened open_frame(const std::filesystem::path& file, const FrameRequest& request) {
  Opened o;
  o.file = open_file(file);
  o.set = open_dataset(o.file, file, request.data);
  o.layers = check_frame_dataset(o.set, file, request);
  o.monitor = value_of(o.file, file, request.monitor, "monitor");
  o.time = value_of(o.file, file, request.time, "time");
  return o;
}

// The counts of an opened frame read by the library itself (any layout and filter it has).
void read_by_library(const Opened& o, const std::filesystem::path& file,
                     const FrameRequest& request, Frame& frame) {
  const std::size_t pixels = static_cast<std::size_t>(request.nx) * request.ny;
  const std::string failure =
      where(file, request.data) +
      ": cannot be read (damaged, or compressed by a filter not available)";
  if (o.layers == 1 && dimensions(o.set).size() == 2) {
    frame.counts.resize(pixels);
    if (H5Dread(o.set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, frame.counts.data()) < 0) {
      throw FrameError(failure);
    }
    return;
  }
  // Layer by layer, each added to the sum.
  frame.counts.assign(pixels, 0.0);
  std::vector<double> layer(pixels);
  Handle file_space(H5Dget_space(o.set), H5Sclose);
  const std::array<hsize_t, 3> count{1, static_cast<hsize_t>(request.ny),
                                     static_cast<hsize_t>(request.nx)};
  const std::array<hsize_t, 2> memory_dims{count[1], count[2]};
  Handle memory(H5Screate_simple(2, memory_dims.data(), nullptr), H5Sclose);
  for (hsize_t k = 0; k < o.layers; ++k) {
    const std::array<hsize_t, 3> start{k, 0, 0};
    if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                            nullptr) < 0 ||
        H5Dread(o.set, H5T_NATIVE_DOUBLE, memory, file_space, H5P_DEFAULT, layer.data()) < 0) {
      throw FrameError(failure);
    }
    for (std::size_t p = 0; p < pixels; ++p) frame.counts[p] += layer[p];
  }
}

}  // namespace

std::unique_lock<std::mutex> library_turn() {
  static std::mutex turn;
  return std::unique_lock<std::mutex>(turn);
}

void check_frame(const std::filesystem::path& file, const FrameRequest& request) {
  const auto turn = library_turn();
  open_frame(file, request);
}

struct FrameReader::Buffers {
  StoredChunks chunks;
  std::array<Bytes, 2> work;
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater;
  std::vector<std::vector<double>> spare;  // the counts of frames handed back
};

FrameReader::FrameReader() : buffers_(std::make_unique<Buffers>()) {}
FrameReader::~FrameReader() = default;
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;

Frame FrameReader::read(const std::filesystem::path& file, const FrameRequest& request) {
  Buffers& b = *buffers_;
  Frame frame;
  frame.nx = request.nx;
  frame.ny = request.ny;
  if (!b.spare.empty()) {
    frame.counts = std::move(b.spare.back());
    b.spare.pop_back();
  }
  {
    const auto turn = library_turn();
    const Opened o = open_frame(file, request);
    frame.layers = static_cast<int>(o.layers);
    frame.monitor = o.monitor;
    frame.time = o.time;
    if (!take_chunks(o.file, o.set, dimensions(o.set), b.chunks)) {
      read_by_library(o, file, request, frame);
      return frame;
    }
  }
  // The chunks read and decoded outside the library's turn; by the library after all when one
  // cannot be.
  if (!b.inflater) b.inflater.reset(libdeflate_alloc_decompressor());
  if (b.inflater && read_direct(b.chunks) &&
      decode_chunks(b.chunks, b.inflater.get(), b.work, frame)) {
    return frame;
  }
  const auto turn = library_turn();
  read_by_library(open_frame(file, request), file, request, frame);
  return frame;
}

void FrameReader::recycle(Frame&& frame) {
  if (frame.counts.capacity() > 0) buffers_->spare.push_back(std::move(frame.counts));
}

Frame read_frame(const std::filesystem::path& file, const FrameRequest& request) {
  return FrameReader().read(file, request);
}

std::vector<std::uint8_t> read_mask_dataset(const std::filesystem::path& file,
                                            const std::string& dataset, int nx, int ny) {
  const auto turn = library_turn();
  Handle f = open_file(file);
  Handle set = open_dataset(f, file, dataset);
  const std::vector<hsize_t> dims = dimensions(set);
  if (dims.size() != 2 || dims[0] != static_cast<hsize_t>(ny) ||
      dims[1] != static_cast<hsize_t>(nx)) {
    throw FrameError(where(file, dataset) + ": a mask of " + shape_text(dims) +
                     " (rows x columns), the detector has " + std::to_string(ny) + " x " +
                     std::to_string(nx));
  }
  const std::size_t pixels = static_cast<std::size_t>(nx) * ny;
  std::vector<std::uint8_t> bad(pixels, 0);
  const H5T_class_t c = type_class(set);
  if (c == H5T_ENUM) {
    // A boolean as h5py writes it: an enumeration over an integer, FALSE = 0, TRUE = 1. Read in
    // its own native type; a value is true when any of its bytes is not 0.
    Handle type(H5Dget_type(set), H5Tclose);
    Handle native(H5Tget_native_type(type, H5T_DIR_ASCEND), H5Tclose);
    const std::size_t size = native.valid() ? H5Tget_size(native) : 0;
    if (size == 0) throw FrameError(where(file, dataset) + ": cannot be read");
    std::vector<std::uint8_t> raw(pixels * size);
    if (H5Dread(set, native, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data()) < 0) {
      throw FrameError(where(file, dataset) + ": cannot be read");
    }
    for (std::size_t p = 0; p < pixels; ++p) {
      for (std::size_t b = 0; b < size; ++b) bad[p] |= raw[p * size + b] != 0 ? 1 : 0;
    }
    return bad;
  }
  if (!numeric(c)) {
    throw FrameError(where(file, dataset) + ": a mask is a boolean or integer dataset");
  }
  const std::vector<double> values = read_doubles(set, file, dataset);
  for (std::size_t p = 0; p < pixels; ++p) bad[p] = values[p] != 0.0 ? 1 : 0;
  return bad;
}

bool is_hdf5_file(const std::filesystem::path& file) {
  static constexpr unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  std::ifstream in(file, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return in.gcount() == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}

namespace {

void check(herr_t status, const char* what) {
  if (status < 0) throw FrameError(std::string("HDF5: cannot ") + what);
}
Handle make(hid_t id, herr_t (*close)(hid_t), const char* what) {
  if (id < 0) throw FrameError(std::string("HDF5: cannot ") + what);
  return Handle(id, close);
}

void text_attribute(hid_t object, const char* name, const std::string& value) {
  Handle type = make(H5Tcopy(H5T_C_S1), H5Tclose, "make a string type");
  check(H5Tset_size(type, value.size()), "size a string type");
  check(H5Tset_strpad(type, H5T_STR_NULLPAD), "pad a string type");
  check(H5Tset_cset(type, H5T_CSET_UTF8), "set UTF-8");
  Handle space = make(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle attribute = make(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT),
                          H5Aclose, "create an attribute");
  check(H5Awrite(attribute, type, value.data()), "write an attribute");
}

Handle group(hid_t parent, const char* name, const char* nx_class) {
  Handle g = make(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
                  "create a group");
  text_attribute(g, "NX_class", nx_class);
  return g;
}

void number(hid_t parent, const char* name, double value, const char* units) {
  Handle space = make(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set = make(
      H5Dcreate2(parent, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
      H5Dclose, "create a dataset");
  check(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value),
        "write a dataset");
  text_attribute(set, "units", units);
}

// A file in memory (HDF5's core driver, no backing store), handed over as its image.
template <typename Fill>
std::string file_image(Fill fill) {
  const auto turn = library_turn();
  quiet();
  Handle access = make(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make file access properties");
  check(H5Pset_fapl_core(access, 1 << 20, 0), "select the in-memory driver");
  Handle file = make(H5Fcreate("frame-in-memory.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access),
                     H5Fclose, "create the file in memory");
  fill(static_cast<hid_t>(file));
  check(H5Fflush(file, H5F_SCOPE_GLOBAL), "flush the file");
  const ssize_t size = H5Fget_file_image(file, nullptr, 0);
  if (size <= 0) throw FrameError("HDF5: cannot take the file image");
  std::string image(static_cast<std::size_t>(size), '\0');
  if (H5Fget_file_image(file, image.data(), image.size()) != size) {
    throw FrameError("HDF5: cannot take the file image");
  }
  return image;
}

}  // namespace

std::string frame_file_image(const FrameWrite& frame) {
  const std::size_t layers = static_cast<std::size_t>(std::max(frame.layers, 1));
  const std::size_t pixels = static_cast<std::size_t>(frame.nx) * frame.ny;
  if (frame.nx <= 0 || frame.ny <= 0 || frame.counts.size() != layers * pixels) {
    throw FrameError("frame_file_image: the counts are not layers x rows x columns");
  }
  return file_image([&](hid_t file) {
    text_attribute(file, "default", "entry");
    Handle entry = group(file, "entry", "NXentry");
    text_attribute(entry, "default", "data");
    {
      Handle data = group(entry, "data", "NXdata");
      text_attribute(data, "signal", "data");
      const int rank = frame.layers > 0 ? 3 : 2;
      const std::array<hsize_t, 3> dims3{layers, static_cast<hsize_t>(frame.ny),
                                         static_cast<hsize_t>(frame.nx)};
      const hsize_t* dims = rank == 3 ? dims3.data() : dims3.data() + 1;
      Handle space = make(H5Screate_simple(rank, dims, nullptr), H5Sclose, "make a data space");
      Handle create = make(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "make creation properties");
      if (frame.deflate > 0) {
        // One chunk per layer, shuffled then deflated.
        std::array<hsize_t, 3> chunk = dims3;
        chunk[0] = 1;
        check(H5Pset_chunk(create, rank, rank == 3 ? chunk.data() : chunk.data() + 1),
              "set the chunks");
        check(H5Pset_shuffle(create), "set the shuffle filter");
        check(H5Pset_deflate(create, static_cast<unsigned>(frame.deflate)), "set deflate");
      }
      Handle set = make(
          H5Dcreate2(data, "data", H5T_STD_U32LE, space, H5P_DEFAULT, create, H5P_DEFAULT),
          H5Dclose, "create the frame");
      check(H5Dwrite(set, H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, frame.counts.data()),
            "write the frame");
      text_attribute(set, "units", "counts");
    }
    {
      Handle monitor = group(entry, "monitor", "NXmonitor");
      number(monitor, "integral", frame.monitor, "counts");
    }
    number(entry, "duration", frame.time, "s");
  });
}

std::string mask_file_image(int nx, int ny, const std::vector<std::uint8_t>& bad,
                            const std::string& name) {
  if (nx <= 0 || ny <= 0 || bad.size() != static_cast<std::size_t>(nx) * ny) {
    throw FrameError("mask_file_image: the mask is not rows x columns");
  }
  return file_image([&](hid_t file) {
    // The boolean of h5py: an enumeration of FALSE = 0 and TRUE = 1 over a signed byte.
    Handle type = make(H5Tenum_create(H5T_STD_I8LE), H5Tclose, "make a boolean type");
    const signed char no = 0, yes = 1;
    check(H5Tenum_insert(type, "FALSE", &no), "name FALSE");
    check(H5Tenum_insert(type, "TRUE", &yes), "name TRUE");
    const std::array<hsize_t, 2> dims{static_cast<hsize_t>(ny), static_cast<hsize_t>(nx)};
    Handle space = make(H5Screate_simple(2, dims.data(), nullptr), H5Sclose, "make a data space");
    Handle set = make(
        H5Dcreate2(file, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        H5Dclose, "create the mask");
    std::vector<signed char> values(bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) values[i] = bad[i] != 0 ? 1 : 0;
    check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), "write the mask");
  });
}

// ---- The shape of a frame dataset, for the commands that take a frame of any size ----------

FrameShape frame_shape(const std::filesystem::path& file, const std::string& dataset) {
  const auto turn = library_turn();
  Handle f = open_file(file);
  Handle set = open_dataset(f, file, dataset);
  const std::vector<hsize_t> dims = dimensions(set);
  FrameRequest request;
  request.data = dataset;
  if (dims.size() == 2 || dims.size() == 3) {
    const hsize_t rows = dims[dims.size() - 2], cols = dims[dims.size() - 1];
    if (rows == 0 || cols == 0) throw FrameError(where(file, dataset) + ": holds no frame");
    if (rows > 65536 || cols > 65536 || rows * cols > (hsize_t{1} << 28)) {
      throw FrameError(where(file, dataset) + ": a frame of " + shape_text(dims) +
                       "; at most 65536 columns and rows, 2^28 pixels");
    }
    request.nx = static_cast<int>(cols);
    request.ny = static_cast<int>(rows);
  }
  FrameShape shape;
  shape.layers = static_cast<int>(check_frame_dataset(set, file, request));
  shape.nx = request.nx;
  shape.ny = request.ny;
  return shape;
}

// ---- end of the shape of a frame dataset ----------------------------------------------------

}  // namespace sans::formats
