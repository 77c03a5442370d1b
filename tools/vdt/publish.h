// Publishing: patch files into the FTP directory (and a mirror), the manifest
// (signed when a key is given) and the patch list into the web directory.
// The checks build a plan; only writePublication changes files, and the
// patch list is written last.
#ifndef CORVANTH_TOOLS_VDT_PUBLISH_H_
#define CORVANTH_TOOLS_VDT_PUBLISH_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "trust/crypto.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"

namespace corvanth::vdt {

constexpr char kPatchListName[] = "patch2.txt";
constexpr char kGateFileName[] = "patch_allow.txt";
// How long a published manifest is believed unless --valid-days says.
constexpr int kDefaultValidDays = 30;

struct PublishRequest {
  std::vector<std::filesystem::path> patches;
  long number = 0;
  std::filesystem::path web;
  std::filesystem::path ftp;
  std::filesystem::path mirror;  // empty: no HTTP mirror to fill
  std::string mirrorUrl;  // base URL of mirror, for a mirrors.txt not yet there
  std::filesystem::path fullArchive;  // empty: the archive index grows from the published one
  std::string secretKeyPath;  // empty: the manifest is not signed
  bool force = false;         // replace a published name's content
  bool dropSignature = false;  // --unsigned: a signed publication becomes unsigned
  bool rotateKey = false;      // --rotate-key: sign with a key other than the last one
  int validDays = kDefaultValidDays;
  std::vector<std::string> retireKeys;  // renew --retire-key: key ids clients refuse from now on
};

// What the client does with a patch file of this name.
enum class PatchKind { archive, package, plainFile };

// The client's rule: the text after the first dot, exactly "vpt" or "cgz".
// False, with the reason and a better name, for a name the client would
// treat otherwise than it looks (Update6.VPT, music.v6.cgz).
bool classifyPatchName(const std::string& name, PatchKind* kind, std::string* why);

// One file to publish, read and hashed.
struct PublishedFile {
  std::filesystem::path source;
  std::string name;
  PatchKind kind = PatchKind::plainFile;
  std::string bytes;
  trust::Sha256Digest digest{};
};

// Everything a publication writes, decided before the first write.
struct PublicationPlan {
  std::filesystem::path web;
  std::filesystem::path ftp;
  std::filesystem::path mirror;                 // empty: none
  std::vector<PublishedFile> files;              // into ftp (and mirror)
  std::vector<std::string> mirrorCopies;         // listed names the mirror lacks
  std::string mirrorList;                        // mirrors.txt to write; empty: keep
  bool createGate = false;
  trust::Manifest manifest;                      // the new manifest
  bool sign = false;
  trust::SecretKey key;
  bool removeSignature = false;
  std::string listText;                          // the whole new patch list
};

// Writes what plan says, list last; false (and why in err) on the first
// file that cannot be written.
bool writePublication(const PublicationPlan& plan, std::ostream& out, std::ostream& err);

// The key check of every command that rewrites the manifest: a signed
// publication stays signed by the same key unless the request says
// otherwise. Fills plan's sign, key and removeSignature.
bool planSigning(const PublishRequest& request, PublicationPlan* plan, std::ostream& err);

int publishPatches(const PublishRequest& request, std::ostream& out, std::ostream& err);

// Re-signs the current publication with a new expiry and the next sequence
// number; request.patches and number are not used.
int renewPublication(const PublishRequest& request, std::ostream& out, std::ostream& err);

}  // namespace corvanth::vdt

#endif  // CORVANTH_TOOLS_VDT_PUBLISH_H_
