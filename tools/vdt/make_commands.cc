// The archive-making subcommands: create, diff and repack.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "archive/archive_format.h"
#include "archive/archive_writer.h"
#include "archive/main_archive.h"
#include "platform/utf8_path.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/file_io.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

namespace {

// Only ASCII letters change, e.g. "Data/Map.BIN" becomes "data/map.bin"; bytes above 127, such as
// parts of UTF-8 letters, are left as they are.
std::string lowerCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name;
}

// Works like readWholeFile, but into bytes for the archive writer; an empty file gives an empty
// vector.
bool readWholeBytes(const fs::path& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Every regular file named by inputs, with its archive name: a FILE by its
// own file name, a DIR's files by their paths relative to DIR ('/' between
// parts). Names are lower-cased, as the client's index keeps them.
bool collectInputs(const std::vector<std::string>& inputs,
                   std::map<std::string, fs::path>* files, std::ostream& err) {
  bool ok = true;
  // Every bad name is reported and the scan goes on, so all problems are shown in one run before
  // the caller stops.
  auto add = [&](const std::string& name, const fs::path& path) {
    std::string key = lowerCase(name);
    if (key.find('.') == std::string::npos) {
      err << "vdt: " << utf8FromPath(path) << ": archive name '" << key
          << "' has no '.', so readers would take it for a directory entry\n";
      ok = false;
    } else if (key.size() > static_cast<size_t>(EntryName::kMaxLength)) {
      err << "vdt: " << utf8FromPath(path) << ": name longer than 251 bytes\n";
      ok = false;
    } else if (!files->emplace(key, path).second) {
      err << "vdt: " << utf8FromPath(path) << ": name '" << key << "' given twice\n";
      ok = false;
    }
  };
  for (const std::string& input : inputs) {
    std::error_code ec;
    const fs::path inputPath = pathFromUtf8(input);
    if (fs::is_directory(inputPath, ec)) {
      // The iteration uses error codes; a failed step ends the loop and is reported once below.
      for (auto it = fs::recursive_directory_iterator(inputPath, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // The directory's own name is not part of the archive name: DIR/sub/File.TXT becomes
        // "sub/file.txt".
        add(genericUtf8FromPath(fs::relative(it->path(), inputPath)), it->path());
      }
      if (ec) {
        err << "vdt: " << input << ": " << ec.message() << "\n";
        ok = false;
      }
    } else if (fs::is_regular_file(inputPath, ec)) {
      // A single file keeps only its file name; the directories above it are dropped.
      add(utf8FromPath(inputPath.filename()), inputPath);
    } else {
      err << "vdt: " << input << ": no such file or directory\n";
      ok = false;
    }
  }
  return ok;
}

bool parseVersion(const std::string& text, uint32_t* version) {
  try {
    size_t used = 0;
    // Base 0 accepts "0x103" as hex and "259" as decimal; stoul throws on text that is not a
    // number, which the catch turns into false.
    unsigned long value = std::stoul(text, &used, 0);
    // The whole text must be used, so trailing characters such as "0x103z" are refused.
    if (used != text.size()) return false;
    *version = static_cast<uint32_t>(value);
    // The value is accepted only when the writer takes it as a legacy version.
    return ArchiveWriter::isLegacyVersion(*version);
  } catch (...) {
    return false;
  }
}

}  // namespace

// Bytes of an archive holding files: the header, the data and, at most,
// one uncompressed table record per entry (name, sizes, flags, position).
uint64_t archiveSizeBound(const std::map<std::string, fs::path>& files) {
  uint64_t total = kHeaderSize;
  std::error_code ec;
  // Example: one 1000-byte file named "a.txt" adds 1000 + 5 + 32, so the bound is kHeaderSize +
  // 1037.
  for (const auto& [name, path] : files) total += fs::file_size(path, ec) + name.size() + 32;
  return total;
}

int commandCreate(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  // "create -o OUT.vpt INPUT..." reads as diff and pack do; "create OUT.vpt
  // INPUT..." stays as it was.
  std::vector<std::string> positional = args.positional;
  // Putting --output first makes positional[0] the archive in both forms.
  if (args.has("--output")) positional.insert(positional.begin(), args.value("--output"));
  if (positional.size() < 2) {
    return usageError("create", "expects OUT.vpt and at least one FILE or DIR", err);
  }
  std::error_code dirCheck;
  // A directory given first means the arguments were swapped; it is refused before anything is
  // read or written.
  if (fs::is_directory(positional[0], dirCheck)) {
    return usageError("create",
                      positional[0] + " is a directory, not the archive to write: the archive "
                                      "comes first (vdt create OUT.vpt DIR, or -o OUT.vpt)",
                      err);
  }
  // Without options, the archive is written at version 0x200 with plain entries.
  uint32_t version = 0x200;
  EntryCipherMode mode = EntryCipherMode::plain;
  if (args.has("--legacy")) {
    // --legacy and --cipher cannot be combined, so a cipher mode only ever goes with the default
    // version.
    if (args.has("--cipher")) {
      return usageError("create", "--legacy enciphers by name; it takes no --cipher", err);
    }
    if (!parseVersion(args.value("--legacy"), &version)) {
      return usageError("create", "--legacy takes 0x100, 0x101, 0x102 or 0x103", err);
    }
  }
  if (args.has("--cipher")) {
    const std::string cipher = args.value("--cipher");
    if (cipher == "mixed") {
      mode = EntryCipherMode::mixed;
    } else if (cipher == "light") {
      mode = EntryCipherMode::light;
    } else if (cipher == "byname") {
      mode = EntryCipherMode::byName;
    } else {
      return usageError("create", "--cipher takes mixed, light or byname", err);
    }
  }

  std::map<std::string, fs::path> files;
  std::vector<std::string> inputs(positional.begin() + 1, positional.end());
  // Every input problem has already been reported when this fails.
  if (!collectInputs(inputs, &files, err)) return kExitFailed;
  // The size bound is checked before any content is read, so an oversized set fails early.
  if (!withinFileLimit(archiveSizeBound(files), positional[0], err)) return kExitFailed;

  ArchiveWriter writer(version);
  // The map keeps names in sorted order, so entries are added by lower-cased name.
  for (const auto& [name, path] : files) {
    std::vector<uint8_t> content;
    if (!readWholeBytes(path, &content)) {
      err << "vdt: " << utf8FromPath(path) << ": cannot read\n";
      return kExitFailed;
    }
    writer.addFile(name, content, mode);
  }
  const std::string& target = positional[0];
  if (!writer.writeTo(target)) {
    err << "vdt: " << target << ": cannot write\n";
    return kExitFailed;
  }
  out << "created " << target << ": " << writer.entryCount() << " entries, version "
      << hex(version) << "\n";
  return kExitOk;
}

int commandDiff(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 2) return usageError("diff", "expects OLD and NEW", err);
  if (!args.has("--output")) return usageError("diff", "needs -o PATCH.vpt", err);
  auto oldArchive = openArchive(args.positional[0], err);
  if (!oldArchive) return kExitFailed;
  auto newArchive = openArchive(args.positional[1], err);
  if (!newArchive) return kExitFailed;

  // The index is in hash order; a patch lists its entries by name.
  std::vector<ArchiveEntry> candidates;
  for (const ArchiveEntry& e : newArchive->archive.entries()) {
    if (isFileEntryName(e.name.text)) candidates.push_back(e);
  }
  std::sort(candidates.begin(), candidates.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
    // Names are compared as std::string, so the order is by byte value.
    return std::string(a.name.text) < std::string(b.name.text);
  });
  uint64_t bound = kHeaderSize;
  for (const ArchiveEntry& e : candidates) bound += uint64_t{e.compressedSize} + 300;
  // The bound, each entry's compressedSize plus 300 bytes, is checked before any content is read.
  if (!withinFileLimit(bound, args.value("--output"), err)) return kExitFailed;

  ArchiveWriter writer;
  size_t added = 0, changed = 0, same = 0;
  for (ArchiveEntry entry : candidates) {
    // The buffer holds compressedSize bytes; the entry's realSize and its 0x01 flag bit are passed
    // on unchanged to the patch entry below.
    std::vector<uint8_t> content(entry.compressedSize);
    if (!newArchive->archive.readEntryPlain(&entry, content.data())) {
      err << "vdt: " << args.positional[1] << ": " << entry.name.text << ": cannot read\n";
      return kExitFailed;
    }
    ArchiveEntry old;
    // A name absent from OLD counts as new; one present is compared by content.
    bool present = oldArchive->archive.findEntry(entry.name, &old);
    if (present) {
      std::vector<uint8_t> oldContent(old.compressedSize);
      if (!oldArchive->archive.readEntryPlain(&old, oldContent.data())) {
        err << "vdt: " << args.positional[0] << ": " << old.name.text << ": cannot read\n";
        return kExitFailed;
      }
      // An entry is unchanged only when its bytes, its realSize and its 0x01 flag bit all match;
      // any difference writes it as changed.
      if (oldContent == content && old.realSize == entry.realSize &&
          (old.flags & 0x01) == (entry.flags & 0x01)) {
        ++same;
        continue;
      }
    }
    // Patch entries are always written with the plain cipher mode, whatever mode NEW used.
    writer.addFile(entry.name.text, content, EntryCipherMode::plain, entry.flags & 0x01,
                   entry.realSize);
    ++(present ? changed : added);
  }
  size_t dropped = 0;
  // Entries only in OLD are counted for the note and are not written.
  for (const ArchiveEntry& e : oldArchive->archive.entries()) {
    if (isFileEntryName(e.name.text) && !newArchive->archive.findEntry(e.name, nullptr)) {
      ++dropped;
    }
  }

  const std::string target = args.value("--output");
  if (!writer.writeTo(target)) {
    err << "vdt: " << target << ": cannot write\n";
    return kExitFailed;
  }
  out << "wrote " << target << ": " << added << " new, " << changed << " changed (" << same
      << " unchanged)\n";
  // The note goes to err, but the exit status stays success.
  if (dropped != 0) {
    // A patch can only add or replace entries.
    err << "vdt: note: " << dropped
        << " entries of OLD are missing from NEW; a patch cannot remove them\n";
  }
  return kExitOk;
}

