// Subcommand dispatch, the help texts and their options.
#include "tools/vdt/vdt.h"

#include "tools/vdt/commands.h"

namespace corvanth::vdt {

namespace {

// One row of the dispatch table. name is matched against the first argument, and summary fills the
// overview's list. help is printed for "vdt help NAME" and for a help request after the name.
// options goes to parseArgs for the remaining arguments, and run gets the parsed arguments with
// the output and error streams and returns the exit status.
struct Command {
  const char* name;
  const char* summary;
  const char* help;
  // As the rows fill it, the first braces list options that take a value and the second list
  // switches that take none. The third pairs a short spelling with its long option, e.g. {"-s",
  // "--secret-key"}. An empty {} lists nothing.
  OptionTable options;
  // A plain function pointer. The command functions take (const ParsedArgs&, out, err) and return
  // an exit status such as kExitOk, kExitFailed or kExitUsage, as the signing commands do.
  int (*run)(const ParsedArgs&, std::ostream&, std::ostream&);
};

// A function-local static, built on the first call and kept until the program ends, so the
// overview, "help NAME" and dispatch all share one copy. Row order sets the overview's list and
// the order of runVdt's linear search, so of two rows with the same name only the first could ever
// run. help is only printed; which options a command accepts comes from its options field alone,
// so a new option needs both.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"list", "list an archive's entries",
       "usage: vdt list ARCHIVE [--json]\n"
       "Lists every entry: sizes (compressed, stored, real), flags, cipher, data\n"
       "position; file entries in file order, then directories.\n"
       "  --json   one JSON array of objects instead of columns\n",
       {{}, {"--json"}, {}}, commandList},
      {"stat", "summarise an archive",
       "usage: vdt stat ARCHIVE\n"
       "Prints the version, entry count, file size, free bytes, waste, and whether\n"
       "the client would offer a repack (more than a fifth of the file unused).\n",
       {}, commandStat},
      {"extract", "write file entries' plain content under a directory",
       "usage: vdt extract ARCHIVE [NAME...] -C DIR\n"
       "Writes the plain (deciphered) content of the named file entries, or of all,\n"
       "under DIR; '\\' in names becomes '/'. Names that are absolute or climb out\n"
       "of DIR with '..', or that pass through a directory below DIR that is a\n"
       "symbolic link, are refused. Each file appears whole (written under a\n"
       "temporary name, then renamed; a link at its name is replaced, not followed),\n"
       "but is not synced: the files are a copy to read.\n"
       "  -C, --directory DIR   where to write\n",
       {{"--directory"}, {}, {{"-C", "--directory"}}}, commandExtract},
      {"verify", "check an archive thoroughly",
       "usage: vdt verify ARCHIVE\n"
       "       vdt verify --index INDEX ARCHIVE\n"
       "Checks the header, the table, that every entry's data lies inside the file\n"
       "and overlaps nothing else, and that every file entry can be read. Exits 1\n"
       "on any fault.\n"
       "  --index INDEX   instead compare every entry with an archive index (as\n"
       "                  publish writes it): lists each entry that differs, is\n"
       "                  missing or is not in the index; exits 1 when any is\n",
       {{"--index"}, {}, {}}, commandVerify},
      {"create", "make an archive from files and directories",
       "usage: vdt create OUT.vpt FILE|DIR... [--cipher mixed|light|byname]\n"
       "       vdt create -o OUT.vpt FILE|DIR... (the same, in the order of diff and pack)\n"
       "                 [--legacy 0x100|0x101|0x102|0x103]\n"
       "Makes a version 2.0 archive of plain entries. A FILE is named by its file\n"
       "name, the files under a DIR by their paths relative to DIR; names are\n"
       "lower-cased and must contain a '.' (names without one are directories).\n"
       "  --cipher MODE   encipher every entry's data in the mixed or light mode,\n"
       "                  or by name (light for .vrm .tzl .opk .wyx, else mixed)\n"
       "  --legacy V      write the older 1.x table form of version V, in which\n"
       "                  names and every entry are enciphered\n"
       "  -o, --output OUT.vpt   the archive to write\n"
       "An archive cannot exceed 4 GiB; the size is checked before anything is read.\n",
       {{"--cipher", "--legacy", "--output"}, {}, {{"-o", "--output"}}}, commandCreate},
      {"diff", "make a patch archive from two archives",
       "usage: vdt diff OLD NEW -o PATCH.vpt\n"
       "Writes a plain version 2.0 patch archive of NEW's file entries that OLD\n"
       "lacks or whose content differs. Applying it to OLD gives NEW's content.\n"
       "  -o, --output FILE   the patch archive to write\n",
       {{"--output"}, {}, {{"-o", "--output"}}}, commandDiff},
      {"repack", "compact an archive in place",
       "usage: vdt repack ARCHIVE\n"
       "Writes a compact copy (every entry plain, no holes) beside ARCHIVE and\n"
       "renames it over ARCHIVE, as the client's \"/repak\" run does.\n",
       {}, commandRepack},
      {"pack", "make a package of a directory tree",
       "usage: vdt pack DIR -o NAME.cgz\n"
       "Writes a gzip-framed package whose records create DIR's directories and\n"
       "files (parents first, '\\' between parts) in the game directory.\n"
       "  -o, --output NAME.cgz   the package to write\n",
       {{"--output"}, {}, {{"-o", "--output"}}}, commandPack},
      {"publish", "put patches into the FTP directory and the patch list",
       "usage: vdt publish PATCH... --number N --web DIR --ftp DIR [--key SECRET_KEY]\n"
       "                   [--valid-days D] [--force] [--mirror DIR [--mirror-url URL]]\n"
       "                   [--unsigned | --rotate-key] [--full-archive ARCHIVE]\n"
       "       vdt publish --full-archive ARCHIVE --web DIR [--mirror DIR] [--key SECRET_KEY]\n"
       "Copies the patches into the FTP directory, writes the manifest (number, name,\n"
       "size and SHA-256 of every published file, a rising sequence number, an expiry)\n"
       "beside the patch list, signs it with --key, then appends \"N NAME\" lines to\n"
       "the patch list patch2.txt in the web directory. Each file is written under a\n"
       "temporary name, synced and renamed; the list comes last.\n"
       "Says for each file what the client will do with it: NAME.vpt is merged into\n"
       "the resource archive, NAME.cgz unpacked, anything else copied as it is.\n"
       "Refuses, before changing anything: a number not above every listed one, a\n"
       "name already published with other content, names such as Update6.VPT or\n"
       "music.v6.cgz that the client would only copy, files that are not what their\n"
       "name says, web and FTP directories that look swapped, an FTP directory that\n"
       "lacks a listed file, and a signed publication without its key. A missing gate\n"
       "file patch_allow.txt is created open.\n"
       "  --key FILE        minisign secret key (vdt keygen) to sign the manifest; over\n"
       "                    a signed publication it must be the key that signed it\n"
       "  --valid-days D    clients patch by the manifest for D days (default 30);\n"
       "                    renew it before then (vdt renew)\n"
       "  --force           replace a published file's content under the same name\n"
       "  --mirror DIR      also copy every listed file into DIR, an HTTP mirror's\n"
       "                    directory, which the web directory's mirrors.txt must name\n"
       "  --mirror-url URL  the address that serves DIR; added to mirrors.txt\n"
       "  --unsigned        drop the signature of a signed publication (clients built\n"
       "                    with a key then refuse it)\n"
       "  --rotate-key      sign with --key although another key signed the last time\n"
       "                    (only once the clients in use trust both; vdt help renew)\n"
       "  --full-archive ARCHIVE  the release archive clients start from: the archive\n"
       "                    index (sdata_index.bin) and the entry store (entries/) in\n"
       "                    the web directory, and the mirror's, start from it. Once\n"
       "                    there, every publish adds what its patch archives bring,\n"
       "                    so clients can repair their archive instead of\n"
       "                    reinstalling. Without PATCH (and --number, --ftp) only\n"
       "                    the store, the index and the manifest are renewed\n",
       {{"--number", "--web", "--ftp", "--key", "--valid-days", "--mirror", "--mirror-url",
         "--full-archive"},
        {"--force", "--unsigned", "--rotate-key"},
        {}},
       commandPublish},
      {"renew", "sign the current publication again with a new expiry",
       "usage: vdt renew --web DIR [--key SECRET_KEY] [--valid-days D]\n"
       "                 [--rotate-key] [--retire-key KEY_ID] [--unsigned]\n"
       "Writes the manifest again with the next sequence number and a new expiry\n"
       "(default 30 days), signed with the key that signed it, without a new patch.\n"
       "A client that meets an expired manifest patches nothing and says the game\n"
       "was not checked; renew before that, e.g. from cron every week:\n"
       "  0 4 * * 1  vdt renew --web /srv/www/patch --key /root/vdt.key\n"
       "Key rotation: 1. vdt keygen -p next.pub -s next.key; 2. ship a client built\n"
       "with -DCORVANTH_PUBLIC_KEY=OLD -DCORVANTH_NEXT_PUBLIC_KEY=NEXT; 3. once\n"
       "players run it, vdt renew --key next.key --rotate-key; 4. later, vdt renew\n"
       "--key next.key --retire-key OLD_ID: clients then refuse the old key for good.\n"
       "  --key FILE          the secret key; over a signed publication, its key\n"
       "  --rotate-key        sign with --key although another key signed last time\n"
       "  --retire-key ID     key id (16 hex digits) clients refuse from now on\n"
       "  --unsigned          drop the signature\n"
       "  --valid-days D      days until the manifest expires (1 to 3650)\n",
       {{"--web", "--key", "--valid-days", "--retire-key"}, {"--unsigned", "--rotate-key"}, {}},
       commandRenew},
      {"keygen", "make a key pair for signing the manifest",
       "usage: vdt keygen [-p PUBLIC_KEY] [-s SECRET_KEY] [--force]\n"
       "Writes a minisign key pair (default vdt.pub and vdt.key). The secret key is\n"
       "kept unencrypted and readable by its owner only; keep it off the servers.\n"
       "Prints the -DCORVANTH_PUBLIC_KEY=... option to build the client with.\n"
       "  -p, --public-key FILE   where to write the public key\n"
       "  -s, --secret-key FILE   where to write the secret key\n"
       "  --force                 replace existing key files\n",
       {{"--public-key", "--secret-key"}, {"--force"},
        {{"-p", "--public-key"}, {"-s", "--secret-key"}}},
       commandKeygen},
      {"sign", "write a minisign signature of a file",
       "usage: vdt sign FILE -s SECRET_KEY [-x SIGNATURE] [-t COMMENT]\n"
       "Writes FILE.minisig (or -x), a signature that 'minisign -V' also checks.\n"
       "  -s, --secret-key FILE        the secret key (vdt keygen, minisign -G -W)\n"
       "  -x, --signature FILE         where to write the signature\n"
       "  -t, --trusted-comment TEXT   the signed comment line\n",
       {{"--secret-key", "--signature", "--trusted-comment"}, {},
        {{"-s", "--secret-key"}, {"-x", "--signature"}, {"-t", "--trusted-comment"}}},
       commandSign},
      {"verify-manifest", "check a manifest, its signature and the files",
       "usage: vdt verify-manifest MANIFEST [-p PUBLIC_KEY | -P KEY_LINE]\n"
       "                           [-x SIGNATURE] [--ftp DIR]\n"
       "                           [--mirror DIR]\n"
       "Checks the signature (MANIFEST.minisig unless -x), the format, the expiry\n"
       "(a warning when fewer than 7 days remain), that the patch list patch2.txt\n"
       "beside MANIFEST agrees with it, and with --ftp (and --mirror) the size and\n"
       "SHA-256 of every listed file there. Exits 1 on a fault.\n",
       {{"--public-key", "--public-key-line", "--signature", "--ftp", "--mirror"}, {},
        {{"-p", "--public-key"}, {"-P", "--public-key-line"}, {"-x", "--signature"}}},
       commandVerifyManifest},
      {"revert", "publish old content again under a new number",
       "usage: vdt revert --to N --archive SDATA_AT_N --web DIR --ftp DIR\n"
       "                  [--key SECRET_KEY] [--number M] [-o PATCH.vpt] [--valid-days D]\n"
       "                  [--unsigned | --rotate-key]\n"
       "Builds a patch archive that restores, from your archive as it stood at\n"
       "number N, every entry the patch archives published after N changed, and\n"
       "publishes it (signed with --key) under M, by default the next number.\n"
       "Clients move forward to the old content like to any other patch. Entries\n"
       "that did not exist at N, packages and plain files cannot be taken back.\n",
       {{"--to", "--archive", "--web", "--ftp", "--key", "--number", "--output", "--valid-days"},
        {"--unsigned", "--rotate-key"},
        {{"-o", "--output"}}},
       commandRevert},
  };
  // Returns a reference, so callers walk the table without copying it.
  return table;
}

