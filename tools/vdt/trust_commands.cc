// The signing subcommands: keygen (a minisign key pair), sign (a detached
// minisign signature) and verify-manifest (signature, format and, given the
// FTP directory, every listed file's size and SHA-256).
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tools/vdt/commands.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/signing.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"
#include "platform/utf8_path.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

// Formats Unix seconds as "YYYY-MM-DD HH:MM:SS UTC" using the C++20 calendar types. The day count
// picks the date and the remainder within that day gives the clock time, so 86399 gives 23:59:59
// on the epoch's day. verify-manifest uses it to show a manifest's expiry.
std::string utcText(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds(seconds)};
  // floor, rather than a cast, rounds times before the epoch down to the earlier day, so the time
  // of day stays between 0 and 86399 seconds. For example, -1 falls on the day before the epoch's
  // day, at 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  // 48 bytes is more than the 23 characters a four-digit year produces, and snprintf truncates
  // anything longer instead of overrunning.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// Whole seconds of the system clock since the Unix epoch. Both the default signature comment and
// verify-manifest's expiry check take the time from here.
int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Two failures are reported differently in err: a file that cannot be read, and text that
// trust::parseSecretKey rejects, reported after the path with its reason.
bool loadSecretKey(const std::string& path, trust::SecretKey* key, std::ostream& err) {
  std::string text, why;
  if (!readWholeFile(pathFromUtf8(path), &text)) {
    err << "vdt: " << path << ": cannot read the secret key\n";
    return false;
  }
  if (!trust::parseSecretKey(text, key, &why)) {
    err << "vdt: " << path << ": " << why << "\n";
    return false;
  }
  return true;
}

// A -P line, when given, wins over -p FILE, and source names where the key came from ("-P" or the
// file's path) in every message. Callers check first that one of the two options is present, as
// verify-manifest does.
bool loadPublicKey(const ParsedArgs& args, trust::PublicKey* key, std::ostream& err) {
  std::string text, why, source;
  if (args.has("--public-key-line")) {
    text = args.value("--public-key-line");
    source = "-P";
  } else {
    source = args.value("--public-key");
    if (!readWholeFile(pathFromUtf8(source), &text)) {
      err << "vdt: " << source << ": cannot read the public key\n";
      return false;
    }
  }
  if (!trust::parsePublicKey(text, key, &why)) {
    err << "vdt: " << source << ": " << why << "\n";
    return false;
  }
  return true;
}

// The whole file is read into memory and its bytes are signed. The formatted signature then
// replaces signaturePath in one step, so an older signature there is overwritten whole. Every
// failure names the path concerned and returns false.
bool signFile(const fs::path& file, const trust::SecretKey& key, const std::string& comment,
              const fs::path& signaturePath, std::ostream& err) {
  std::string bytes;
  if (!readWholeFile(file, &bytes)) {
    err << "vdt: " << utf8FromPath(file) << ": cannot read\n";
    return false;
  }
  std::string trusted = comment;
  // Only the file's last path component goes into the default comment, e.g. "timestamp:<seconds
  // now>\tfile:patch.vpt\thashed" for dir/patch.vpt.
  if (trusted.empty()) {
    trusted = "timestamp:" + std::to_string(secondsNow()) + "\tfile:" +
              utf8FromPath(file.filename()) + "\thashed";
  }
  trust::Signature signature;
  if (!trust::signData(key, bytes.data(), bytes.size(), trusted, &signature)) {
    err << "vdt: " << utf8FromPath(file) << ": cannot sign (a trusted comment is one line)\n";
    return false;
  }
  if (!replaceFileAtomically(signaturePath, trust::formatSignature(signature))) {
    err << "vdt: " << utf8FromPath(signaturePath) << ": cannot write\n";
    return false;
  }
  return true;
}

int commandKeygen(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!args.positional.empty()) return usageError("keygen", "takes no file names", err);
  const fs::path publicPath =
      pathFromUtf8(args.has("--public-key") ? args.value("--public-key") : "vdt.pub");
  const fs::path secretPath =
      pathFromUtf8(args.has("--secret-key") ? args.value("--secret-key") : "vdt.key");
  std::error_code ec;
  // Without --force, either existing file stops keygen before any key is made. With an error_code,
  // fs::exists returns false when the check itself fails, so such a path is treated as absent.
  if (!args.switches.count("--force")) {
    for (const fs::path& p : {publicPath, secretPath}) {
      if (fs::exists(p, ec)) {
        err << "vdt: " << utf8FromPath(p)
            << " exists; a new key would lock out every client built with the old one"
               " (--force replaces it)\n";
        return kExitFailed;
      }
    }
  }
  trust::SecretKey secret;
  trust::PublicKey publicKey;
  if (!trust::generateKeyPair(&secret, &publicKey)) {
    err << "vdt: cannot make a key pair\n";
    return kExitFailed;
  }
  // The secret key's file is readable by its owner only before any key byte
  // is written into it, and like every output it is synced before it is
  // renamed into place: a lost secret key locks out every client built
  // with the public one.
  const std::string secretText = trust::formatSecretKey(secret);
  // Receives the temporary file's UTF-8 name and sets its mode to owner read and write only,
  // replacing every other bit. It returns false if that cannot be done.
  auto ownerOnly = [](const std::string& temporary) {
    std::error_code denied;
    fs::permissions(pathFromUtf8(temporary), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, denied);
    return !denied;
  };
  // The secret key is written first, and the || stops at its failure, leaving the public key file
  // untouched. A failure on the public key, though, comes after the secret file has already been
  // replaced.
  if (!corvanth::replaceFileAtomically(Env::defaultEnv(), utf8FromPath(secretPath),
                                       secretText.data(), secretText.size(), ownerOnly) ||
      !replaceFileAtomically(publicPath, trust::formatPublicKey(publicKey))) {
    err << "vdt: cannot write the key files\n";
    return kExitFailed;
  }
  out << "secret key " << utf8FromPath(secretPath) << " (key " << trust::keyIdText(publicKey.id)
      << "): readable by you only; keep it off the servers\n"
      << "public key " << utf8FromPath(publicPath) << "\n"
      << "build the client with:\n  -DCORVANTH_PUBLIC_KEY=" << trust::publicKeyLine(publicKey)
      << "\n";
  return kExitOk;
}

