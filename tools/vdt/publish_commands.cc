// The distribution subcommands: pack (a package of a directory tree) and
// publish (patches into the FTP directory, the manifest and their lines into
// the patch list), with the checks that keep an operator from publishing
// what clients would mistreat.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "archive/byte_source.h"
#include "archive/coding.h"
#include "archive/resource_archive.h"
#include "package/file_names.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/entry_store.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/publish.h"
#include "tools/vdt/signing.h"
#include "trust/manifest.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxRecordName = 254;  // plus its zero byte in the length byte

// Record codes of a package.
constexpr char kDirectoryRecord = 'd';
constexpr char kFileRecord = 'f';
constexpr char kEndRecord = 'e';

void appendName(std::string* stream, char code, const std::string& name) {
  stream->push_back(code);
  stream->push_back(static_cast<char>(name.size() + 1));
  *stream += name;
  stream->push_back('\0');
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// The client takes a name as a package when the text after its first dot
// is exactly "cgz".
bool isPackageName(const std::string& name) {
  size_t dot = name.find('.');
  return dot != std::string::npos && name.substr(dot + 1) == "cgz";
}

}  // namespace

int commandPack(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("pack", "expects one DIR", err);
  if (!args.has("--output")) return usageError("pack", "needs -o NAME.cgz", err);
  const fs::path root = pathFromUtf8(args.positional[0]);
  const std::string target = args.value("--output");
  if (!isPackageName(utf8FromPath(pathFromUtf8(target).filename()))) {
    return usageError("pack",
                      "the client unpacks only files named NAME.cgz (one dot, lower-case cgz)",
                      err);
  }
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    err << "vdt: " << utf8FromPath(root) << ": no such directory\n";
    return kExitFailed;
  }

  // Sorted relative paths put every directory before what it holds.
  std::vector<std::pair<std::string, fs::path>> items;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory() && !it->is_regular_file()) continue;
    items.emplace_back(genericUtf8FromPath(fs::relative(it->path(), root)), it->path());
  }
  if (ec) {
    err << "vdt: " << utf8FromPath(root) << ": " << ec.message() << "\n";
    return kExitFailed;
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    // Compare part by part so that "a/b" follows "a" before "a-b" or "a.x".
    return pathFromUtf8(a.first) < pathFromUtf8(b.first);
  });

  // The client unpacks NAME.cgz through an intermediate file called NAME in
  // the game directory, so the package cannot create anything of that name.
  const std::string packageName = utf8FromPath(pathFromUtf8(target).filename());
  const std::string intermediate = packageName.substr(0, packageName.find('.'));
  for (const auto& item : items) {
    if (item.first == intermediate) {
      err << "vdt: " << item.first << ": the client unpacks " << packageName
          << " through a file called " << intermediate
          << ", so the package cannot create '" << intermediate << "'; choose another name\n";
      return kExitFailed;
    }
  }

  // The client unpacks through an intermediate file of the whole record
  // stream, which must stay within 4 GiB: checked before reading anything.
  uint64_t streamBytes = 2;  // the end record
  for (const auto& [relative, path] : items) {
    streamBytes += 2 + relative.size() + 1;
    if (!fs::is_directory(path, ec)) streamBytes += 4 + fs::file_size(path, ec);
  }
  if (!withinFileLimit(streamBytes, "the package's unpacked records", err)) return kExitFailed;

  std::string stream;
  size_t directories = 0, files = 0;
  for (const auto& [relative, path] : items) {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '\\');  // the client's home separator
    if (name.size() > kMaxRecordName) {
      err << "vdt: " << relative << ": name longer than " << kMaxRecordName << " bytes\n";
      return kExitFailed;
    }
    if (!isContainedName(name.c_str())) {
      err << "vdt: " << relative
          << ": the client refuses a package whose names hold a Windows device (CON, NUL, "
             "COM1, LPT1, ... with any extension) or lead out of the game directory; rename it\n";
      return kExitFailed;
    }
    if (fs::is_directory(path, ec)) {
      appendName(&stream, kDirectoryRecord, name);
      ++directories;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      err << "vdt: " << utf8FromPath(path) << ": cannot read\n";
      return kExitFailed;
    }
    if (content.size() > 0xFFFFFFFFu) {
      err << "vdt: " << utf8FromPath(path) << ": larger than 4 GiB\n";
      return kExitFailed;
    }
    appendName(&stream, kFileRecord, name);
    putFixed32(&stream, static_cast<uint32_t>(content.size()));
    stream += content;
    ++files;
  }
  appendName(&stream, kEndRecord, "");

  // Created exclusively ('x'): a leftover is removed first (a link itself,
  // not what it points at), and nothing is written through a link.
  const std::string temporary = target + ".part";
  fs::remove(pathFromUtf8(temporary), ec);
  gzFile gz = gzopen(temporary.c_str(), "wbx");
  bool ok = gz != nullptr;
  size_t done = 0;
  while (ok && done < stream.size()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(stream.size() - done, 1u << 20));
    ok = gzwrite(gz, stream.data() + done, chunk) == static_cast<int>(chunk);
    done += chunk;
  }
  if (gz != nullptr && gzclose(gz) != Z_OK) ok = false;
  if (ok) ok = putFileInPlace(Env::defaultEnv(), temporary, target);
  if (!ok) {
    fs::remove(pathFromUtf8(temporary), ec);
    err << "vdt: " << target << ": cannot write\n";
    return kExitFailed;
  }
  out << "packed " << target << ": " << directories << " directories, " << files << " files\n";
  return kExitOk;
}

