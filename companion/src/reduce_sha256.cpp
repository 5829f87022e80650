// SHA-256 (FIPS 180-4) of the inputs of a reduction, for the provenance of its outputs, by
// libcrypto's digest (which uses the CPU's SHA instructions where it has them).
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sans/companion/files.h"
#include "sans/companion/reduce.h"

namespace sans::companion {

namespace {

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A digest fed piece by piece.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256: libcrypto cannot start a digest");
    }
  }
  void add(const void* bytes, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_.get(), bytes, size) != 1) {
      throw std::runtime_error("SHA-256: libcrypto cannot digest");
    }
  }
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1 || size != 32) {
      throw std::runtime_error("SHA-256: libcrypto cannot finish a digest");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 0xF];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestFree> context_;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

std::string sha256_of_input(std::string_view name, std::uintmax_t largest) {
  Sha256 digest;
  read_input_pieces(name, largest, [&](const char* piece, std::size_t n) { digest.add(piece, n); });
  return digest.hex();
}

}  // namespace sans::companion
