// The entry store and archive index that vdt publish keeps: seeded from a
// release archive, grown by every patch, and matching what a client's save
// makes of the same patches.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_index.h"
#include "archive/archive_verify.h"
#include "archive/archive_writer.h"
#include "archive/main_archive.h"
#include "archive/memory_archive.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "trust/crypto.h"
#include "trust/manifest.h"
#include "vdt_call.h"

namespace corvanth {
namespace {

namespace fs = std::filesystem;
using tools_test::vdt;
using tools_test::VdtResult;

// Copies the string's characters one for one into the byte vector that ArchiveWriter takes as file
// content.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Parses a whole index file. A parse failure is recorded as a non-fatal test failure that carries
// the parser's reason, and the index is returned either way, so a following size check still fails
// visibly.
ArchiveIndex readIndex(const std::string& path) {
  const std::string bytes = readFile(path);
  ArchiveIndex index;
  std::string why;
  EXPECT_TRUE(index.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why))
      << why;
  return index;
}

// Works like readIndex, but for the text manifest: a failed parse is reported with its reason and
// does not stop the test.
trust::Manifest readManifest(const std::string& path) {
  trust::Manifest manifest;
  std::string why;
  EXPECT_TRUE(manifest.parse(readFile(path), &why)) << why;
  return manifest;
}

// Each test gets a fresh TempDir, which holds the release archive sdata.vdt, the patch
// out/up1.vpt, and the web, ftp and mirror directories that publish writes into.
class EntryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every publish call names web and mirror, and some also name ftp, so these directories must
    // exist before any test runs.
    for (const char* d : {"web", "ftp", "mirror", "out"}) fs::create_directories(dir_.file(d));
    ASSERT_TRUE(writeFile(dir_.file("web/patch_allow.txt"), "allow\n"));
    // The release: enciphered, plain and directory entries.
    ArchiveWriter release;
    // The release lists four entries: three files and the directory maps. That count is what the
    // seeded index must hold.
    release.addFile("keep.txt", bytesOf("unchanged"), EntryCipherMode::mixed, FLAG_CARRIED);
    release.addFile("tex.vrm", bytesOf(patternBytes(5000, 2)), EntryCipherMode::light);
    release.addFile("change.dat", bytesOf("old content"));
    release.addDirectory("maps");
    ASSERT_TRUE(release.writeTo(dir_.file("sdata.vdt")));
    // The patch replaces change.dat, adds added.txt and carries a directory entry, ignored, which
    // the first test expects the index to leave out.
    ArchiveWriter patch;
    patch.addFile("change.dat", bytesOf("new content"), EntryCipherMode::mixed);
    patch.addFile("added.txt", bytesOf(patternBytes(700, 9)));
    patch.addDirectory("ignored");
    ASSERT_TRUE(patch.writeTo(dir_.file("out/up1.vpt")));
  }

  // Puts the subcommand first and appends the fixed web and mirror options, so each test passes
  // only what differs between its calls.
  VdtResult publish(std::vector<std::string> args) {
    args.insert(args.begin(), "publish");
    args.insert(args.end(), {"--web", dir_.file("web"), "--mirror", dir_.file("mirror"),
                             "--mirror-url", "http://127.0.0.1:9/mirror"});
    return vdt(args);
  }

  // The release archive with up1.vpt saved into it, as a client does.
  std::string patchedCopy() {
    // Works on a copy so that sdata.vdt stays the unpatched release, which the stale verify below
    // needs.
    const std::string copy = dir_.file("client.vdt");
    fs::copy_file(dir_.file("sdata.vdt"), copy, fs::copy_options::overwrite_existing);
    MemoryArchive patch;
    const std::string bytes = readFile(dir_.file("out/up1.vpt"));
    // The patch is loaded from memory, not opened from disk, and then overlaid on the copy. save()
    // writes the overlaid entries into client.vdt the way a client's save does.
    patch.memory().bytes.assign(bytes.begin(), bytes.end());
    EXPECT_TRUE(patch.openOwnBytes());
    MainArchive archive;
    EXPECT_TRUE(archive.openFile(copy));
    archive.overlay(&patch);
    EXPECT_TRUE(archive.save());
    return copy;
  }

  TempDir dir_;
};

