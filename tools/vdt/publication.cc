// publish and renew: the checks that keep an operator from publishing what
// clients would mistreat or refuse, each adding to one plan, and the one
// place that writes it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "platform/utf8_path.h"
#include "session/manifest_judgement.h"
#include "session/patch_list.h"
#include "tools/vdt/client_file.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/entry_store.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/publish.h"
#include "tools/vdt/signing.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

namespace {

constexpr char kMirrorListName[] = "mirrors.txt";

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

bool checkDirectories(const fs::path& web, const fs::path& ftp, std::ostream& err) {
  std::error_code ec;
  for (const fs::path& dir : {web, ftp}) {
    if (!fs::is_directory(dir, ec)) {
      err << "vdt: " << utf8FromPath(dir) << ": no such directory\n";
      return false;
    }
  }
  // Swapped directories would put patches where no client fetches them.
  if (hasAnyOf(ftp, {kPatchListName, kGateFileName, trust::kManifestFileName})) {
    err << "vdt: " << utf8FromPath(ftp) << " holds " << kPatchListName << ", " << kGateFileName
        << " or the manifest: it looks like the web directory. Are --web and --ftp swapped?\n";
    return false;
  }
  if (!fs::equivalent(web, ftp, ec) && holdsPatchFiles(web) && !hasAnyOf(web, {kPatchListName})) {
    err << "vdt: " << utf8FromPath(web)
        << " holds patch files but no patch list: it looks like the FTP directory. Are --web"
           " and --ftp swapped?\n";
    return false;
  }
  return true;
}

bool readPatchFiles(const std::vector<fs::path>& patches, std::vector<PublishedFile>* files,
                    std::ostream& err) {
  std::error_code ec;
  for (const fs::path& patch : patches) {
    PublishedFile f;
    f.source = patch;
    f.name = utf8FromPath(patch.filename());
    const bool blank = std::any_of(f.name.begin(), f.name.end(), [](unsigned char ch) {
      return std::isspace(ch) != 0 || ch == '\\';
    });
    if (!fs::is_regular_file(patch, ec)) {
      err << "vdt: " << utf8FromPath(patch) << ": no such file\n";
      return false;
    }
    // The list gives each name as one word of at most 255 characters.
    if (f.name.empty() || blank || f.name.size() > PatchListEntry::kMaxNameLength) {
      err << "vdt: " << utf8FromPath(patch)
          << ": a patch name must be one word of at most 255 characters, without '\\'\n";
      return false;
    }
    if (!withinFileLimit(fs::file_size(patch, ec), utf8FromPath(patch), err)) return false;
    std::string why;
    if (!classifyPatchName(f.name, &f.kind, &why)) {
      err << "vdt: " << f.name << ": " << why << "\n";
      return false;
    }
    if (!readWholeFile(patch, &f.bytes)) {
      err << "vdt: " << utf8FromPath(patch) << ": cannot read\n";
      return false;
    }
    if (!contentFits(patch, f.kind, f.bytes, &why)) {
      err << "vdt: " << utf8FromPath(patch) << ": " << why << "\n";
      return false;
    }
    for (const PublishedFile& other : *files) {
      if (other.name == f.name) {
        err << "vdt: " << f.name << " given twice\n";
        return false;
      }
    }
    f.digest = trust::sha256(f.bytes.data(), f.bytes.size());
    files->push_back(std::move(f));
  }
  return true;
}

// The published manifest, or one adopted from the list and the FTP files.
bool loadManifest(const fs::path& web, const fs::path& ftp, const PatchList& list,
                  trust::Manifest* manifest, std::ostream& out, std::ostream& err) {
  const fs::path path = web / trust::kManifestFileName;
  std::string text, why;
  if (readWholeFile(path, &text)) {
    if (!manifest->parse(text, &why)) {
      err << "vdt: " << utf8FromPath(path) << ": " << why << "; repair or remove it first\n";
      return false;
    }
    return true;
  }
  for (const PatchListEntry& e : list.entries()) {
    if (e.number <= 0) continue;  // never newer than any version
    std::string bytes;
    if (!readWholeFile(ftp / e.fileName, &bytes)) {
      out << "note: " << e.fileName << " (number " << e.number
          << ") is not in the FTP directory; the manifest leaves it out\n";
      continue;
    }
    trust::ManifestEntry entry;
    entry.number = e.number;
    entry.name = e.fileName;
    entry.size = bytes.size();
    entry.sha256 = trust::sha256(bytes.data(), bytes.size());
    manifest->entries.push_back(entry);
  }
  return true;
}

// A published name keeps its content: clients that fetched it under the
// older number would never see the new one.
bool checkPublishedNames(const std::vector<PublishedFile>& files, const fs::path& ftp,
                         const trust::Manifest& manifest, bool force, std::ostream& err) {
  for (const PublishedFile& f : files) {
    std::string published;
    bool differs = false;
    if (readWholeFile(ftp / f.name, &published)) {
      differs = trust::sha256(published.data(), published.size()) != f.digest;
    }
    const trust::ManifestEntry* listed = manifest.find(f.name);
    if (listed != nullptr && (listed->sha256 != f.digest || listed->size != f.bytes.size())) {
      differs = true;
    }
    if (differs && !force) {
      err << "vdt: " << f.name
          << " is already published with different content; players who fetched it will never"
             " get this one. Publish it under a new name (or --force to replace it)\n";
      return false;
    }
  }
  return true;
}

// A listed file the FTP directory lacks stops every client that needs it.
bool checkFtpHoldsListed(const fs::path& ftp, const PatchList& list,
                         const std::vector<PublishedFile>& files, std::ostream& err) {
  std::vector<std::string> missing;
  std::error_code ec;
  for (const PatchListEntry& e : list.entries()) {
    const bool publishedNow = std::any_of(files.begin(), files.end(),
                                          [&](const PublishedFile& f) { return f.name == e.fileName; });
    if (!publishedNow && !fs::is_regular_file(ftp / e.fileName, ec) &&
        std::find(missing.begin(), missing.end(), e.fileName) == missing.end()) {
      missing.push_back(e.fileName);
    }
  }
  if (missing.empty()) return true;
  err << "vdt: " << utf8FromPath(ftp) << " lacks " << missing.size() << " file"
      << (missing.size() == 1 ? "" : "s") << " the patch list names (" << missing.front()
      << (missing.size() > 1 ? ", ..." : "")
      << "): clients that need them would stop there. Is --ftp the directory the FTP server"
         " serves?\n";
  return false;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::string x, y;
  return readWholeFile(a, &x) && readWholeFile(b, &y) && x == y;
}

// The mirror holds every listed file, as the FTP directory does, and the
// web directory's mirrors.txt names it, or clients never ask it.
bool planMirror(const PublishRequest& request, const PatchList& list, PublicationPlan* plan,
                std::ostream& err) {
  if (request.mirror.empty()) {
    if (!request.mirrorUrl.empty()) {
      err << "vdt: --mirror-url needs --mirror DIR, the directory it serves\n";
      return false;
    }
    return true;
  }
  std::error_code ec;
  if (!fs::is_directory(request.mirror, ec)) {
    err << "vdt: " << utf8FromPath(request.mirror) << ": no such directory (the mirror's)\n";
    return false;
  }
  plan->mirror = request.mirror;
  for (const PatchListEntry& e : list.entries()) {
    const bool publishedNow =
        std::any_of(plan->files.begin(), plan->files.end(),
                    [&](const PublishedFile& f) { return f.name == e.fileName; });
    if (publishedNow ||
        std::find(plan->mirrorCopies.begin(), plan->mirrorCopies.end(), e.fileName) !=
            plan->mirrorCopies.end()) {
      continue;
    }
    if (!sameFile(request.ftp / e.fileName, request.mirror / e.fileName)) {
      plan->mirrorCopies.push_back(e.fileName);
    }
  }
  const fs::path listPath = plan->web / kMirrorListName;
  std::string text;
  const bool haveList = readWholeFile(listPath, &text);
  bool names = false, anyUrl = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '/')) {
      line.pop_back();
    }
    if (line.rfind("http://", 0) == 0 || line.rfind("https://", 0) == 0) anyUrl = true;
    std::string url = request.mirrorUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!url.empty() && line == url) names = true;
  }
  if (request.mirrorUrl.empty()) {
    if (!anyUrl) {
      err << "vdt: " << utf8FromPath(listPath)
          << (haveList ? " names no mirror" : " is missing")
          << ", so clients would never fetch from " << utf8FromPath(request.mirror)
          << ". Give --mirror-url URL, the address that serves it\n";
      return false;
    }
    return true;
  }
  if (request.mirrorUrl.rfind("http://", 0) != 0 && request.mirrorUrl.rfind("https://", 0) != 0) {
    err << "vdt: --mirror-url " << request.mirrorUrl << ": clients take http:// or https:// only\n";
    return false;
  }
  if (!names) {
    plan->mirrorList = text;
    if (!text.empty() && text.back() != '\n') plan->mirrorList += '\n';
    plan->mirrorList += request.mirrorUrl + "\n";
  }
  return true;
}

}  // namespace

