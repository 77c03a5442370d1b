// EntryStore: the content-addressed store and the archive index beside the
// patches, and the two subcommand parts built on them.
#include "tools/vdt/entry_store.h"

#include <system_error>

#include "archive/archive_verify.h"
#include "platform/utf8_path.h"
#include "session/patch_list.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/publish.h"
#include "tools/vdt/signing.h"
#include "tools/vdt/vdt.h"
#include "trust/crypto.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

namespace {

// Reads every entry of the archive at path into index order; false, with
// the reason in err, when it cannot be opened or an entry cannot be read.
bool describeArchive(const fs::path& path, bool fileEntriesOnly, const EntryKeeper& keep,
                     std::ostream& err) {
  std::unique_ptr<OpenedArchive> opened = openArchive(path.string(), err);
  // openArchive has already written the reason when it returns null.
  if (opened == nullptr) return false;
  if (!describeEntries(&opened->archive, fileEntriesOnly, keep)) {
    err << "vdt: " << path.string()
        << ": an entry cannot be read; check it with 'vdt verify " << path.string() << "'\n";
    return false;
  }
  return true;
}

}  // namespace

bool EntryStore::prepare(const StoreRequest& request, std::ostream& err) {
  // The request is kept because write needs the same roots and archives; the index is reset so
  // that a second call starts afresh.
  request_ = request;
  index_ = ArchiveIndex();
  std::vector<IndexEntry> described;
  // collect keeps only the index record of each entry; the content pointer is ignored here, and it
  // returns true for every entry.
  auto collect = [&](const IndexEntry& e, const uint8_t*) {
    described.push_back(e);
    return true;
  };
  // With a release archive the index is rebuilt from all of its entries, directory entries
  // included, and the store is active whatever was published before.
  if (!request.fullArchive.empty()) {
    if (!describeArchive(request.fullArchive, false, collect, err)) return false;
    index_.putAll(described);
    active_ = true;
  } else {
    const fs::path published = request.web / kArchiveIndexName;
    std::string bytes, why;
    // A missing published index leaves the store inactive and returns at once, so the patch
    // archives are not even read and the publication carries no repair data.
    active_ = readWholeFile(published, &bytes);
    if (!active_) return true;
    // An index that exists but cannot be parsed stops publishing, since building on it would
    // publish a wrong index.
    if (!index_.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why)) {
      err << "vdt: " << published.string() << ": " << why
          << "; publish again with --full-archive ARCHIVE to rebuild it\n";
      return false;
    }
  }
  // The client's save gives a name the content of the newest patch that
  // holds it; adding patch by patch, the later replaces the earlier too.
  for (const fs::path& patch : request.patchArchives) {
    // Clearing makes each putAll carry only this patch's entries, not those already put from the
    // release archive or earlier patches.
    described.clear();
    // Patches contribute file entries only.
    if (!describeArchive(patch, true, collect, err)) return false;
    index_.putAll(described);
  }
  return true;
}

bool EntryStore::storeContentOf(const fs::path& archive, bool fileEntriesOnly,
                                const fs::path& storeRoot, std::ostream& err) {
  std::error_code ec;
  bool written = true;
  auto keep = [&](const IndexEntry& e, const uint8_t* content) {
    // Each content lands under a path derived from its SHA-256, so equal content in several
    // entries or archives shares one file.
    const fs::path target = storeRoot / entryStorePath(e.sha256);
    // Content is named by its hash: a file of the right size is that content
    // unless the disk broke it, which the client's check per entry catches.
    if (fs::file_size(target, ec) == e.contentSize && !ec) return true;
    // An error here is not reported on its own; the write below then fails and reports the target.
    fs::create_directories(target.parent_path(), ec);
    const std::string bytes(reinterpret_cast<const char*>(content), e.contentSize);
    if (!replaceFileAtomically(target, bytes)) {
      err << "vdt: " << target.string() << ": cannot write\n";
      // written records the failure itself, so the result is false whatever describeArchive makes
      // of the stopped walk.
      written = false;
      return false;
    }
    // Counts files written in every root, so new content written to both web and mirror counts 2.
    ++added_;
    return true;
  };
  return describeArchive(archive, fileEntriesOnly, keep, err) && written;
}

bool EntryStore::write(trust::Manifest* manifest, std::ostream& out, std::ostream& err) {
  // The web root comes first; if a later mirror fails, the web root already holds the new store
  // and index while the manifest is left unchanged.
  std::vector<fs::path> roots = {request_.web};
  if (!request_.mirror.empty()) roots.push_back(request_.mirror);
  // The index is serialized once, so every root gets the same bytes and the hash recorded below
  // matches each of them.
  const std::string bytes = index_.serialize();
  for (const fs::path& root : roots) {
    const fs::path store = root / kEntryStoreDirectory;
    // The release archive gives all of its entries, directory entries with stored bytes included,
    // matching how prepare built the index.
    if (!request_.fullArchive.empty() && !storeContentOf(request_.fullArchive, false, store, err)) {
      return false;
    }
    for (const fs::path& patch : request_.patchArchives) {
      if (!storeContentOf(patch, true, store, err)) return false;
    }
    if (!replaceFileAtomically(root / kArchiveIndexName, bytes)) {
      err << "vdt: " << (root / kArchiveIndexName).string() << ": cannot write\n";
      return false;
    }
  }
  // The manifest is updated only after every root has its store and index; writing the manifest
  // file is left to the caller.
  manifest->hasIndex = true;
  manifest->indexSize = bytes.size();
  manifest->indexSha256 = trust::sha256(bytes.data(), bytes.size());
  out << "archive index: " << index_.entries.size() << " entries, "
      << index_.contentBytes() << " content bytes; " << added_
      << " new files in the entry store\n";
  return true;
}