TEST_F(EntryStoreTest, IndexFollowsThePatchesAndMatchesTheClientsSave) {
  // Seeding from the release alone must yield one index entry per release entry, the directory
  // included.
  VdtResult seeded = publish({"--full-archive", dir_.file("sdata.vdt")});
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  ASSERT_EQ(readIndex(dir_.file("web/sdata_index.bin")).entries.size(), 4u);
  // Publishing patch 1 must extend the seeded index in place in web.
  VdtResult patched =
      publish({dir_.file("out/up1.vpt"), "--number", "1", "--ftp", dir_.file("ftp")});
  ASSERT_EQ(patched.status, 0) << patched.err;

  // The raw bytes are kept so they can be compared with the mirror's copy and with the size and
  // digest the manifest records.
  const std::string indexBytes = readFile(dir_.file("web/sdata_index.bin"));
  ArchiveIndex index = readIndex(dir_.file("web/sdata_index.bin"));
  // The release's four entries, one replaced, one added; the patch's
  // directory entry is not merged by clients, so not listed.
  ASSERT_EQ(index.entries.size(), 5u);
  EntryName key;
  key.assign("ignored");
  EXPECT_EQ(index.find(key), nullptr);

  // Every entry's content is in both stores under its own hash.
  for (const IndexEntry& e : index.entries) {
    for (const char* root : {"web", "mirror"}) {
      const std::string stored =
          readFile(dir_.file(std::string(root) + "/entries/" + entryStorePath(e.sha256)));
      EXPECT_EQ(stored.size(), e.contentSize) << e.name.text;
      EXPECT_EQ(trust::sha256(stored.data(), stored.size()), e.sha256) << e.name.text;
    }
  }
  key.assign("change.dat");
  ASSERT_NE(index.find(key), nullptr);
  EXPECT_EQ(readFile(dir_.file("web/entries/" + entryStorePath(index.find(key)->sha256))),
            "new content");
  // The mirror must receive a byte-identical index, not one rebuilt separately.
  EXPECT_EQ(readFile(dir_.file("mirror/sdata_index.bin")), indexBytes);

  // The signed manifest vouches for the index.
  trust::Manifest manifest = readManifest(dir_.file("web/patch_manifest.txt"));
  ASSERT_TRUE(manifest.hasIndex);
  EXPECT_EQ(manifest.indexSize, indexBytes.size());
  EXPECT_EQ(manifest.indexSha256, trust::sha256(indexBytes.data(), indexBytes.size()));
  // The manifest still lists the patch itself under number 1 alongside the index record.
  EXPECT_NE(manifest.find(1, "up1.vpt"), nullptr);

  // A client archive with the patch saved matches; the release does not.
  VdtResult clean = vdt({"verify", "--index", dir_.file("web/sdata_index.bin"), patchedCopy()});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  VdtResult stale =
      vdt({"verify", "--index", dir_.file("web/sdata_index.bin"), dir_.file("sdata.vdt")});
  // The release lacks the patch, so verify exits 1 and names each mismatch by kind: changed
  // content as differs and an absent entry as missing.
  EXPECT_EQ(stale.status, 1);
  EXPECT_NE(stale.out.find("differs: change.dat"), std::string::npos) << stale.out;
  EXPECT_NE(stale.out.find("missing: added.txt"), std::string::npos) << stale.out;
}

