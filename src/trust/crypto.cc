// The primitives of crypto.h on libgcrypt.
#include "trust/crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace corvanth::trust {

namespace {

// Returns null when the handle cannot be opened, which every caller of the hash classes checks for
// before it writes, reads or resets. The result of cryptoReady is not checked here.
gcry_md_hd_t mdOpen(int algorithm) {
  cryptoReady();
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, algorithm, 0) != 0) return nullptr;
  return handle;
}

// A one-shot digest. N must equal the algorithm's digest length (32 for SHA-256, 64 for
// BLAKE2b-512), because gcry_md_hash_buffer writes that many bytes into out.
template <size_t N>
std::array<uint8_t, N> digestOf(int algorithm, const void* data, size_t n) {
  std::array<uint8_t, N> out{};
  cryptoReady();
  gcry_md_hash_buffer(algorithm, out.data(), data, n);
  return out;
}

// Owns one S-expression.
struct Sexp {
  // The S-expression is released when its holder goes out of scope, so every early return in the
  // functions below frees what was built so far.
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

// Copies the data of token name's first value into out (exactly n bytes,
// shorter values padded in front, since leading zeros may be dropped).
bool tokenBytes(gcry_sexp_t list, const char* name, uint8_t* out, size_t n, bool stripPrefix) {
  // The found sublist is owned by this holder, so it is released on both the failing and the
  // successful return.
  Sexp token;
  token.value = gcry_sexp_find_token(list, name, 0);
  if (token.value == nullptr) return false;
  size_t length = 0;
  // Element 0 of the sublist is the token name itself. Element 1 is its data.
  const char* data = gcry_sexp_nth_data(token.value, 1, &length);
  if (data == nullptr) return false;
  // A point may carry the 0x40 prefix of its native encoding.
  if (stripPrefix && length == n + 1 && static_cast<uint8_t>(data[0]) == 0x40) {
    ++data;
    --length;
  }
  // A value longer than n cannot be right-aligned into out, so it is refused rather than cut
  // short.
  if (length > n) return false;
  // For example, with n = 32 and a 31-byte value, one zero byte goes in front and the value fills
  // bytes 1 to 31.
  std::memset(out, 0, n - length);
  std::memcpy(out + (n - length), data, length);
  return true;
}

// Owns one multi-precision integer.
struct Mpi {
  // Each Mpi allocates its own number when it is constructed, so a default-constructed one starts
  // at 0 and can be used at once as a result operand.
  gcry_mpi_t value = gcry_mpi_new(0);
  Mpi() = default;
  explicit Mpi(unsigned long small) { gcry_mpi_set_ui(value, small); }
  ~Mpi() { gcry_mpi_release(value); }
  // Copying is deleted because the destructor releases value, and two copies would release it
  // twice.
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};

}  // namespace

bool cryptoReady() {
  // A function-local static is initialised once, even with concurrent callers. The outcome is
  // cached, so a failed version check keeps returning false for the life of the process.
  static bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // Secure memory is turned off and initialisation is then declared finished; both controls must
    // come before any other use of the library.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

Sha256::Sha256() : handle_(mdOpen(GCRY_MD_SHA256)) {}
Sha256::~Sha256() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Sha256::update(const void* data, size_t n) {
  // When the handle could not be opened, the bytes are dropped without a write. Zero-length writes
  // are skipped as well.
  if (handle_ != nullptr && n != 0) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, n);
}

// gcry_md_read finalises the hash, so reset must be called before the object hashes new data.
Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  // With no handle, the digest comes back as all zero bytes rather than as an error.
  if (handle_ == nullptr) return out;
  const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_SHA256);
  if (digest != nullptr) std::memcpy(out.data(), digest, out.size());
  return out;
}

void Sha256::reset() {
  // Returns the handle to the state it had after construction, so finish then covers only the
  // bytes written after this call.
  if (handle_ != nullptr) gcry_md_reset(static_cast<gcry_md_hd_t>(handle_));
}

// Works like Sha256, but has no reset, so each object yields one digest.
Blake2b512::Blake2b512() : handle_(mdOpen(GCRY_MD_BLAKE2B_512)) {}
Blake2b512::~Blake2b512() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Blake2b512::update(const void* data, size_t n) {
  if (handle_ != nullptr && n != 0) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, n);
}

Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest out{};
  if (handle_ == nullptr) return out;
  const unsigned char* digest =
      gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_BLAKE2B_512);
  if (digest != nullptr) std::memcpy(out.data(), digest, out.size());
  return out;
}