namespace {

// True when the patch list beside dir's manifest names any patch, read as
// clients read it.
bool listedPatchesIn(const fs::path& web) {
  PatchList list;
  list.load(utf8FromPath(web / kPatchListName));
  // Any highest patch number above zero counts as patches being published.
  return list.highestNumber() > 0;
}

}  // namespace

int seedFromFullArchive(const StoreRequest& request, const PublishRequest& signing,
                        int validDays, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // Both directories are checked before anything is written.
  if (!fs::is_directory(request.web, ec)) {
    err << "vdt: " << request.web.string() << ": no such directory\n";
    return kExitFailed;
  }
  if (!request.mirror.empty() && !fs::is_directory(request.mirror, ec)) {
    err << "vdt: " << request.mirror.string() << ": no such directory (the mirror's)\n";
    return kExitFailed;
  }
  const fs::path manifestPath = request.web / trust::kManifestFileName;
  trust::Manifest manifest;
  std::string text, why, list;
  // An existing manifest is parsed and kept, so its sequence and other fields carry on; one that
  // cannot be parsed stops everything.
  if (readWholeFile(manifestPath, &text)) {
    if (!manifest.parse(text, &why)) {
      err << "vdt: " << manifestPath.string() << ": " << why << "; repair or remove it first\n";
      return kExitFailed;
    }
  } else if (readWholeFile(request.web / kPatchListName, &list) &&
             listedPatchesIn(request.web)) {
    // A manifest made here would list none of the published patches.
    err << "vdt: " << request.web.string()
        << " has patches but no manifest; give --full-archive together with the next patch\n";
    return kExitFailed;
  }
  // A signed publication stays signed by its key, as with every publish.
  PublicationPlan plan;
  plan.web = request.web;
  // Signing is planned before the store is touched, so a key problem stops with nothing written.
  if (!planSigning(signing, &plan, err)) return kExitFailed;
  EntryStore store;
  // prepare must run before write; write records the index size and hash in the manifest.
  if (!store.prepare(request, err) || !store.write(&manifest, out, err)) return kExitFailed;

  manifest.sequence += 1;
  // The int64 cast comes before the multiplication; e.g. 30 days add 2,592,000 seconds to now.
  manifest.expires = secondsNow() + int64_t{validDays} * 86400;
  // The manifest goes into place only after the store and index, so it never names an index that
  // is not there yet.
  if (!replaceFileAtomically(manifestPath, manifest.serialize())) {
    err << "vdt: " << manifestPath.string() << ": cannot write\n";
    return kExitFailed;
  }
  const fs::path signaturePath = manifestPath.string() + trust::kSignatureSuffix;
  if (plan.sign) {
    // The signature is made from the manifest file just written and placed at its path plus the
    // signature suffix.
    if (!signFile(manifestPath, plan.key, "", signaturePath, err)) return kExitFailed;
  } else if (plan.removeSignature) {
    // The old signature is removed so that it is not left beside a manifest it no longer matches.
    fs::remove(signaturePath, ec);
    out << "note: the manifest is no longer signed (--unsigned); clients built with a key"
           " refuse it\n";
  }
  out << "seeded the entry store from " << request.fullArchive.string() << "; manifest sequence "
      << manifest.sequence << (plan.sign ? ", signed" : ", unsigned")
      << ", valid until " << utcText(manifest.expires) << "\n";
  return kExitOk;
}

int verifyAgainstIndex(const std::string& indexPath, const std::string& archivePath,
                       std::ostream& out, std::ostream& err) {
  std::string bytes, why;
  ArchiveIndex index;
  if (!readWholeFile(indexPath, &bytes)) {
    err << "vdt: " << indexPath << ": cannot read\n";
    return kExitFailed;
  }
  if (!index.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why)) {
    err << "vdt: " << indexPath << ": " << why << "\n";
    return kExitFailed;
  }
  std::unique_ptr<OpenedArchive> opened = openArchive(archivePath, err);
  if (opened == nullptr) return kExitFailed;
  // Each name in differing is either absent from the archive or has content unlike the index;
  // unlisted holds archive entries the index lacks.
  VerifyFindings findings = verifyArchive(&opened->archive, index, nullptr);
  for (const std::string& name : findings.differing) {
    EntryName key;
    key.assign(name.c_str());
    // A null record from findRecord means the entry is absent from the archive, so it is reported
    // as missing rather than as differing.
    out << (opened->archive.findRecord(key) == nullptr ? "missing: " : "differs: ") << name
        << "\n";
  }
  for (const std::string& name : findings.unlisted) out << "not in the index: " << name << "\n";
  out << findings.entriesChecked << " entries checked, " << findings.differing.size()
      << " differ or are missing, " << findings.unlisted.size() << " not in the index\n";
  // The exit status is success only when nothing differs, is missing or is unlisted.
  return findings.clean() ? kExitOk : kExitFailed;
}

}  // namespace corvanth::vdt
