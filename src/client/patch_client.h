// The application object: owner of everything the client works with, and
// the home of the worker's operations.
//
// The operations are grouped by layer: the dialog, status and catalog
// operations are defined here in src/client; the patch run, the repack-only
// run and what they do with transfers and packages in src/session; the
// dialog procedure and the worker's entry in src/app. The transfer layer
// (src/net) and the package stage (src/package) know nothing of this class:
// they report through TransferObserver and PackageObserver.
#ifndef CORVANTH_CLIENT_PATCH_CLIENT_H_
#define CORVANTH_CLIENT_PATCH_CLIENT_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/dialog_control.h"
#include "client/dialog_progress.h"
#include "client/failure_text.h"
#include "net/download_tap.h"
#include "client/message_catalog.h"
#include "client/patch_config.h"
#include "client/run_log.h"
#include "client/transfer_bar.h"
#include "client/rate_meter.h"
#include "net/transfer_report.h"
#include "archive/archive_index.h"
#include "archive/main_archive.h"
#include "archive/memory_archive.h"
#include "net/mirror_list.h"
#include "net/server_listing.h"
#include "net/transfer_limits.h"
#include "net/transfer_observer.h"
#include "net/transport.h"
#include "platform/dialog_host.h"
#include "platform/env.h"

namespace corvanth {

namespace trust {
class Manifest;
}

class PatchList;
class DialogFrontEnd;
struct DownloadTarget;

// Messages of the dialog procedure; the numbers are the desktop platform's,
// so that the trace of an unhandled message reads the same everywhere.
enum DialogMessage : int {
  kMessageClose = 0x0010,       // the title bar's close box
  kMessageKeyDown = 0x0100,     // first parameter: key code
  kMessageInitDialog = 0x0110,
  kMessageCommand = 0x0111,     // first parameter: control number
};
constexpr int kKeyEnter = 0x0D;

// The operator's public key the client was built with; empty without one.
const char* builtInPublicKey();
const char* builtInNextPublicKey();

class PatchClient : public TransferObserver {
 public:
  static constexpr int kNameFieldSize = 256;

  explicit PatchClient(Env* env = Env::defaultEnv(),
                       Language language = languageFromEnvironment());
  ~PatchClient() override;
  PatchClient(const PatchClient&) = delete;
  PatchClient& operator=(const PatchClient&) = delete;

  // --- Start-up, settings, dialog and worker (src/app) ---

  // Every setting to its default, currentPatchName "0", patchingDone false.
  void loadDefaults();
  PatchConfig& settings() { return settings_; }
  bool repackOnly() const { return repackOnly_; }
  void setRepackOnly(bool on) { repackOnly_ = on; }
  // True when commandLine contains "/repak" (plain, case-sensitive substring).
  static bool commandLineAsksRepack(const std::string& commandLine);
  bool repairOnly() const { return repairOnly_; }
  void setRepairOnly(bool on) { repairOnly_ = on; }
  // True when commandLine contains "/repair" or "--repair" (case-sensitive).
  static bool commandLineAsksRepair(const std::string& commandLine);

  // The single-instance lock, then dialog 126 shown modally by frontEnd.
  // False at once, showing nothing, when another client holds the lock.
  bool runDialog(DialogFrontEnd* frontEnd);

  // The text of a catalog number; "No MSG" when there is none.
  const char* message(int number) { return messageCache_.message(number); }
  MessageCatalog& catalog() { return messageCache_; }

  // Binds the controls to dialog (step 1 of the dialog's initialisation).
  void bindControls(DialogHost* dialog);
  // The dialog procedure; always returns 0.
  int handleDialogMessage(DialogHost* dialog, int message, intptr_t first, intptr_t second);
  // Entry of the worker thread: the repack-only run or the patch run; returns 0.
  int workerMain();
  // True while the worker thread has started and not yet returned.
  bool workerRunning() const { return workerRunning_.load(); }
  // Waits for the worker thread, when one was started.
  void joinWorker();
  // Starts gameCommandLine when patchingDone. A program that cannot be
  // started is named in the status line and a box; false then.
  bool launchGame();
  bool patchingDone() const { return patchingDone_.load(); }
  // Completion of a patch run: patchingDone becomes true for good.
  void markPatchingDone() { patchingDone_ = true; }
  // Set by either run at its final message, so the console can report
  // "completed" also for the repack-only run, which never sets patchingDone.
  bool runCompleted() const { return runCompleted_.load(); }
  void markRunCompleted() { runCompleted_ = true; }
  const char* currentPatchName() const { return currentPatchName_; }
  // The patch being processed; the patch run names each patch in turn.
  void setCurrentPatchName(const char* name);