bool classifyPatchName(const std::string& name, PatchKind* kind, std::string* why) {
  if (!isPlainFileName(name.c_str())) {
    *why = "the client refuses a patch name that names a Windows device (CON, NUL, COM1, "
           "LPT1, ... with any extension) or holds a '\\'; rename it";
    return false;
  }
  const size_t first = name.find('.');
  const size_t last = name.rfind('.');
  const std::string afterFirst = first == std::string::npos ? "" : name.substr(first + 1);
  const std::string lastExtension = last == std::string::npos ? "" : name.substr(last + 1);
  if (afterFirst == "vpt") {
    *kind = PatchKind::archive;
    return true;
  }
  if (afterFirst == "cgz") {
    *kind = PatchKind::package;
    return true;
  }
  // The client compares exactly what follows the first dot; a name that only
  // looks like a patch archive or package would be copied as a loose file.
  for (const char* extension : {"vpt", "cgz"}) {
    if (lowerCase(afterFirst) == extension || lowerCase(lastExtension) == extension) {
      const std::string stem = name.substr(0, first);
      std::string better = stem;
      better.erase(std::remove(better.begin(), better.end(), '.'), better.end());
      *why = std::string("the client takes a file as a ") +
             (extension[0] == 'v' ? "patch archive" : "package") +
             " only when the text after its first dot is exactly '" + extension +
             "'; it would copy this one into the game directory unchanged. Rename it, e.g. " +
             better + "." + extension;
      return false;
    }
  }
  *kind = PatchKind::plainFile;
  return true;
}

long highestListedNumber(const std::string& list) {
  long highest = 0;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    long number = 0;
    if (std::sscanf(line.c_str(), "%ld", &number) == 1) highest = std::max(highest, number);
  }
  return highest;
}

namespace {

bool hasAnyOf(const fs::path& dir, std::initializer_list<const char*> names) {
  std::error_code ec;
  for (const char* name : names) {
    if (fs::exists(dir / name, ec)) return true;
  }
  return false;
}

bool holdsPatchFiles(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    PatchKind kind;
    std::string why;
    const std::string name = utf8FromPath(it->path().filename());
    if (it->is_regular_file(ec) && classifyPatchName(name, &kind, &why) &&
        kind != PatchKind::plainFile) {
      return true;
    }
  }
  return false;
}

// The content checks a patch archive or package must pass to be usable.
bool contentFits(const fs::path& path, PatchKind kind, const std::string& bytes,
                 std::string* why) {
  if (kind == PatchKind::package) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x1f ||
        static_cast<uint8_t>(bytes[1]) != 0x8b) {
      *why = "not a package (no gzip data); make one with 'vdt pack'";
      return false;
    }
  } else if (kind == PatchKind::archive) {
    FileByteSource file;
    ResourceArchive archive;
    if (!file.openRead(utf8FromPath(path)) || !archive.open(&file)) {
      *why = "not a readable archive; make one with 'vdt create' or 'vdt diff'";
      return false;
    }
  }
  return true;
}