bool planSigning(const PublishRequest& request, PublicationPlan* plan, std::ostream& err) {
  if (!request.secretKeyPath.empty() && !loadSecretKey(request.secretKeyPath, &plan->key, err)) {
    return false;
  }
  plan->sign = !request.secretKeyPath.empty();
  const fs::path signaturePath =
      plan->web / (std::string(trust::kManifestFileName) + trust::kSignatureSuffix);
  std::string text, why;
  if (!readWholeFile(signaturePath, &text)) return true;  // unsigned so far
  trust::Signature published;
  const bool readable = trust::parseSignature(text, &published, &why);
  const std::string publishedKey =
      readable ? "key " + trust::keyIdText(published.keyId) : "an unreadable signature";
  if (!plan->sign) {
    if (request.dropSignature) {
      plan->removeSignature = true;
      return true;
    }
    err << "vdt: the manifest in " << utf8FromPath(plan->web) << " is signed (" << publishedKey
        << "): clients built with that key refuse an unsigned manifest and stop patching. Give"
           " --key with its secret key (or --unsigned to drop the signature on purpose)\n";
    return false;
  }
  if ((!readable || published.keyId != plan->key.id) && !request.rotateKey) {
    err << "vdt: the manifest in " << utf8FromPath(plan->web) << " is signed with " << publishedKey
        << ", but --key " << request.secretKeyPath << " is key " << trust::keyIdText(plan->key.id)
        << ": clients that trust only the old key would refuse it. Give the old key's secret"
           " key, or --rotate-key once the clients in use trust both (see vdt help renew)\n";
    return false;
  }
  return true;
}

