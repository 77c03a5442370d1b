// Publishing: patch files into the FTP directory, the manifest (signed when
// a key is given) and the patch list into the web directory. Every check
// runs before the first file is written; the patch list is written last.
#ifndef CORVANTH_TOOLS_VDT_PUBLISH_H_
#define CORVANTH_TOOLS_VDT_PUBLISH_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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
  std::filesystem::path fullArchive;  // empty: the archive index grows from the published one
  std::string secretKeyPath;  // empty: the manifest is not signed
  bool force = false;         // replace a published name's content
  int validDays = kDefaultValidDays;
};

// What the client does with a patch file of this name.
enum class PatchKind { archive, package, plainFile };

// The client's rule: the text after the first dot, exactly "vpt" or "cgz".
// False, with the reason and a better name, for a name the client would
// treat otherwise than it looks (Update6.VPT, music.v6.cgz).
bool classifyPatchName(const std::string& name, PatchKind* kind, std::string* why);

// The highest number on any line of a patch list, as the client reads it.
long highestListedNumber(const std::string& list);

int publishPatches(const PublishRequest& request, std::ostream& out, std::ostream& err);

}  // namespace corvanth::vdt

#endif  // CORVANTH_TOOLS_VDT_PUBLISH_H_
