// Key and signature files in the minisign format, so that operators can
// make, sign and check with either vdt or the minisign tool.
//
// Public key: "untrusted comment: ..." and base64 of "Ed", the 8-byte key
// number and the 32-byte key. Secret key: base64 of "Ed", the KDF name
// (two zero bytes: unencrypted, protected by file permissions), "B2", salt,
// KDF limits, then key number, the 64-byte secret key and a checksum.
// Signature: an untrusted comment, base64 of "ED", the key number and the
// Ed25519 signature of the file's BLAKE2b-512 hash, the trusted comment,
// and base64 of the signature of (signature || trusted comment).
#ifndef CORVANTH_TRUST_MINISIGN_FORMAT_H_
#define CORVANTH_TRUST_MINISIGN_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "trust/crypto.h"

namespace corvanth::trust {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  Ed25519PublicKey key{};
};

struct SecretKey {
  KeyId id{};
  Ed25519SecretKey key{};
};

struct Signature {
  std::string untrustedComment;
  KeyId keyId{};
  Ed25519Signature signature{};  // of BLAKE2b-512(file)
  std::string trustedComment;
  Ed25519Signature globalSignature{};  // of signature || trustedComment
};

// The key number as minisign prints it: 16 upper-case hex digits of the
// little-endian number.
std::string keyIdText(const KeyId& id);

// Reads a public key from a key file's text or from its base64 line alone
// (what "minisign -P" takes). False, with the reason, otherwise.
bool parsePublicKey(const std::string& text, PublicKey* out, std::string* why);
// The whole key file.
std::string formatPublicKey(const PublicKey& key);
// The base64 line alone.
std::string publicKeyLine(const PublicKey& key);

// Reads an unencrypted secret key file. An encrypted one is refused with a
// reason that says so.
bool parseSecretKey(const std::string& text, SecretKey* out, std::string* why);
std::string formatSecretKey(const SecretKey& key);

// A new key pair with a random key number.
bool generateKeyPair(SecretKey* secret, PublicKey* publicKey);

bool parseSignature(const std::string& text, Signature* out, std::string* why);
std::string formatSignature(const Signature& signature);

// Signs data; trustedComment must be one line.
bool signData(const SecretKey& key, const void* data, size_t n,
              const std::string& trustedComment, Signature* out);

// True when signature was made by key over data, trusted comment included.
// Otherwise why says whether the key differs or the signature is bad.
bool verifyData(const PublicKey& key, const Signature& signature, const void* data, size_t n,
                std::string* why);

// Base64 with padding, and back (false on anything else).
std::string base64Encode(const uint8_t* data, size_t n);
bool base64Decode(const std::string& text, std::string* out);

}  // namespace corvanth::trust

#endif  // CORVANTH_TRUST_MINISIGN_FORMAT_H_