const char* describe(PatchKind kind) {
  switch (kind) {
    case PatchKind::archive:
      return "patch archive: merged into the game's resource archive";
    case PatchKind::package:
      return "package: unpacked into the game directory";
    case PatchKind::plainFile:
      break;
  }
  return "plain file: copied into the game directory as it is";
}

struct Candidate {
  fs::path source;
  std::string name;
  std::string bytes;
  trust::Sha256Digest digest{};
};

}  // namespace

int publishPatches(const PublishRequest& request, std::ostream& out, std::ostream& err) {
  const fs::path& web = request.web;
  const fs::path& ftp = request.ftp;
  std::error_code ec;
  for (const fs::path& dir : {web, ftp}) {
    if (!fs::is_directory(dir, ec)) {
      err << "vdt: " << utf8FromPath(dir) << ": no such directory\n";
      return kExitFailed;
    }
  }
  // Swapped directories would put patches where no client fetches them.
  if (hasAnyOf(ftp, {kPatchListName, kGateFileName, trust::kManifestFileName})) {
    err << "vdt: " << utf8FromPath(ftp) << " holds " << kPatchListName << ", " << kGateFileName
        << " or the manifest: it looks like the web directory. Are --web and --ftp swapped?\n";
    return kExitFailed;
  }
  if (!fs::equivalent(web, ftp, ec) && holdsPatchFiles(web) && !hasAnyOf(web, {kPatchListName})) {
    err << "vdt: " << utf8FromPath(web)
        << " holds patch files but no patch list: it looks like the FTP directory. Are --web"
           " and --ftp swapped?\n";
    return kExitFailed;
  }

  std::vector<Candidate> candidates;
  std::vector<PatchKind> kinds;
  for (const fs::path& patch : request.patches) {
    Candidate c;
    c.source = patch;
    c.name = utf8FromPath(patch.filename());
    const bool blank = std::any_of(c.name.begin(), c.name.end(), [](unsigned char ch) {
      return std::isspace(ch) != 0 || ch == '\\';
    });
    if (!fs::is_regular_file(patch, ec)) {
      err << "vdt: " << utf8FromPath(patch) << ": no such file\n";
      return kExitFailed;
    }
    // The list gives each name as one word of at most 255 characters.
    if (c.name.empty() || blank || c.name.size() > 255) {
      err << "vdt: " << utf8FromPath(patch)
          << ": a patch name must be one word of at most 255 characters, without '\\'\n";
      return kExitFailed;
    }
    if (!withinFileLimit(fs::file_size(patch, ec), utf8FromPath(patch), err)) return kExitFailed;
    PatchKind kind;
    std::string why;
    if (!classifyPatchName(c.name, &kind, &why)) {
      err << "vdt: " << c.name << ": " << why << "\n";
      return kExitFailed;
    }
    if (!readWholeFile(patch, &c.bytes)) {
      err << "vdt: " << utf8FromPath(patch) << ": cannot read\n";
      return kExitFailed;
    }
    if (!contentFits(patch, kind, c.bytes, &why)) {
      err << "vdt: " << utf8FromPath(patch) << ": " << why << "\n";
      return kExitFailed;
    }
    for (const Candidate& other : candidates) {
      if (other.name == c.name) {
        err << "vdt: " << c.name << " given twice\n";
        return kExitFailed;
      }
    }
    c.digest = trust::sha256(c.bytes.data(), c.bytes.size());
    candidates.push_back(std::move(c));
    kinds.push_back(kind);
  }

  const fs::path listPath = web / kPatchListName;
  std::string list;
  readWholeFile(listPath, &list);  // none yet: an empty list
  // Clients that have applied the list's highest number never look at
  // lower or equal numbers again.
  const long highest = highestListedNumber(list);
  if (request.number <= highest) {
    err << "vdt: number " << request.number << " is not above the list's highest number "
        << highest << ": clients that are up to date would never fetch these patches\n";
    return kExitFailed;
  }

  // The published manifest, or one adopted from the list and the FTP files.
  const fs::path manifestPath = web / trust::kManifestFileName;
  trust::Manifest manifest;
  std::string manifestText, why;
  if (readWholeFile(manifestPath, &manifestText)) {
    if (!manifest.parse(manifestText, &why)) {
      err << "vdt: " << utf8FromPath(manifestPath) << ": " << why
          << "; repair or remove it first\n";
      return kExitFailed;
    }
  } else {
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
      long number = 0;
      char name[256] = {};
      std::string bytes;
      if (std::sscanf(line.c_str(), "%ld %255s", &number, name) != 2 || number <= 0) continue;
      if (!readWholeFile(ftp / name, &bytes)) {
        out << "note: " << name << " (number " << number
            << ") is not in the FTP directory; the manifest leaves it out\n";
        continue;
      }
      trust::ManifestEntry entry;
      entry.number = static_cast<int32_t>(number);
      entry.name = name;
      entry.size = bytes.size();
      entry.sha256 = trust::sha256(bytes.data(), bytes.size());
      manifest.entries.push_back(entry);
    }
  }

  // A published name keeps its content: clients that fetched it under the
  // older number would never see the new one.
  for (const Candidate& c : candidates) {
    std::string published;
    bool differs = false;
    if (readWholeFile(ftp / c.name, &published)) {
      differs = trust::sha256(published.data(), published.size()) != c.digest;
    }
    const trust::ManifestEntry* listed = manifest.find(c.name);
    if (listed != nullptr && (listed->sha256 != c.digest || listed->size != c.bytes.size())) {
      differs = true;
    }
    if (differs && !request.force) {
      err << "vdt: " << c.name
          << " is already published with different content; players who fetched it will never"
             " get this one. Publish it under a new name (or --force to replace it)\n";
      return kExitFailed;
    }
  }

  trust::SecretKey key;
  if (!request.secretKeyPath.empty() && !loadSecretKey(request.secretKeyPath, &key, err)) {
    return kExitFailed;
  }

  if (!request.mirror.empty() && !fs::is_directory(request.mirror, ec)) {
    err << "vdt: " << utf8FromPath(request.mirror) << ": no such directory (the mirror's)\n";
    return kExitFailed;
  }

  // The repair data follows every publish, so that it can never lag a patch.
  std::vector<fs::path> archives;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (kinds[i] == PatchKind::archive) archives.push_back(candidates[i].source);
  }
  EntryStore store;
  if (!store.prepare({web, request.mirror, request.fullArchive, archives}, err)) {
    return kExitFailed;
  }

  // Every check passed; from here on files change.
  for (size_t i = 0; i < candidates.size(); ++i) {
    out << candidates[i].name << ": " << describe(kinds[i]) << "\n";
  }
  if (!fs::exists(web / kGateFileName, ec)) {
    if (!replaceFileAtomically(web / kGateFileName, "allow\n")) {
      err << "vdt: " << utf8FromPath(web / kGateFileName) << ": cannot write\n";
      return kExitFailed;
    }
    out << "note: " << kGateFileName
        << " was missing, so every client would have stopped at the gate; created it open"
           " (write 'deny' into it to close patching)\n";
  }
  for (const Candidate& c : candidates) {
    if (!replaceFileAtomically(ftp / c.name, c.bytes)) {
      err << "vdt: " << utf8FromPath(ftp / c.name) << ": cannot write\n";
      return kExitFailed;
    }
  }
  // A mirror has every file before the list names it, as the FTP directory.
  if (!request.mirror.empty()) {
    for (const Candidate& c : candidates) {
      if (!replaceFileAtomically(request.mirror / c.name, c.bytes)) {
        err << "vdt: " << utf8FromPath(request.mirror / c.name) << ": cannot write\n";
        return kExitFailed;
      }
    }
  }

  for (const Candidate& c : candidates) {
    // A replaced file changes what every number carrying its name delivers.
    for (trust::ManifestEntry& e : manifest.entries) {
      if (e.name == c.name) {
        e.size = c.bytes.size();
        e.sha256 = c.digest;
      }
    }
    trust::ManifestEntry entry;
    entry.number = static_cast<int32_t>(request.number);
    entry.name = c.name;
    entry.size = c.bytes.size();
    entry.sha256 = c.digest;
    manifest.entries.push_back(entry);
  }
  if (store.active() && !store.write(&manifest, out, err)) return kExitFailed;
  manifest.sequence += 1;
  manifest.expires = secondsNow() + int64_t{request.validDays} * 86400;
  if (!replaceFileAtomically(manifestPath, manifest.serialize())) {
    err << "vdt: " << utf8FromPath(manifestPath) << ": cannot write\n";
    return kExitFailed;
  }
  const fs::path signaturePath =
      pathFromUtf8(utf8FromPath(manifestPath) + trust::kSignatureSuffix);
  if (!request.secretKeyPath.empty()) {
    if (!signFile(manifestPath, key, "", signaturePath, err)) return kExitFailed;
  } else if (fs::exists(signaturePath, ec)) {
    // An old signature over a new manifest would only make clients refuse.
    fs::remove(signaturePath, ec);
    out << "note: the manifest is not signed (no --key); clients built with a key refuse it\n";
  }

  // The list goes last: clients see a number only once its files are there.
  if (!list.empty() && list.back() != '\n') list += '\n';
  for (const Candidate& c : candidates) {
    list += std::to_string(request.number) + " " + c.name + "\n";
  }
  if (!replaceFileAtomically(listPath, list)) {
    err << "vdt: " << utf8FromPath(listPath) << ": cannot write\n";
    return kExitFailed;
  }
  out << "published " << candidates.size() << (candidates.size() == 1 ? " patch" : " patches")
      << " as number " << request.number << "; manifest sequence " << manifest.sequence
      << (request.secretKeyPath.empty() ? ", unsigned" : ", signed") << ", valid until "
      << utcText(manifest.expires) << "\n";
  if (candidates.size() > 1) {
    out << "note: patches of one number are applied in the byte order of their names\n";
  }
  return kExitOk;
}