// The overview goes to out when it is asked for, and to err when it comes with a usage fault. Its
// last line describes the three exit statuses that runVdt and the commands return.
void printOverview(std::ostream& out) {
  out << "usage: vdt COMMAND [ARGS...]    (vdt COMMAND --help for details)\n\n"
         "The operator's tool for resource archives, patches and packages.\n\n"
         "commands:\n";
  for (const Command& c : commands()) {
    std::string name = c.name;
    // resize pads each name to 16 columns so the summaries line up. It would also cut a longer
    // name, but the longest, verify-manifest at 15 characters, still keeps one space.
    name.resize(16, ' ');
    out << "  " << name << c.summary << "\n";
  }
  out << "\nvdt help COMMAND (or vdt COMMAND --help) for details; vdt --version\n"
         "exit status: 0 done, 1 failed (or faults found), 2 wrong usage\n";
}

}  // namespace

// Prints the command's fault and a hint to use its --help on err, then returns kExitUsage so
// callers can write "return usageError(...)". It sits outside the anonymous namespace because
// command functions in other files, such as commandSign, call it.
int usageError(const std::string& command, const std::string& what, std::ostream& err) {
  err << "vdt " << command << ": " << what << "\n"
      << "try 'vdt " << command << " --help'\n";
  return kExitUsage;
}