  // Status line, progress bar and message boxes (no owner window).
  void setStatus(const char* text);
  void setStatusFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Totals above 1,000,000 are divided by 1000; position first, then range.
  void setProgress(int done, int total);
  void fillProgress();
  BoxAnswer messageBox(const char* text, const char* caption, BoxButtons buttons);
  // The same with the caption message captionMessage of the catalog.
  BoxAnswer messageBox(const char* text, int captionMessage, BoxButtons buttons) {
    return messageBox(text, message(captionMessage), buttons);
  }
  // A transfer that is receiving: reportTransfer of a report in that phase.
  void reportTransfer(const char* name, uint32_t received, int32_t expected);
  // The transfer layer's report of one transfer. The status line names the
  // file with sizes in kB/MB/GB (or says it connects, or when it retries),
  // the speed and remaining-time fields show the rate and the time left,
  // and the bar follows the file, or the whole plan while one runs; it is
  // never full before anything has arrived.
  void reportTransfer(const TransferReport& report);
  // The transfer layer's reports and log lines (TransferObserver).
  void transferReported(const TransferReport& report) override { reportTransfer(report); }
  void transferLogged(const std::string& line) override { log("%s", line.c_str()); }
  // One line in the run log (a time stamp goes before it); safe from any
  // thread, and nothing happens while the log is closed.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  RunLog& runLog() { return runLog_; }
  // Ends a run early: the status line and a box (caption message 18) both
  // say what went wrong and what to do, and the log records it.
  void endRunEarly(const char* text);
  void endRunEarlyFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Ends a run early for a failure of subject (the file name): the text is
  // the one the failure table gives for its kind, and the log records the
  // kind, its code and detail.
  void endRunOnFailure(FailureSubject subject, const char* name, const Failure& failure);
  // The pending patches of a run: how many, and the sum of their sizes (0
  // when unknown). Until endPatchPlan the status line says which patch of
  // how many ("2 / 5") and the bar stands for the whole plan.
  void beginPatchPlan(int count, uint64_t totalBytes);
  // Patch index (from 0) of the plan begins; bytes is its size, 0 when unknown.
  void beginPatch(int index, uint64_t bytes);
  void endPatchPlan();
  // An archive operation has done of total (entries or bytes): the status
  // line shows the counts, the remaining-time field the time left.
  void reportWork(WorkUnit unit, uint64_t done, uint64_t total);
  // The tap every byte of the patch file name passes through while it is
  // obtained (network, staged part or local copy); null when nothing checks
  // patch files in this run.
  std::unique_ptr<DownloadTap> tapForPatch(const char* name);

  // The operator's minisign public key this client trusts; empty when it
  // was built without one. Tests set their own.
  const std::string& operatorPublicKey() const { return operatorPublicKey_; }
  void setOperatorPublicKey(const std::string& key) { operatorPublicKey_ = key; }
  // The key the operator switches to next, built in beside the first; a
  // manifest signed by either is taken. Empty when there is none.
  const std::string& nextOperatorPublicKey() const { return nextOperatorPublicKey_; }
  void setNextOperatorPublicKey(const std::string& key) { nextOperatorPublicKey_ = key; }
  // The manifest this run checks patch files against; null clears it.
  void setPatchManifest(std::unique_ptr<trust::Manifest> manifest);

  // --- The patch run and the repack-only run (src/session) ---
  void runPatchSession();
  void showNoticeFile(const char* name);
  uint32_t readLocalVersion();
  // False, with the Env's failure recorded, when the number did not land.
  bool writeLocalVersion(uint32_t version);
  bool saveArchive();
  bool repackArchive();
  // False (and a trace line) when the archive file is a symbolic link: the
  // repack refuses it, the save does not.
  bool isArchiveRepackable();
  void runRepackOnly();
  // The repair run: the archive verified against the server's archive index
  // and what differs fetched from the entry store (src/session/repair_run.cc).
  void runRepairOnly();
  // Verifies and repairs the archive; needs the run's manifest with an
  // index. False has ended the run with its message.
  bool repairFromStore();
  // When the patch run finds the archive damaged or missing and the server
  // publishes an index: asks whether to repair, and on yes repairs. True
  // when the archive is usable now; false has ended the run.
  bool offerRepair(bool missing);
  // One entry's content from the entry store: the mirrors in order, then the
  // web server, each answer checked against entry's SHA-256 as it arrives.
  bool fetchStoreEntry(const IndexEntry& entry, std::vector<uint8_t>* out);
  // Verification progress on the status line, the bar and the time field.
  void reportVerify(uint64_t entriesDone, uint64_t entriesTotal, uint64_t bytesDone,
                    uint64_t bytesTotal);
  // "Last full check of the game data: TIME." for the completion; empty
  // when no full verification has run here.
  std::string lastFullCheckText();
  // The checks before the first patch is fetched; each false has ended the
  // run with its message. The game directory takes files at all:
  bool checkGameFolderWritable();
  // The archive file is there and reads as an archive:
  bool checkArchiveReadable();
  // The file system has room for the pending patches and the archive's
  // growth (needs the FTP listing's sizes):
  bool checkDiskSpace(const PatchList& list, uint32_t localVersion);
  // Fetches and checks the manifest against list (src/session/manifest_check.cc).
  // False when the run must not patch: refused (the reason on the status
  // line), or expired (the run completed without patching, the game can start).
  bool checkManifest(const PatchList& list, uint32_t localVersion);
  // True when the complete local copy of name matches its manifest entry
  // (always, when the manifest does not list it or there is none).
  bool localCopyMatches(const char* name);