bool writePublication(const PublicationPlan& plan, std::ostream& out, std::ostream& err) {
  auto put = [&err](const fs::path& path, const std::string& bytes) {
    if (replaceFileAtomically(path, bytes)) return true;
    err << "vdt: " << utf8FromPath(path) << ": cannot write\n";
    return false;
  };
  if (plan.createGate) {
    if (!put(plan.web / kGateFileName, "allow\n")) return false;
    out << "note: " << kGateFileName
        << " was missing, so every client would have stopped at the gate; created it open"
           " (write 'deny' into it to close patching)\n";
  }
  for (const PublishedFile& f : plan.files) {
    if (!put(plan.ftp / f.name, f.bytes)) return false;
  }
  // A mirror has every file before the list names it, as the FTP directory.
  if (!plan.mirror.empty()) {
    for (const PublishedFile& f : plan.files) {
      if (!put(plan.mirror / f.name, f.bytes)) return false;
    }
    for (const std::string& name : plan.mirrorCopies) {
      std::string bytes;
      if (!readWholeFile(plan.ftp / name, &bytes)) {
        err << "vdt: " << utf8FromPath(plan.ftp / name) << ": cannot read\n";
        return false;
      }
      if (!put(plan.mirror / name, bytes)) return false;
    }
    if (!plan.mirrorCopies.empty()) {
      out << "copied " << plan.mirrorCopies.size() << " earlier listed file"
          << (plan.mirrorCopies.size() == 1 ? "" : "s") << " to the mirror\n";
    }
    if (!plan.mirrorList.empty()) {
      if (!put(plan.web / kMirrorListName, plan.mirrorList)) return false;
      out << "wrote " << utf8FromPath(plan.web / kMirrorListName) << "\n";
    }
  }

  const fs::path manifestPath = plan.web / trust::kManifestFileName;
  if (!put(manifestPath, plan.manifest.serialize())) return false;
  const fs::path signaturePath = utf8FromPath(manifestPath) + trust::kSignatureSuffix;
  if (plan.sign) {
    if (!signFile(manifestPath, plan.key, "", signaturePath, err)) return false;
  } else if (plan.removeSignature) {
    std::error_code ec;
    fs::remove(signaturePath, ec);
    out << "note: the signature is dropped (--unsigned); clients built with a key refuse this"
           " manifest\n";
  }
  // The list goes last: clients see a number only once its files are there.
  if (!plan.listText.empty() && !put(plan.web / kPatchListName, plan.listText)) return false;
  return true;
}