// Arguments are checked in a fixed order: none at all, a version request, "help NAME", a bare help
// request, then a command name. Only the first argument picks the branch, and for a command
// everything after it goes to that command's parser.
int runVdt(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // With no arguments the overview goes to err, not out, because running vdt bare counts as a
  // usage fault.
  if (args.empty()) {
    printOverview(err);
    return kExitUsage;
  }
  // -V counts only as the first argument. After a command name it goes to parseArgs like any other
  // argument.
  if (args[0] == "--version" || args[0] == "-V") {
    out << "vdt " << CORVANTH_VERSION << "\n";
    return kExitOk;
  }
  // This check must come before the bare help check below, which would otherwise catch "help sign"
  // and print the overview instead. An unknown NAME is a usage fault reported on err.
  if (args[0] == "help" && args.size() == 2) {
    for (const Command& c : commands()) {
      if (args[1] == c.name) {
        out << c.help;
        return kExitOk;
      }
    }
    err << "vdt: unknown command '" << args[1] << "'\n";
    printOverview(err);
    return kExitUsage;
  }
  // Reached by --help, by -h, or by "help" with no name or more than one. For example, "vdt help
  // sign verify" prints the overview and returns kExitOk.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview(out);
    return kExitOk;
  }
  // Names are compared exactly, so case matters: "Sign" is an unknown command.
  for (const Command& c : commands()) {
    if (args[0] != c.name) continue;
    ParsedArgs parsed;
    std::string error;
    // The command name is dropped, so rest holds only its arguments: "vdt sign a.vpt -s k" gives
    // {"a.vpt", "-s", "k"}.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // A parser error is reported under the command's name through usageError, ending with the
    // usage status before run is called.
    if (!parseArgs(rest, c.options, &parsed, &error)) return usageError(c.name, error, err);
    // When the parser reports a help request, the command's help text goes to out and the command
    // itself is not run.
    if (parsed.help) {
      out << c.help;
      return kExitOk;
    }
    // The command's return value becomes runVdt's, and through main the process's exit status.
    return c.run(parsed, out, err);
  }
  // Reached only when no row's name matches args[0].
  err << "vdt: unknown command '" << args[0] << "'\n";
  printOverview(err);
  return kExitUsage;
}

}  // namespace corvanth::vdt