// Exactly one FILE and a -s key are required, and usage faults return before any key is read.
// Without -x the signature goes beside FILE, at its full path with kSignatureSuffix appended. An
// empty -t value lets signFile build the default comment.
int commandSign(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("sign", "expects one FILE", err);
  if (!args.has("--secret-key")) return usageError("sign", "needs -s SECRET_KEY", err);
  trust::SecretKey key;
  if (!loadSecretKey(args.value("--secret-key"), &key, err)) return kExitFailed;
  const fs::path file = pathFromUtf8(args.positional[0]);
  const fs::path signature =
      args.has("--signature") ? pathFromUtf8(args.value("--signature"))
                              : pathFromUtf8(utf8FromPath(file) + trust::kSignatureSuffix);
  if (!signFile(file, key, args.value("--trusted-comment"), signature, err)) return kExitFailed;
  out << "signed " << utf8FromPath(file) << " -> " << utf8FromPath(signature) << "\n";
  return kExitOk;
}

// The signature is checked over the manifest's raw bytes before they are parsed, and any signature
// or parse fault ends the command at once. Later faults (expiry, a missing or differing file) only
// clear good, so every entry is still listed before the exit status reports them.
int commandVerifyManifest(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("verify-manifest", "expects one MANIFEST", err);
  const fs::path path = pathFromUtf8(args.positional[0]);
  std::string text, why;
  if (!readWholeFile(path, &text)) {
    err << "vdt: " << utf8FromPath(path) << ": cannot read\n";
    return kExitFailed;
  }
  bool good = true;
  if (args.has("--public-key") || args.has("--public-key-line")) {
    trust::PublicKey key;
    if (!loadPublicKey(args, &key, err)) return kExitFailed;
    const fs::path sigPath = args.has("--signature")
                                 ? pathFromUtf8(args.value("--signature"))
                                 : pathFromUtf8(utf8FromPath(path) + trust::kSignatureSuffix);
    std::string sigText;
    trust::Signature signature;
    if (!readWholeFile(sigPath, &sigText)) {
      err << "vdt: " << utf8FromPath(sigPath) << ": no signature\n";
      return kExitFailed;
    }
    // why holds the reason from whichever of the two calls failed.
    if (!trust::parseSignature(sigText, &signature, &why) ||
        !trust::verifyData(key, signature, text.data(), text.size(), &why)) {
      err << "vdt: " << utf8FromPath(sigPath) << ": " << why << "\n";
      return kExitFailed;
    }
    out << "signature good (key " << trust::keyIdText(key.id) << "), trusted comment: "
        << signature.trustedComment << "\n";
  } else {
    out << "signature not checked (no -p PUBLIC_KEY)\n";
  }
  trust::Manifest manifest;
  if (!manifest.parse(text, &why)) {
    err << "vdt: " << utf8FromPath(path) << ": " << why << "\n";
    return kExitFailed;
  }
  out << "sequence " << manifest.sequence << ", expires " << utcText(manifest.expires);
  // <= counts a manifest that expires in this very second as expired.
  if (manifest.expires <= secondsNow()) {
    out << " (EXPIRED: clients refuse it; publish again to renew)";
    good = false;
  }
  out << "\n";
  // Without --ftp the entries are only listed. With it, each entry's name is joined to the FTP
  // directory and that file is read whole.
  const bool checkFiles = args.has("--ftp");
  for (const trust::ManifestEntry& e : manifest.entries) {
    out << "  " << e.number << " " << e.name << " " << e.size << " bytes";
    if (checkFiles) {
      std::string bytes;
      const fs::path file = pathFromUtf8(args.value("--ftp")) / e.name;
      if (!readWholeFile(file, &bytes)) {
        out << ": MISSING from the FTP directory";
        good = false;
      } else if (bytes.size() != e.size ||
                 trust::sha256(bytes.data(), bytes.size()) != e.sha256) {
        out << ": DIFFERS from the FTP copy";
        good = false;
      } else {
        out << ": matches";
      }
    }
    out << "\n";
  }
  return good ? kExitOk : kExitFailed;
}

}  // namespace corvanth::vdt