int publishPatches(const PublishRequest& request, std::ostream& out, std::ostream& err) {
  PublicationPlan plan;
  plan.web = request.web;
  plan.ftp = request.ftp;
  if (!checkDirectories(plan.web, plan.ftp, err)) return kExitFailed;
  if (!readPatchFiles(request.patches, &plan.files, err)) return kExitFailed;

  // The list read as clients read it: a line they ignore counts for nothing.
  const fs::path listPath = plan.web / kPatchListName;
  PatchList list;
  list.load(utf8FromPath(listPath));
  // Clients that have applied the list's highest number never look at
  // lower or equal numbers again.
  if (request.number <= list.highestNumber()) {
    err << "vdt: number " << request.number << " is not above the list's highest number "
        << list.highestNumber() << ": clients that are up to date would never fetch these"
        << " patches\n";
    return kExitFailed;
  }
  if (!loadManifest(plan.web, plan.ftp, list, &plan.manifest, out, err)) return kExitFailed;
  if (!checkPublishedNames(plan.files, plan.ftp, plan.manifest, request.force, err)) {
    return kExitFailed;
  }
  if (!checkFtpHoldsListed(plan.ftp, list, plan.files, err)) return kExitFailed;
  if (!planSigning(request, &plan, err)) return kExitFailed;
  if (!planMirror(request, list, &plan, err)) return kExitFailed;
  // The repair data follows every publish, so that it can never lag a patch.
  std::vector<fs::path> archives;
  for (const PublishedFile& f : plan.files) {
    if (f.kind == PatchKind::archive) archives.push_back(f.source);
  }
  EntryStore store;
  if (!store.prepare({plan.web, request.mirror, request.fullArchive, archives}, err)) {
    return kExitFailed;
  }
  std::error_code ec;
  plan.createGate = !fs::exists(plan.web / kGateFileName, ec);

  for (const PublishedFile& f : plan.files) {
    // A replaced file changes what every number carrying its name delivers.
    for (trust::ManifestEntry& e : plan.manifest.entries) {
      if (e.name == f.name) {
        e.size = f.bytes.size();
        e.sha256 = f.digest;
      }
    }
    trust::ManifestEntry entry;
    entry.number = static_cast<int32_t>(request.number);
    entry.name = f.name;
    entry.size = f.bytes.size();
    entry.sha256 = f.digest;
    plan.manifest.entries.push_back(entry);
  }
  plan.manifest.sequence += 1;
  plan.manifest.expires = secondsNow() + int64_t{request.validDays} * 86400;
  readWholeFile(listPath, &plan.listText);  // none yet: an empty list
  if (!plan.listText.empty() && plan.listText.back() != '\n') plan.listText += '\n';
  for (const PublishedFile& f : plan.files) {
    plan.listText += std::to_string(request.number) + " " + f.name + "\n";
  }

  // Every check passed; from here on files change.
  for (const PublishedFile& f : plan.files) {
    out << f.name << ": " << describe(f.kind) << "\n" << patchClientNote(f.name);
  }
  // The store's content, then its index, go before the manifest that names
  // the index.
  if (store.active() && !store.write(&plan.manifest, out, err)) return kExitFailed;
  if (!writePublication(plan, out, err)) return kExitFailed;
  out << "published " << plan.files.size() << (plan.files.size() == 1 ? " patch" : " patches")
      << " as number " << request.number << "; manifest sequence " << plan.manifest.sequence
      << (plan.sign ? ", signed by key " + trust::keyIdText(plan.key.id) : ", unsigned")
      << ", valid until " << utcText(plan.manifest.expires) << "\n";
  if (plan.files.size() > 1) {
    out << "note: patches of one number are applied in the byte order of their names\n";
  }
  return kExitOk;
}

