// Power cuts at every point of the client's writes: the save, the repack
// with its replacement, a package unpack and the version file, and a staged
// download. After each cut (every recorded event, with unsynced data dropped,
// kept, kept in random part, or torn) the archive reopens as its old or its
// new self, every other file is old, new or absent, and the version file
// never names a run whose files are not all on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/patch_client.h"
#include "archive/memory_archive.h"
#include "net/staged_download.h"
#include "package/package_unpacker.h"
#include "support/archive_builder.h"
#include "support/archive_snapshot.h"
#include "support/fault_env.h"
#include "support/recording_dialog_host.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

using Files = std::map<std::string, std::string>;

// Names that the run's own steps may leave behind half-written; the next
// run deletes them before use.
bool isTemporary(const std::string& key) {
  auto endsWith = [&](const std::string& suffix) {
    return key.size() >= suffix.size() &&
           key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // Staged downloads: ".corvanth-HASH.part" and its ".size" sidecar.
  const bool staged = key.rfind(".corvanth-", 0) == 0 || key.find("/.corvanth-") != std::string::npos;
  // "upd": the intermediate file of the package upd.cgz, removed by the
  // next run's package stage before it decompresses anew.
  return endsWith(kReplaceSuffix) || endsWith(kUnpackSuffix) || staged ||
         key == "tmpdata.vdt" || key == "upd";
}

const CutMode kModes[] = {CutMode::dropAll, CutMode::keepAll, CutMode::randomSubset,
                          CutMode::tornLast};
constexpr uint32_t kRandomSeeds = 4;

// Runs check on the disk after every cut point of env in every mode and
// returns the number of states checked. check returns "" or what is wrong.
size_t sweep(const PowerCutEnv& env,
             const std::function<std::string(const std::string& dir, const Files& files)>& check) {
  size_t states = 0;
  for (size_t n = 0; n <= env.events(); ++n) {
    for (CutMode mode : kModes) {
      uint32_t seeds = mode == CutMode::randomSubset ? kRandomSeeds : 1;
      for (uint32_t seed = 1; seed <= seeds; ++seed) {
        TempDir disk;
        EXPECT_TRUE(env.materialize(n, mode, seed, disk.path()));
        std::string wrong = check(disk.path(), env.filesAfterCut(n, mode, seed));
        ++states;
        if (!wrong.empty()) {
          ADD_FAILURE() << "cut after " << n << " events (" << testing::PrintToString(mode)
                        << ", seed " << seed << "): " << wrong << "\nevents:\n"
                        << env.describe(n + 1);
          return states;
        }
      }
    }
  }
  return states;
}

// "" when files holds key as one of the allowed contents (absent: nullptr).
std::string oneOf(const Files& files, const std::string& key,
                  std::initializer_list<const std::string*> allowed) {
  auto it = files.find(key);
  for (const std::string* content : allowed) {
    if (content == nullptr ? it == files.end() : it != files.end() && it->second == *content) {
      return "";
    }
  }
  return key + (it == files.end() ? " is absent" : " holds " + std::to_string(it->second.size()) +
                                                       " bytes that are neither old nor new");
}

std::string versionBytes(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A package record stream (a gzip reader passes an unframed stream through).
std::string packageStream(const Files& files) {
  std::string s;
  auto record = [&](char code, const std::string& name) {
    s += code;
    s += static_cast<char>(name.size() + 1);
    s += name;
    s += '\0';
  };
  record('d', "maps");
  for (const auto& [name, content] : files) {
    record('f', name);
    for (int shift = 0; shift < 32; shift += 8) s += static_cast<char>(content.size() >> shift);
    s += content;
  }
  record('e', "");
  return s;
}

std::string patterned(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
  return s;
}

// The old archive: entries around holes, so that the save fills some holes
// and appends the rest; the repack has something to compact.
std::string oldArchive() {
  ArchiveBuilder b;
  for (int i = 0; i < 12; ++i) {
    b.add("data/" + std::to_string(i) + ".dat", patterned(300 + 40 * i, static_cast<char>(i)),
          i % 3 == 0 ? FLAG_CARRIED | FLAG_MIXED_CIPHER : FLAG_CARRIED);
    if (i % 4 == 1) b.addHole(700);
  }
  return b.build().str();
}

std::string patchArchive() {
  ArchiveBuilder b;
  for (int i = 0; i < 12; i += 2) b.add("data/" + std::to_string(i) + ".dat", patterned(500, 'P'));
  for (int i = 0; i < 6; ++i) b.add("new/" + std::to_string(i) + ".dat", patterned(200 + i, 'N'));
  return b.build().str();
}

class PowerCutTest : public testing::Test {
 protected:
  PowerCutTest() : cwd_(game_.path()) {}

  static void report(const char* what, size_t events, size_t states) {
    if (testing::Test::HasFailure()) return;
    std::printf("power-cut sweep, %s: %zu events, %zu cut states checked, 0 mixed\n", what,
                events, states);
  }

  TempDir game_;
  ScopedCurrentDir cwd_;
  RecordingDialogHost host_;
};

// The local half of a patch run: a package replaces a file and adds one,
// the save merges a patch archive, then the version is recorded.
TEST_F(PowerCutTest, PackageSaveAndVersionFile) {
  const std::string oldW1 = patterned(5000, 'o'), newW1 = patterned(7000, 'n');
  const std::string newW2 = patterned(3000, 'w');
  ASSERT_TRUE(writeFile("sdata.vdt", oldArchive()));
  std::filesystem::create_directory("maps");
  ASSERT_TRUE(writeFile("maps/w1.txt", oldW1));
  const std::string package = packageStream({{"maps/w1.txt", newW1}, {"maps/w2.txt", newW2}});
  ASSERT_TRUE(writeFile("upd.cgz", package));
  const std::string oldVersion = versionBytes(3), newVersion = versionBytes(4);
  ASSERT_TRUE(writeFile("spatch.inf", oldVersion));
  const ArchiveSnapshot oldSnapshot = snapshotOf("sdata.vdt");
  ASSERT_TRUE(oldSnapshot.readable);

  PowerCutEnv env(game_.path());
  MemoryArchive patch;
  const std::string patchBytes = patchArchive();
  patch.memory().bytes.assign(patchBytes.begin(), patchBytes.end());
  ASSERT_TRUE(patch.openOwnBytes());
  {
    PatchClient client(&env, Language::usEnglish);
    client.bindControls(&host_);
    client.setCurrentPatchName("upd.cgz");
    ASSERT_TRUE(client.unpackPackage("upd.cgz", true));
    client.mainArchive().overlay(&patch);
    ASSERT_TRUE(client.saveArchive());
    client.writeLocalVersion(4);
  }
  const ArchiveSnapshot newSnapshot = snapshotOf("sdata.vdt");
  ASSERT_TRUE(newSnapshot.readable);
  ASSERT_NE(newSnapshot, oldSnapshot);
  ASSERT_EQ(readFile("maps/w1.txt"), newW1);

  size_t states = sweep(env, [&](const std::string& dir, const Files& files) -> std::string {
    ArchiveSnapshot s = snapshotOf(dir + "/sdata.vdt");
    const bool archiveNew = s == newSnapshot;
    if (!archiveNew && s != oldSnapshot) return "sdata.vdt is neither the old nor the new archive";
    for (std::string wrong : {oneOf(files, "maps/w1.txt", {&oldW1, &newW1}),
                              oneOf(files, "maps/w2.txt", {nullptr, &newW2}),
                              oneOf(files, "upd.cgz", {nullptr, &package}),
                              oneOf(files, "spatch.inf", {&oldVersion, &newVersion})}) {
      if (!wrong.empty()) return wrong;
    }
    for (const auto& [key, content] : files) {
      if (!isTemporary(key) && key != "sdata.vdt" && key.rfind("maps/", 0) != 0 &&
          key != "upd.cgz" && key != "spatch.inf") {
        return "unexpected file " + key;
      }
    }
    if (files.at("spatch.inf") == newVersion &&
        (!archiveNew || files.at("maps/w1.txt") != newW1 || files.count("maps/w2.txt") == 0)) {
      return "the version file names the run before its files are on disk";
    }
    return "";
  });
  report("package, save and version file", env.events(), states);
}

// The repack-only run: the compact copy into "tmpdata.vdt" (a longer
// leftover there first), then the rename over the archive.
TEST_F(PowerCutTest, RepackAndReplacement) {
  ASSERT_TRUE(writeFile("sdata.vdt", oldArchive()));
  ASSERT_TRUE(writeFile("tmpdata.vdt", std::string(20000, 'L')));
  const ArchiveSnapshot oldSnapshot = snapshotOf("sdata.vdt");

  PowerCutEnv env(game_.path());
  {
    PatchClient client(&env, Language::usEnglish);
    client.bindControls(&host_);
    client.runRepackOnly();
  }
  const ArchiveSnapshot newSnapshot = snapshotOf("sdata.vdt");
  ASSERT_TRUE(newSnapshot.readable);
  ASSERT_NE(newSnapshot, oldSnapshot);
  ASSERT_EQ(newSnapshot.contents, oldSnapshot.contents);
  ASSERT_FALSE(fileExists("tmpdata.vdt"));

  size_t states = sweep(env, [&](const std::string& dir, const Files&) -> std::string {
    ArchiveSnapshot s = snapshotOf(dir + "/sdata.vdt");
    if (s != oldSnapshot && s != newSnapshot) return "sdata.vdt is neither old nor repacked";
    return "";
  });
  report("repack and replacement", env.events(), states);
}

// A staged download replacing an older copy of the same file: the staged
// bytes are synced before the rename, so a cut leaves the old or the new.
TEST_F(PowerCutTest, StagedDownload) {
  const std::string oldCopy = patterned(9000, 'c'), newCopy = patterned(150000, 'd');
  ASSERT_TRUE(writeFile("notes.txt", oldCopy));
  PowerCutEnv env(game_.path());
  {
    StagedDownload staged(&env, "notes.txt");
    ASSERT_TRUE(staged.open(newCopy.size()));
    for (size_t at = 0; at < newCopy.size(); at += 16384) {
      std::string chunk = newCopy.substr(at, 16384);
      ASSERT_TRUE(staged.append(chunk.data(), chunk.size()));
    }
    ASSERT_TRUE(staged.commitTo("notes.txt"));
  }
  ASSERT_EQ(readFile("notes.txt"), newCopy);
  size_t states = sweep(env, [&](const std::string&, const Files& files) {
    return oneOf(files, "notes.txt", {&oldCopy, &newCopy});
  });
  report("staged download", env.events(), states);
}

// A download cut off in one run and resumed by the next: after every cut,
// the bytes a later attempt would trust (the sidecar's synced length) are
// exactly the file's first bytes, and the file is old or new.
TEST_F(PowerCutTest, KeptDownloadResumedByTheNextRun) {
  const std::string oldCopy = patterned(9000, 'c'), newCopy = patterned(300000, 'e');
  const size_t firstRun = 120000;
  ASSERT_TRUE(writeFile("notes.txt", oldCopy));
  PowerCutEnv env(game_.path());
  auto appendRange = [&](StagedDownload* staged, size_t from, size_t to) {
    for (size_t at = from; at < to; at += 16384) {
      std::string chunk = newCopy.substr(at, std::min<size_t>(16384, to - at));
      ASSERT_TRUE(staged->append(chunk.data(), chunk.size()));
    }
  };
  {
    StagedDownload staged(&env, "notes.txt");
    ASSERT_TRUE(staged.open(newCopy.size()));
    appendRange(&staged, 0, firstRun);
  }  // the run ends: what arrived is synced and recorded
  {
    StagedDownload staged(&env, "notes.txt");
    ASSERT_TRUE(staged.open(newCopy.size()));
    ASSERT_EQ(staged.staged(), firstRun);
    appendRange(&staged, firstRun, newCopy.size());
    ASSERT_TRUE(staged.commitTo("notes.txt"));
  }
  ASSERT_EQ(readFile("notes.txt"), newCopy);
  const std::string part = StagedDownload::partPathOf("notes.txt");
  size_t resumable = 0;
  size_t states = sweep(env, [&](const std::string& dir, const Files& files) -> std::string {
    std::string wrong = oneOf(files, "notes.txt", {&oldCopy, &newCopy});
    if (!wrong.empty()) return wrong;
    ScopedCurrentDir inCut(dir);
    StagedDownload next(Env::defaultEnv(), "notes.txt");
    uint64_t staged = 0, total = 0;
    if (!next.peek(&staged, &total)) return "";
    auto it = files.find(part);
    if (it == files.end()) return "a sidecar claims bytes of a missing part file";
    if (total != newCopy.size() || it->second.compare(0, staged, newCopy, 0, staged) != 0) {
      return "the trusted staged bytes are not the file's first " + std::to_string(staged);
    }
    if (staged > 0) ++resumable;
    return "";
  });
  EXPECT_GT(resumable, 0u);  // the sweep did see states a next run continues
  report("kept download resumed by the next run", env.events(), states);
}

// The end of a patch run with a repack: the save, the version (recorded
// first, since the saved archive holds the run's patches), then the repack
// and its replacement. After every cut the archive reads as the old, the
// saved or the repacked file, and a recorded version always finds the
// run's patches in it, so no later run applies them again.
TEST_F(PowerCutTest, SaveVersionThenRepack) {
  ASSERT_TRUE(writeFile("sdata.vdt", oldArchive()));
  const std::string oldVersion = versionBytes(3), newVersion = versionBytes(4);
  ASSERT_TRUE(writeFile("spatch.inf", oldVersion));
  const ArchiveSnapshot oldSnapshot = snapshotOf("sdata.vdt");
  PowerCutEnv env(game_.path());
  MemoryArchive patch;
  const std::string patchBytes = patchArchive();
  patch.memory().bytes.assign(patchBytes.begin(), patchBytes.end());
  ASSERT_TRUE(patch.openOwnBytes());
  {
    PatchClient client(&env, Language::usEnglish);
    client.bindControls(&host_);
    client.mainArchive().overlay(&patch);
    ASSERT_TRUE(client.saveArchive());
    client.writeLocalVersion(4);
    ASSERT_TRUE(client.repackArchive());
  }
  const ArchiveSnapshot repacked = snapshotOf("sdata.vdt");
  ASSERT_TRUE(repacked.readable);
  ASSERT_NE(repacked.contents, oldSnapshot.contents);
  size_t states = sweep(env, [&](const std::string& dir, const Files& files) -> std::string {
    ArchiveSnapshot s = snapshotOf(dir + "/sdata.vdt");
    if (!s.readable) return "sdata.vdt does not read as an archive";
    const bool archiveNew = s.contents == repacked.contents;
    if (!archiveNew && s != oldSnapshot) return "sdata.vdt is neither old, saved nor repacked";
    std::string wrong = oneOf(files, "spatch.inf", {&oldVersion, &newVersion});
    if (!wrong.empty()) return wrong;
    if (files.at("spatch.inf") == newVersion && !archiveNew) {
      return "the version file names the run before its patches are in the archive";
    }
    return "";
  });
  report("save, version, then repack", env.events(), states);
}

}  // namespace
}  // namespace corvanth