Sha256Digest sha256(const void* data, size_t n) {
  return digestOf<32>(GCRY_MD_SHA256, data, n);
}
Blake2b512Digest blake2b512(const void* data, size_t n) {
  return digestOf<64>(GCRY_MD_BLAKE2B_512, data, n);
}

// Goes straight to libgcrypt's strongest random level, whether or not cryptoReady succeeded.
void randomBytes(void* out, size_t n) {
  cryptoReady();
  gcry_randomize(out, n, GCRY_VERY_STRONG_RANDOM);
}

bool ed25519Generate(Ed25519SecretKey* secret, Ed25519PublicKey* publicKey) {
  if (!cryptoReady()) return false;
  Sexp params, key;
  // The key parameters are built first; genkey then returns a key-data list that holds both a
  // public-key and a private-key part.
  if (gcry_sexp_build(&params.value, nullptr, "(genkey (ecc (curve Ed25519)(flags eddsa)))") != 0 ||
      gcry_pk_genkey(&key.value, params.value) != 0) {
    return false;
  }
  Sexp privatePart;
  privatePart.value = gcry_sexp_find_token(key.value, "private-key", 0);
  if (privatePart.value == nullptr) return false;
  // d is the 32-byte seed and goes into the first half of secret. q is the native point encoding,
  // whose 33 bytes lose the 0x40 prefix to fit the 32-byte public key.
  if (!tokenBytes(privatePart.value, "d", secret->data(), 32, false) ||
      !tokenBytes(privatePart.value, "q", publicKey->data(), 32, true)) {
    return false;
  }
  // Completes the seed-then-public-key layout of Ed25519SecretKey. ed25519Sign reads q back from
  // this upper half.
  std::memcpy(secret->data() + 32, publicKey->data(), 32);
  return true;
}

bool ed25519Sign(const Ed25519SecretKey& secret, const void* message, size_t n,
                 Ed25519Signature* signature) {
  if (!cryptoReady()) return false;
  Sexp key, data, result;
  // %b takes a length followed by a pointer. q comes from bytes 32 to 63 of secret, and d from
  // bytes 0 to 31.
  if (gcry_sexp_build(&key.value, nullptr,
                      "(private-key (ecc (curve Ed25519)(flags eddsa)(q %b)(d %b)))", 32,
                      secret.data() + 32, 32, secret.data()) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(n), message) != 0 ||
      gcry_pk_sign(&result.value, data.value, key.value) != 0) {
    return false;
  }
  // The 64-byte signature is r followed by s, 32 bytes each, each padded in front by tokenBytes
  // when libgcrypt returns it shorter.
  return tokenBytes(result.value, "r", signature->data(), 32, false) &&
         tokenBytes(result.value, "s", signature->data() + 32, 32, false);
}

