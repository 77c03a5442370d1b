// The in-place save under hostile input: a hostile patch over a valid main
// archive, and a valid patch over a hostile (damaged) main archive, which
// is then repacked as well.
#include <cstdint>
#include <string>

#include "archive/archive_format.h"
#include "archive/main_archive.h"
#include "archive/memory_archive.h"
#include "harness.h"
#include "support/archive_builder.h"

namespace corvanth::fuzz {

namespace {

const std::string& mainImage() {
  static const std::string image = ArchiveBuilder()
                                       .add("a.txt", "old alpha")
                                       .add("b.dat", std::string(40, 'b'), FLAG_CARRIED | FLAG_MIXED_CIPHER)
                                       .addHole(64)
                                       .add("keep.vrm", std::string(16, 'k'), FLAG_LIGHT_CIPHER)
                                       .addDirectory("data")
                                       .build()
                                       .str();
  return image;
}

const std::string& patchImage() {
  static const std::string image =
      ArchiveBuilder().add("A.TXT", "new alpha").add("new.dat", std::string(30, 'n')).build().str();
  return image;
}

// The archive file at path as a fresh reader sees it; false when it does not open.
bool reopen(const std::string& path, std::map<std::string, std::string>* contents) {
  FileByteSource source;
  ResourceArchive archive;
  if (!source.openRead(path) || !archive.open(&source)) return false;
  *contents = contentsOf(&archive, source.size());
  return true;
}

}  // namespace

int runPatchSave(const uint8_t* data, size_t size) {
  MemoryArchive patch;
  patch.memory().bytes.assign(data, data + size);
  if (!patch.openOwnBytes()) return 0;

  const std::string path = scratchDir() + "/patched.vdt";
  if (!writeWholeFile(path, mainImage())) finding("cannot write the main archive");
  static const std::map<std::string, std::string> before = [] {
    std::map<std::string, std::string> contents;
    MemoryByteSource source;
    source.bytes.assign(mainImage().begin(), mainImage().end());
    ResourceArchive archive;
    if (!archive.open(&source)) finding("the main archive does not open");
    return contentsOf(&archive, source.size());
  }();

  bool saved = false;
  NameSet pending;
  {
    MainArchive main;
    main.overlay(&patch);
    pending = main.pendingNames();
    if (!main.openFile(path)) finding("the main archive does not open from its file");
    saved = main.save();
  }
  std::map<std::string, std::string> after;
  if (!reopen(path, &after)) finding(saved ? "a saved archive does not reopen" : "a failed save broke the archive");
  if (!saved) {
    if (after != before) finding("a failed save changed what the archive holds");
    return 0;
  }
  // Every patched name reads back as the patch's content; every other entry is unchanged.
  std::map<std::string, std::string> expected = before;
  for (const std::string& name : pending) {
    EntryName key;
    key.assign(name.c_str());
    ArchiveEntry entry;
    if (!patch.findEntry(key, &entry)) finding("a pending name is not in its patch");
    if (entry.compressedSize > entry.storedSize || entry.storedSize > size) finding("an unreadable entry was saved");
    std::string plain(entry.compressedSize, '\0');
    if (!patch.readEntryPlain(&entry, reinterpret_cast<uint8_t*>(plain.data()))) {
      finding("an unreadable entry was saved");
    }
    expected[name] = plain;
  }
  for (const auto& [name, content] : expected) {
    auto found = after.find(name);
    if (found == after.end()) finding("entry lost by the save: " + name);
    if (found->second != content) finding("entry changed by the save: " + name);
  }
  for (const auto& [name, content] : after) {
    if (expected.count(name) == 0) finding("entry appeared from nowhere: " + name);
  }
  return 0;
}

int runDamagedSave(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = scratchDir() + "/damaged.vdt";
  if (!writeWholeFile(path, input)) finding("cannot write the main archive");
  MemoryArchive patch;
  patch.memory().bytes.assign(patchImage().begin(), patchImage().end());
  if (!patch.openOwnBytes()) finding("the patch does not open");

  MainArchive main;
  main.overlay(&patch);
  if (!main.openFile(path)) return 0;
  const bool damaged = main.reachesPastEnd();
  const uint64_t entries = main.entries().size();
  const bool saved = main.save();
  // The repack reads the archive as the save left it; the file is then
  // closed (it is shared with nobody) before it is read back.
  const std::string copyPath = scratchDir() + "/repacked.vdt";
  std::remove(copyPath.c_str());
  const bool repacked = main.repack(copyPath);
  main.close();

  const std::string written = readWholeFile(path);
  if (damaged) {
    if (saved) finding("a damaged archive was saved");
    if (written != input) finding("the save wrote into a damaged archive");
  }
  if (saved) {
    // Two patch entries, and a table of at most a name and its fields per
    // entry: a save that grows the file further wrote somewhere it should not.
    const uint64_t bound = size + patchImage().size() + (entries + 2) * 300 + 1024;
    if (written.size() > bound) finding("the save grew the file by " + std::to_string(written.size() - size));
    std::map<std::string, std::string> after;
    if (!reopen(path, &after)) finding("a saved archive does not reopen");
    if (after["a.txt"] != "new alpha" || after["new.dat"] != std::string(30, 'n')) {
      finding("a patched entry does not read back");
    }
  }
  if (repacked) {
    std::map<std::string, std::string> copy;
    if (!reopen(copyPath, &copy)) finding("a repacked copy does not reopen");
    for (const auto& [name, content] : copy) {
      if (content == "<unreadable>") finding("a repacked entry does not read: " + name);
    }
  }
  return 0;
}

}  // namespace corvanth::fuzz
