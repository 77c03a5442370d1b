// revert: rolling forward to old content. A new patch archive carries, from
// the operator's archive as it stood at number N, every entry that the
// patch archives published after N changed; it is published (and signed)
// under a new, higher number, so clients move to the old content as to any
// other patch.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <sstream>

#include "archive/archive_format.h"
#include "archive/archive_writer.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/publish.h"
#include "platform/utf8_path.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

namespace {

// Accepts 0 through INT_MAX, and 0 is allowed because --to 0 means the shipped game.
bool parsePositive(const std::string& text, long* out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > INT_MAX) return false;
  *out = value;
  return true;
}

}  // namespace

int commandRevert(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!args.positional.empty()) return usageError("revert", "takes no file names", err);
  if (!args.has("--to") || !args.has("--archive") || !args.has("--web") || !args.has("--ftp")) {
    return usageError("revert", "needs --to N, --archive SDATA_AT_N, --web DIR and --ftp DIR",
                      err);
  }
  long target = 0;
  if (!parsePositive(args.value("--to"), &target)) {
    return usageError("revert", "--to takes a published number (0 for the shipped game)", err);
  }
  const fs::path web = pathFromUtf8(args.value("--web"));
  const fs::path ftp = pathFromUtf8(args.value("--ftp"));
  std::string list;
  if (!readWholeFile(web / kPatchListName, &list)) {
    err << "vdt: " << utf8FromPath(web / kPatchListName) << ": no patch list to revert\n";
    return kExitFailed;
  }
  const long highest = highestListedNumber(list);
  // The target must lie below the highest listed number. For example, with highest 12, "--to 12"
  // is refused.
  if (target >= highest) {
    err << "vdt: nothing to revert: " << target << " is not below the highest number " << highest
        << "\n";
    return kExitFailed;
  }
  // By default the revert is published as highest+1. An explicit --number must also exceed
  // highest.
  long number = highest + 1;
  if (args.has("--number") && (!parsePositive(args.value("--number"), &number) || number <= highest)) {
    return usageError("revert", "--number must be above every listed number", err);
  }

  // The entries the later patch archives touched.
  std::set<std::string> touched;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    long n = 0;
    char name[256] = {};
    // Each line is read as a number and then a name of at most 255 characters. Lines that do not
    // parse, or whose number is at or below target, are skipped.
    if (std::sscanf(line.c_str(), "%ld %255s", &n, name) != 2 || n <= target) continue;
    PatchKind kind;
    std::string why;
    // Only patch archives are opened. Packages and plain files are only noted, because what they
    // wrote is not undone here.
    if (!classifyPatchName(name, &kind, &why) || kind != PatchKind::archive) {
      out << "note: " << name << " (number " << n
          << ") is not a patch archive; what it put into the game directory stays\n";
      continue;
    }
    auto patch = openArchive(utf8FromPath(ftp / name), err);
    // A listed archive that cannot be opened from the FTP directory stops the whole revert.
    if (!patch) return kExitFailed;
    for (const ArchiveEntry& e : patch->archive.entries()) {
      // touched is a set, so an entry changed by several later patches is restored once. Directory
      // entries are ignored.
      if (isFileEntryName(e.name.text)) touched.insert(e.name.text);
    }
  }

  auto old = openArchive(args.value("--archive"), err);
  if (!old) return kExitFailed;
  ArchiveWriter writer;
  // bound estimates the size of the new archive as the header plus, for each restored entry, its
  // data, its name and 32 bytes. It is checked before each read, so an oversized revert stops
  // early.
  uint64_t bound = kHeaderSize;
  size_t restored = 0, missing = 0;
  for (const std::string& name : touched) {
    ArchiveEntry entry;
    EntryName key;
    key.assign(name.c_str());
    // An entry that did not exist at target cannot be removed by a patch, so it is only counted
    // and noted.
    if (!old->archive.findEntry(key, &entry)) {
      ++missing;
      out << "note: " << name << " did not exist at number " << target
          << "; a patch cannot remove it, so it stays\n";
      continue;
    }
    bound += uint64_t{entry.compressedSize} + name.size() + 32;
    if (!withinFileLimit(bound, "the revert patch", err)) return kExitFailed;
    std::vector<uint8_t> content(entry.compressedSize);
    if (!old->archive.readEntryPlain(&entry, content.data())) {
      err << "vdt: " << args.value("--archive") << ": " << name << ": cannot read\n";
      return kExitFailed;
    }
    // The data is added plain, keeping only bit 0x01 of the old flags and the recorded real size.
    writer.addFile(entry.name.text, content, EntryCipherMode::plain, entry.flags & 0x01,
                   entry.realSize);
    ++restored;
  }
  // If every touched entry is new since target, there is nothing to write.
  if (restored == 0) {
    err << "vdt: no entry to restore: the patch archives after " << target
        << " changed nothing that existed then\n";
    return kExitFailed;
  }

  // The default name is "revert<number>.vpt" in the current directory, for example revert13.vpt.
  // Its ".vpt" ending makes classifyPatchName treat it as an archive.
  const fs::path patchPath = args.has("--output")
                                 ? pathFromUtf8(args.value("--output"))
                                 : pathFromUtf8("revert" + std::to_string(number) + ".vpt");
  if (!writer.writeTo(utf8FromPath(patchPath))) {
    err << "vdt: " << utf8FromPath(patchPath) << ": cannot write\n";
    return kExitFailed;
  }
  out << "wrote " << utf8FromPath(patchPath) << ": " << restored
      << " entries as they were at number "
      << target << (missing != 0 ? " (some could not be removed; see above)" : "") << "\n";

  // The new archive goes through the normal publish path under number. Mirror, full archive, force
  // and the signing switches stay at their defaults.
  PublishRequest request;
  request.patches = {patchPath};
  request.number = number;
  request.web = web;
  request.ftp = ftp;
  request.secretKeyPath = args.value("--key");
  if (args.has("--valid-days")) request.validDays = std::atoi(args.value("--valid-days").c_str());
  // atoi gives 0 for text it cannot parse, so an unreadable or too-small --valid-days falls back
  // to the default.
  if (request.validDays < 1) request.validDays = kDefaultValidDays;
  return publishPatches(request, out, err);
}

}  // namespace corvanth::vdt