// With no --full-archive ever given, publishing a patch writes no index, no entry store and no
// index record in the manifest.
TEST_F(EntryStoreTest, WithoutAReleaseArchivePublishKeepsNoIndex) {
  VdtResult result =
      publish({dir_.file("out/up1.vpt"), "--number", "1", "--ftp", dir_.file("ftp")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(fs::exists(dir_.file("web/sdata_index.bin")));
  EXPECT_FALSE(fs::exists(dir_.file("web/entries")));
  EXPECT_FALSE(readManifest(dir_.file("web/patch_manifest.txt")).hasIndex);
}

// Cutting 3 bytes off the index makes it unparsable. The publish then exits 1, points at
// --full-archive for reseeding, and leaves the manifest unchanged and the ftp copy unwritten,
// which shows the check runs before any output.
TEST_F(EntryStoreTest, ADamagedPublishedIndexStopsThePublishBeforeAnyChange) {
  ASSERT_EQ(publish({"--full-archive", dir_.file("sdata.vdt")}).status, 0);
  std::string bytes = readFile(dir_.file("web/sdata_index.bin"));
  bytes.resize(bytes.size() - 3);
  ASSERT_TRUE(writeFile(dir_.file("web/sdata_index.bin"), bytes));
  const std::string manifest = readFile(dir_.file("web/patch_manifest.txt"));
  VdtResult result =
      publish({dir_.file("out/up1.vpt"), "--number", "1", "--ftp", dir_.file("ftp")});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("--full-archive"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(dir_.file("web/patch_manifest.txt")), manifest);
  EXPECT_FALSE(fs::exists(dir_.file("ftp/up1.vpt")));
}

// Seeding the store rewrites the manifest, so it keeps the signature as
// every publish does: without the key it refuses before any change.
TEST_F(EntryStoreTest, SeedingASignedPublicationNeedsItsKey) {
  // The first publish with --key produces the signed manifest and its .minisig file that the
  // refused seeding must leave alone.
  ASSERT_EQ(vdt({"keygen", "-p", dir_.file("op.pub"), "-s", dir_.file("op.key")}).status, 0);
  ASSERT_EQ(publish({dir_.file("out/up1.vpt"), "--number", "1", "--ftp", dir_.file("ftp"),
                     "--key", dir_.file("op.key")})
                .status,
            0);
  const std::string manifest = readFile(dir_.file("web/patch_manifest.txt"));
  const std::string signature = readFile(dir_.file("web/patch_manifest.txt.minisig"));
  VdtResult refused = publish({"--full-archive", dir_.file("sdata.vdt")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is signed"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir_.file("web/patch_manifest.txt")), manifest);
  EXPECT_EQ(readFile(dir_.file("web/patch_manifest.txt.minisig")), signature);
  EXPECT_FALSE(fs::exists(dir_.file("web/sdata_index.bin")));

  VdtResult seeded =
      publish({"--full-archive", dir_.file("sdata.vdt"), "--key", dir_.file("op.key")});
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  EXPECT_TRUE(readManifest(dir_.file("web/patch_manifest.txt")).hasIndex);
  // Seeding changes the manifest's content, so a successful seed with the key must produce a new
  // signature.
  EXPECT_NE(readFile(dir_.file("web/patch_manifest.txt.minisig")), signature);
}

// The release is seeded, then compared with an archive that holds the same four entries plus
// stray.txt. That archive stores keep.txt plain and tex.vrm without cipher, unlike the release.
TEST_F(EntryStoreTest, VerifyNamesEntriesTheIndexLacks) {
  ASSERT_EQ(publish({"--full-archive", dir_.file("sdata.vdt")}).status, 0);
  ArchiveWriter bigger;
  bigger.addFile("keep.txt", bytesOf("unchanged"), EntryCipherMode::plain, FLAG_CARRIED);
  bigger.addFile("tex.vrm", bytesOf(patternBytes(5000, 2)));
  bigger.addFile("change.dat", bytesOf("old content"));
  bigger.addFile("stray.txt", bytesOf("x"));
  bigger.addDirectory("maps");
  ASSERT_TRUE(bigger.writeTo(dir_.file("bigger.vdt")));
  VdtResult result =
      vdt({"verify", "--index", dir_.file("web/sdata_index.bin"), dir_.file("bigger.vdt")});
  EXPECT_EQ(result.status, 1);
  // Stored plain instead of enciphered is the same content: not a difference.
  EXPECT_EQ(result.out.find("differs"), std::string::npos) << result.out;
  // An entry present in the archive but absent from the index is reported as not in the index, and
  // that alone makes verify exit 1.
  EXPECT_NE(result.out.find("not in the index: stray.txt"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace corvanth