int commandPublish(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.empty() && args.has("--full-archive") && args.has("--web")) {
    long days = kDefaultValidDays;
    char* end = nullptr;
    const std::string text = args.value("--valid-days");
    if (args.has("--valid-days")) days = std::strtol(text.c_str(), &end, 10);
    if (days < 1 || days > 3650 || (end != nullptr && (text.empty() || *end != '\0'))) {
      return usageError("publish", "--valid-days takes a number of days from 1 to 3650", err);
    }
    return seedFromFullArchive({pathFromUtf8(args.value("--web")),
                                pathFromUtf8(args.value("--mirror")),
                                pathFromUtf8(args.value("--full-archive")), {}},
                               args.value("--key"), static_cast<int>(days), out, err);
  }
  if (args.positional.empty()) return usageError("publish", "expects at least one PATCH", err);
  if (!args.has("--number") || !args.has("--web") || !args.has("--ftp")) {
    return usageError("publish", "needs --number N, --web DIR and --ftp DIR", err);
  }
  PublishRequest request;
  {
    const std::string text = args.value("--number");
    char* end = nullptr;
    request.number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || request.number < 1 || request.number > INT_MAX) {
      return usageError("publish", "--number takes a whole number from 1 to 2147483647", err);
    }
  }
  if (args.has("--valid-days")) {
    const std::string text = args.value("--valid-days");
    char* end = nullptr;
    long days = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || days < 1 || days > 3650) {
      return usageError("publish", "--valid-days takes a number of days from 1 to 3650", err);
    }
    request.validDays = static_cast<int>(days);
  }
  for (const std::string& given : args.positional) {
    request.patches.push_back(pathFromUtf8(given));
  }
  request.web = pathFromUtf8(args.value("--web"));
  request.ftp = pathFromUtf8(args.value("--ftp"));
  request.mirror = pathFromUtf8(args.value("--mirror"));
  request.fullArchive = pathFromUtf8(args.value("--full-archive"));
  request.secretKeyPath = args.value("--key");
  request.force = args.switches.count("--force") != 0;
  return publishPatches(request, out, err);
}

}  // namespace corvanth::vdt
