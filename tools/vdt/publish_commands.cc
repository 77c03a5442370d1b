// The command lines of publish and renew: options into a PublishRequest.
#include <climits>
#include <cstdlib>

#include "platform/utf8_path.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/entry_store.h"
#include "tools/vdt/publish.h"

namespace corvanth::vdt {

namespace {

// The options publish and renew share; false after a usage error in err.
bool readCommonOptions(const std::string& command, const ParsedArgs& args,
                       PublishRequest* request, std::ostream& err, int* status) {
  // --valid-days is optional, and without it the request keeps kDefaultValidDays. The strtol end
  // check refuses "", "7x" and anything outside 1..3650, such as "0" or "3651".
  if (args.has("--valid-days")) {
    const std::string text = args.value("--valid-days");
    char* end = nullptr;
    long days = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || days < 1 || days > 3650) {
      *status = usageError(command, "--valid-days takes a number of days from 1 to 3650", err);
      return false;
    }
    // The range check above keeps the value within int, so the narrowing cast cannot lose digits.
    request->validDays = static_cast<int>(days);
  }
  // Both commands copy the web directory and the key path. An empty key path means the manifest is
  // not signed, as PublishRequest describes.
  request->web = pathFromUtf8(args.value("--web"));
  request->secretKeyPath = args.value("--key");
  request->dropSignature = args.switches.count("--unsigned") != 0;
  request->rotateKey = args.switches.count("--rotate-key") != 0;
  // Dropping the signature and signing with a key contradict each other, so asking for both is a
  // usage error and neither one wins.
  if (request->dropSignature && !request->secretKeyPath.empty()) {
    *status = usageError(command, "--unsigned and --key exclude each other", err);
    return false;
  }
  // Rotating means signing with a different key, so the next secret key has to be named.
  if (request->rotateKey && request->secretKeyPath.empty()) {
    *status = usageError(command, "--rotate-key needs --key NEXT_SECRET_KEY", err);
    return false;
  }
  return true;
}

}  // namespace

int commandPublish(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  // With no patches but with --full-archive and --web, publish seeds the archive index from a full
  // archive. The --number and --ftp requirements below then do not apply.
  if (args.positional.empty() && args.has("--full-archive") && args.has("--web")) {
    long days = kDefaultValidDays;
    char* end = nullptr;
    const std::string text = args.value("--valid-days");
    // end stays null when --valid-days is absent, so the check below then tests only the default.
    // When the option is given, an empty text or trailing characters fail through end.
    if (args.has("--valid-days")) days = std::strtol(text.c_str(), &end, 10);
    if (days < 1 || days > 3650 || (end != nullptr && (text.empty() || *end != '\0'))) {
      return usageError("publish", "--valid-days takes a number of days from 1 to 3650", err);
    }
    // Only the signing fields of this request are filled. They carry the key choice to
    // seedFromFullArchive, and the days go as a separate argument.
    PublishRequest signing;
    signing.web = pathFromUtf8(args.value("--web"));
    signing.secretKeyPath = args.value("--key");
    signing.dropSignature = args.switches.count("--unsigned") != 0;
    signing.rotateKey = args.switches.count("--rotate-key") != 0;
    return seedFromFullArchive({signing.web, pathFromUtf8(args.value("--mirror")),
                                pathFromUtf8(args.value("--full-archive")), {}},
                               signing, static_cast<int>(days), out, err);
  }
  if (args.positional.empty()) return usageError("publish", "expects at least one PATCH", err);
  if (!args.has("--number") || !args.has("--web") || !args.has("--ftp")) {
    return usageError("publish", "needs --number N, --web DIR and --ftp DIR", err);
  }
  PublishRequest request;
  {
    const std::string text = args.value("--number");
    char* end = nullptr;
    request.number = std::strtol(text.c_str(), &end, 10);
    // number is a long, so it is checked against INT_MAX. For example "0", "-3" and "12abc" are
    // all refused.
    if (text.empty() || *end != '\0' || request.number < 1 || request.number > INT_MAX) {
      return usageError("publish", "--number takes a whole number from 1 to 2147483647", err);
    }
  }
  // readCommonOptions overwrites status whenever it fails, so kExitUsage here is only the starting
  // value.
  int status = kExitUsage;
  if (!readCommonOptions("publish", args, &request, err, &status)) return status;
  // Every positional argument is a patch file, converted from UTF-8 to a path.
  for (const std::string& given : args.positional) request.patches.push_back(pathFromUtf8(given));
  request.ftp = pathFromUtf8(args.value("--ftp"));
  request.mirror = pathFromUtf8(args.value("--mirror"));
  request.mirrorUrl = args.value("--mirror-url");
  request.fullArchive = pathFromUtf8(args.value("--full-archive"));
  // --force lets publishPatches replace the content under a name that is already published.
  request.force = args.switches.count("--force") != 0;
  return publishPatches(request, out, err);
}

int commandRenew(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (!args.positional.empty()) return usageError("renew", "takes no file names", err);
  if (!args.has("--web")) return usageError("renew", "needs --web DIR", err);
  PublishRequest request;
  int status = kExitUsage;
  if (!readCommonOptions("renew", args, &request, err, &status)) return status;
  // Only one --retire-key value is taken. It must be exactly 16 characters of 0-9 or uppercase
  // A-F, so a lowercase id is refused.
  if (args.has("--retire-key")) {
    const std::string id = args.value("--retire-key");
    bool hex = id.size() == 16;
    // hex starts true only for a length of 16, and each character can only keep it true or make it
    // false.
    for (char c : id) hex = hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    if (!hex) {
      return usageError("renew", "--retire-key takes a key id of 16 hex digits, as vdt keygen"
                                 " and verify-manifest print it", err);
    }
    request.retireKeys.push_back(id);
  }
  return renewPublication(request, out, err);
}

}  // namespace corvanth::vdt
