// Keys, signatures and times shared by the subcommands that sign.
#ifndef CORVANTH_TOOLS_VDT_SIGNING_H_
#define CORVANTH_TOOLS_VDT_SIGNING_H_

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "tools/vdt/command_line.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"

namespace corvanth::vdt {

// Reads an unencrypted minisign secret key; says why not in err.
bool loadSecretKey(const std::string& path, trust::SecretKey* key, std::ostream& err);
// The key of -p FILE (--public-key) or -P LINE (--public-key-line).
bool loadPublicKey(const ParsedArgs& args, trust::PublicKey* key, std::ostream& err);
// Writes the minisign signature of file to signaturePath. An empty comment
// becomes minisign's usual "timestamp:...\tfile:...\thashed".
bool signFile(const std::filesystem::path& file, const trust::SecretKey& key,
              const std::string& comment, const std::filesystem::path& signaturePath,
              std::ostream& err);

int64_t secondsNow();
using trust::utcText;

}  // namespace corvanth::vdt

#endif  // CORVANTH_TOOLS_VDT_SIGNING_H_