  // --- Transfers, patch archives and local copies (src/session) ---
  bool openInternet();
  void closeInternet();
  // A file over maxBytes is refused while it arrives and nothing of it kept.
  bool downloadHttpFile(const char* host, const char* directory, const char* name,
                        uint64_t maxBytes = kPatchListLimit);
  // Why the last downloadHttpFile, downloadFtpFile or downloadFtpPatch
  // returned false (FailureKind::none after a success).
  const Failure& lastFetchFailure() const { return lastFetchFailure_; }
  bool connectFtp(const char* host);
  void disconnectFtp();
  bool changeFtpDirectory(const char* directory);
  int listFtpDirectory();
  bool downloadFtpFile(const char* name);
  bool isLocalCopyComplete(const char* name);
  bool downloadFtpPatch(const char* name);
  bool loadLocalPatch(const char* name);
  // Reads the web directory's mirrors.txt; without one, patch files come
  // from the FTP server only. True when it names at least one mirror.
  bool loadMirrorList(const char* host, const char* directory);
  // Releases the patch archives (mapped from the staged files) and deletes
  // what this run staged of the patch files; called once the new version is
  // recorded.
  void discardStagedDownloads();
  // Deadlines, retries and the rate cap of every transfer; set before
  // openInternet for the connect and stall time-outs to apply.
  TransferLimits& transferLimits() { return transferLimits_; }
  // Bytes received over the network by every transfer so far.
  uint64_t bytesFetched() const { return bytesFetched_; }

  // --- Compressed packages (src/session) ---
  // The package stage for the patch file name: true at once when name is no
  // package (or the current patch is none), else decompression and the
  // records, each step on the status line. False when either failed.
  bool unpackPackage(const char* name, bool deleteAfter);
  // Why the last unpackPackage returned false.
  const Failure& lastPackageFailure() const { return lastPackageFailure_; }

  // Read access for tests and front-ends.
  const ServerListing& serverListing() const { return serverListing_; }
  ServerListing& mutableServerListing() { return serverListing_; }
  const std::list<std::unique_ptr<MemoryArchive>>& keptPatchArchives() const {
    return keptPatchArchives_;
  }
  MainArchive& mainArchive() { return mainArchive_; }
  bool hasInternet() const { return internet_ != nullptr; }
  bool hasFtpConnection() const { return ftp_ != nullptr; }

 private:
  // Holds an open patch archive and overlays it on the main archive.
  void keepPatchArchive(std::unique_ptr<MemoryArchive> archive);