int renewPublication(const PublishRequest& request, std::ostream& out, std::ostream& err) {
  PublicationPlan plan;
  plan.web = request.web;
  std::error_code ec;
  if (!fs::is_directory(plan.web, ec)) {
    err << "vdt: " << utf8FromPath(plan.web) << ": no such directory\n";
    return kExitFailed;
  }
  const fs::path manifestPath = plan.web / trust::kManifestFileName;
  std::string text, why;
  if (!readWholeFile(manifestPath, &text)) {
    err << "vdt: " << utf8FromPath(manifestPath) << ": no manifest to renew; publish a patch first\n";
    return kExitFailed;
  }
  if (!plan.manifest.parse(text, &why)) {
    err << "vdt: " << utf8FromPath(manifestPath) << ": " << why << "; repair it first\n";
    return kExitFailed;
  }
  // Renewing vouches again for the list as it stands: it must agree.
  PatchList list;
  list.load(utf8FromPath(plan.web / kPatchListName));
  std::string subject;
  const std::string disagreement = listDisagreement(list, 0, plan.manifest, &subject);
  if (!disagreement.empty()) {
    err << "vdt: " << disagreement << ": clients would refuse the renewed manifest. Put the"
        << " list and the manifest back in agreement (or publish) first\n";
    return kExitFailed;
  }
  if (!planSigning(request, &plan, err)) return kExitFailed;
  for (const std::string& id : request.retireKeys) {
    if (!plan.sign || id == trust::keyIdText(plan.key.id)) {
      err << "vdt: key " << id << " can only be retired by a manifest signed with another key"
          << " (--key NEXT_KEY --rotate-key)\n";
      return kExitFailed;
    }
  }
  plan.manifest.sequence += 1;
  plan.manifest.expires = secondsNow() + int64_t{request.validDays} * 86400;
  for (const std::string& id : request.retireKeys) {
    if (std::find(plan.manifest.retiredKeys.begin(), plan.manifest.retiredKeys.end(), id) ==
        plan.manifest.retiredKeys.end()) {
      plan.manifest.retiredKeys.push_back(id);
    }
  }
  if (!writePublication(plan, out, err)) return kExitFailed;
  out << "renewed: manifest sequence " << plan.manifest.sequence
      << (plan.sign ? ", signed by key " + trust::keyIdText(plan.key.id) : ", unsigned")
      << ", valid until " << utcText(plan.manifest.expires) << "\n";
  for (const std::string& id : plan.manifest.retiredKeys) {
    out << "retires key " << id << ": clients that take this manifest refuse that key for good\n";
  }
  return kExitOk;
}

}  // namespace corvanth::vdt