int commandRepack(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("repack", "expects one ARCHIVE", err);
  const std::string path = args.positional[0];
  std::error_code ec;
  // The archive's own open would create a missing file.
  if (!fs::is_regular_file(pathFromUtf8(path), ec)) {
    err << "vdt: " << path << ": no such archive file\n";
    return kExitFailed;
  }
  // The size before is kept for the report; an error code is not checked here.
  const uint64_t before = fs::file_size(pathFromUtf8(path), ec);
  // The compact copy is written beside the archive, then renamed over it.
  const std::string temporary = path + ".repack";
  // A leftover copy from an earlier run is removed before the new copy is written.
  fs::remove(pathFromUtf8(temporary), ec);

  MainArchive archive;
  if (!archive.openFile(path)) {
    err << "vdt: " << path << ": cannot open as an archive (in use, or damaged)\n";
    return kExitFailed;
  }
  // On failure the archive is closed before its copy is removed, and the original file stays
  // untouched.
  if (!archive.repack(temporary)) {
    archive.close();
    fs::remove(pathFromUtf8(temporary), ec);
    err << "vdt: " << path << ": repack failed; the archive is unchanged\n";
    return kExitFailed;
  }
  // The archive is closed first, so the rename does not replace a file it still holds open.
  archive.close();
  // If the rename fails, the compact copy is kept and its path is given so it can be put in place
  // by hand.
  if (!Env::defaultEnv()->renameFile(temporary, path)) {
    err << "vdt: " << path << ": cannot replace the archive; the compact copy is "
        << temporary << "\n";
    return kExitFailed;
  }
  // The size after is read again from the renamed file for the report.
  const uint64_t after = fs::file_size(pathFromUtf8(path), ec);
  out << "repacked " << path << ": " << before << " -> " << after << " bytes\n";
  return kExitOk;
}

}  // namespace corvanth::vdt