  // The completion steps of a run: close the internet session, focus and
  // caption of button 1, patchingDone, and finalMessage on the status line
  // (0: what the web files' outcome says).
  void completeRun(int finalMessage = 0);
  // downloadHttpFile with its outcome in the log; false marks the run's web
  // files as not fresh.
  bool fetchWebFile(const char* name, uint64_t maxBytes);
  // Removes what a crash left of a staging (a sidecar without its part
  // file, or a part file without its sidecar) for every name the run uses.
  void sweepStagingLeftovers(const PatchList& list);
  // One pending patch, from a complete local copy or the FTP server, then
  // unpacked when it is a package; false has ended the run.
  bool obtainPatch(const char* name);
  // The run's end when a patch cannot be obtained (the file server out of
  // reach, a held target, a file that differs from the manifest, any other
  // failure, worded by its kind), or the save fails.
  void endPatchNotObtained(const char* name, const Failure& failure);
  void endSaveFailed();
  // The second half of the patch run, once patches are pending.
  void applyPendingPatches(const PatchList& list, uint32_t localVersion);
  // False when the local file name may not be replaced (read-only, or
  // open elsewhere).
  bool mayReplace(const char* name);
  // A listed patch file from the mirrors, then the FTP server, into target.
  bool fetchPatchFile(const char* name, DownloadTarget* target);
  // When the manifest gives the size of every pending patch, fills the
  // listing from it, so the FTP server is needed only for a file no mirror
  // delivers; false when the FTP listing must give them.
  bool takeSizesFromManifest(const PatchList& list, uint32_t localVersion);
  // The FTP connection in its patch directory, made at the first file that
  // needs it when the run deferred it; false when the server cannot be
  // reached (ftpUnreachable_).
  bool ensureFtpConnection();
  // The run's end when the file server cannot be reached: status and box.
  void endFtpUnreachable();
  // The worker's last step: button 1 comes alive when the run completed;
  // otherwise the focus goes to button 2.
  void finishWorker();
  // Button 2, Escape or the close box: true when the dialog may end, which
  // while the run still works takes the player's yes.
  bool confirmStop(DialogHost* dialog);
  // The speed and remaining-time fields; their labels show with the first value.
  // The status line's text for a transfer report: connecting, retrying, or
  // the file with its sizes, behind "Patch N / M" within a plan. name
  // stands for the report's file (shortened, when the line is too long).
  std::string transferStatusText(const TransferReport& report, const char* name,
                                 const PlanProgress& plan);
  void showRateFields(uint64_t perSecond, bool knowsRemaining, uint64_t remaining,
                      bool showSpeed);
  void setField(const DialogControl& control, std::string* shown, const std::string& text);

  // The dialog's controls; bound when the dialog initialises.
  DialogControl noticeBox_;
  DialogControl statusLine_;
  DialogControl startButton_;
  DialogControl noticeTitle_;
  DialogControl remainingTimeValue_;
  DialogControl speedValue_;
  DialogControl remainingTimeLabel_;
  DialogControl speedLabel_;
  DialogControl progressBar_;

  // What the dialog shows of long work; the worker's alone.
  int planCount_ = 0;          // pending patches; 0 while no plan runs
  int planIndex_ = -1;         // the patch being obtained, from 0
  uint64_t planTotal_ = 0;     // bytes of the whole plan, 0 when unknown
  uint64_t planBefore_ = 0;    // bytes of the plan's earlier patches
  uint64_t patchBytes_ = 0;    // bytes of the current patch, 0 when unknown
  RateMeter rate_;             // bytes (or entries) per second, recent
  std::string shownSpeed_;     // the fields' texts, to skip unchanged writes
  std::string shownTime_;
  bool rateLabelsShown_ = false;
  // The last transfer report shown; reports that would show the same bar
  // within a blink are not formatted again.
  int shownPhase_ = -1;
  int shownPosition_ = -1;
  std::string shownName_;
  RateMeter::Clock::time_point shownAt_{};
  // The dialog thread's texts for the question before stopping a run, taken
  // before the worker starts (the catalog has no lock).
  std::string stopQuestion_;
  std::string stopCaption_;

  char currentPatchName_[kNameFieldSize];  // the patch being processed
  std::atomic<bool> patchingDone_{false};  // only ever goes false -> true

  std::unique_ptr<Transport> internet_;  // the run's internet session
  std::unique_ptr<FtpLink> ftp_;        // the run's FTP control connection
  ServerListing serverListing_;
  TransferLimits transferLimits_;
  MirrorList mirrors_;
  std::set<std::string> stagedNames_;  // patch files staged in this run
  uint64_t bytesFetched_ = 0;
  Failure lastFetchFailure_;
  Failure lastPackageFailure_;
  PatchConfig settings_;
  MessageCatalog messageCache_;
  // Overlaid patch archives, newest first; alive until the staged files go
  // (discardStagedDownloads) or the client ends, because the save reads
  // their data.
  std::list<std::unique_ptr<MemoryArchive>> keptPatchArchives_;
  MainArchive mainArchive_;
  std::string operatorPublicKey_;
  std::string nextOperatorPublicKey_;
  std::unique_ptr<trust::Manifest> patchManifest_;

  Env* env_;  // not owned
  bool repackOnly_ = false;
  bool repairOnly_ = false;
  std::thread worker_;
  std::atomic<bool> workerRunning_{false};
  std::atomic<bool> runCompleted_{false};  // only ever goes false -> true
  bool webFilesFresh_ = true;  // worker only
  // Worker only: the web server answered the gate or the list, whatever it
  // said; only when it did not does the completion say nothing was checked.
  bool webServerAnswered_ = true;
  int lastHttpStatus_ = 0;  // worker only: of the last downloadHttpFile
  bool ftpDeferred_ = false;     // worker only: connect at the first file that needs FTP
  bool ftpUnreachable_ = false;  // worker only: the deferred connection failed
  RunLog runLog_;
};

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_PATCH_CLIENT_H_