// Rebuilds the x coordinate from y with the curve equation mod p, then applies the four tests that
// the header lists.
bool ed25519KeyUsable(const Ed25519PublicKey& publicKey) {
  if (!cryptoReady()) return false;
  // The encoding is y, little-endian, with the sign of x in the top bit.
  uint8_t bigEndian[32];
  for (size_t i = 0; i < 32; ++i) bigEndian[i] = publicKey[31 - i];
  const bool negative = (bigEndian[0] & 0x80) != 0;
  bigEndian[0] &= 0x7f;
  // p starts at 1 and becomes 2^255 - 19 through the shift and subtraction below. one stays 1 for
  // the additions and subtractions mod p.
  Mpi y, p(1), one(1);
  gcry_mpi_release(y.value);  // scan makes its own
  if (gcry_mpi_scan(&y.value, GCRYMPI_FMT_USG, bigEndian, sizeof bigEndian, nullptr) != 0) {
    // y's own number was already released before the scan, so it is cleared to keep the destructor
    // from releasing it a second time.
    y.value = nullptr;
    return false;
  }
  gcry_mpi_mul_2exp(p.value, p.value, 255);
  gcry_mpi_sub_ui(p.value, p.value, 19);
  if (gcry_mpi_cmp(y.value, p.value) >= 0) return false;  // not canonical

  // The curve: -x^2 + y^2 = 1 + d x^2 y^2 with d = -121665 / 121666.
  Mpi d, inverse, factor(121665), divisor(121666);
  // Computes d as p minus (121665 times the inverse of 121666) mod p, which is -121665/121666 in
  // the field.
  gcry_mpi_invm(inverse.value, divisor.value, p.value);
  gcry_mpi_mulm(d.value, factor.value, inverse.value, p.value);
  gcry_mpi_sub(d.value, p.value, d.value);
  // x^2 = (y^2 - 1) / (d y^2 + 1); the divisor is never 0, since d is no square.
  Mpi ySquared, u, v, xSquared;
  gcry_mpi_mulm(ySquared.value, y.value, y.value, p.value);
  gcry_mpi_subm(u.value, ySquared.value, one.value, p.value);
  gcry_mpi_mulm(v.value, d.value, ySquared.value, p.value);
  gcry_mpi_addm(v.value, v.value, one.value, p.value);
  gcry_mpi_invm(inverse.value, v.value, p.value);
  gcry_mpi_mulm(xSquared.value, u.value, inverse.value, p.value);
  // A square root: r = xSquared^((p + 3) / 8), or r times sqrt(-1).
  Mpi exponent, x, check, rootOfMinusOne, two(2);
  // rootOfMinusOne = 2^((p - 1) / 4) mod p. This is a square root of -1 because 2 is not a square
  // mod p, and p is 5 mod 8.
  gcry_mpi_sub_ui(exponent.value, p.value, 1);
  gcry_mpi_rshift(exponent.value, exponent.value, 2);
  gcry_mpi_powm(rootOfMinusOne.value, two.value, exponent.value, p.value);
  // For p ≡ 5 (mod 8), r = xSquared^((p + 3) / 8) squares to either xSquared or -xSquared. In the
  // second case, r times sqrt(-1) is the root.
  gcry_mpi_add_ui(exponent.value, p.value, 3);
  gcry_mpi_rshift(exponent.value, exponent.value, 3);
  gcry_mpi_powm(x.value, xSquared.value, exponent.value, p.value);
  gcry_mpi_mulm(check.value, x.value, x.value, p.value);
  if (gcry_mpi_cmp(check.value, xSquared.value) != 0) {
    gcry_mpi_mulm(x.value, x.value, rootOfMinusOne.value, p.value);
    gcry_mpi_mulm(check.value, x.value, x.value, p.value);
    if (gcry_mpi_cmp(check.value, xSquared.value) != 0) return false;  // not on the curve
  }
  // Small order: x = 0 (orders 1 and 2), y = +-x sqrt(-1) (order 8, whose
  // double has y = 0); y = 0 itself (order 4) fails the size test below.
  if (gcry_mpi_cmp_ui(x.value, 0) == 0) return false;
  // Of the two roots x and p - x, the one whose low bit matches the sign bit taken from the
  // encoding is kept.
  if ((gcry_mpi_test_bit(x.value, 0) != 0) != negative) gcry_mpi_sub(x.value, p.value, x.value);
  Mpi rotated, minusRotated;
  gcry_mpi_mulm(rotated.value, x.value, rootOfMinusOne.value, p.value);
  gcry_mpi_sub(minusRotated.value, p.value, rotated.value);
  // A y equal to plus or minus x·sqrt(-1) marks a point of order 8, which is refused.
  if (gcry_mpi_cmp(rotated.value, y.value) == 0 || gcry_mpi_cmp(minusRotated.value, y.value) == 0) {
    return false;
  }
  // More than 192 bits means a value of at least 2^192. This must hold for both coordinates, as
  // the header demands.
  return gcry_mpi_get_nbits(x.value) > 192 && gcry_mpi_get_nbits(y.value) > 192;
}

bool ed25519Verify(const Ed25519PublicKey& publicKey, const void* message, size_t n,
                   const Ed25519Signature& signature) {
  // Keys are screened before libgcrypt sees them, since the header notes that libgcrypt ends the
  // process on some keys instead of returning a failure.
  if (!ed25519KeyUsable(publicKey)) return false;
  Sexp key, data, sig;
  if (gcry_sexp_build(&key.value, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))",
                      32, publicKey.data()) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(n), message) != 0 ||
      gcry_sexp_build(&sig.value, nullptr, "(sig-val (eddsa (r %b)(s %b)))", 32,
                      signature.data(), 32, signature.data() + 32) != 0) {
    return false;
  }
  // Returns true only when libgcrypt reports no error. A signature with a valid form that does not
  // match is simply false.
  return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

std::string toHex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // The high nibble is written first, so the byte 0x3c becomes "3c".
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

bool fromHex(const std::string& text, uint8_t* out, size_t n) {
  // The text must be exactly 2n characters. Upper-case digits are accepted here, although toHex
  // writes only lower case.
  if (text.size() != 2 * n) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit of each pair is the high nibble, matching toHex, so "3C" becomes 0x3c.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace corvanth::trust
