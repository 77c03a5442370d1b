// ConsoleFrontEnd: status lines, the live bar, boxes as printed lines.
#include "frontend/console/console_front_end.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "client/dialog_control.h"
#include "client/patch_client.h"

namespace corvanth {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRedrawInterval(33);        // at most 30 redraws a second
constexpr milliseconds kTransferLineInterval(1000);  // thinning off a terminal
constexpr int kBarCells = 20;

// True when text is a transfer line "name - received/expected"; name gets
// the part before the counts, received the first count.
bool parseTransfer(const std::string& text, std::string* name, long* received) {
  size_t dash = text.rfind(" - ");
  if (dash == std::string::npos) return false;
  size_t i = dash + 3;
  auto number = [&] {
    size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i > digits ? std::strtol(text.c_str() + start, nullptr, 10) : -1L;
  };
  long first = number();
  if (i == dash + 3 || i >= text.size() || text[i] != '/') return false;
  ++i;
  size_t second = i;
  number();
  if (i == second || i != text.size()) return false;
  *name = text.substr(0, dash);
  *received = first;
  return true;
}

// True when next is a later text of the step that current shows: both read
// "step - amounts" with the same step (a transfer's file, the save). A
// plain transfer line with fewer bytes than before starts a new transfer.
bool continuesStep(const std::string& current, const std::string& next) {
  size_t currentDash = current.rfind(" - ");
  size_t nextDash = next.rfind(" - ");
  if (currentDash == std::string::npos || currentDash != nextDash ||
      current.compare(0, currentDash, next, 0, nextDash) != 0) {
    return false;
  }
  std::string currentName, nextName;
  long currentReceived = 0, nextReceived = 0;
  return !(parseTransfer(current, &currentName, &currentReceived) &&
           parseTransfer(next, &nextName, &nextReceived) && nextReceived < currentReceived);
}

// Columns a code point takes on a terminal: two for the wide East Asian
// ranges, one otherwise.
int columnsOf(uint32_t c) {
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// The longest prefix of UTF-8 text that fits in columns, without a line end.
std::string cutToColumns(const std::string& text, int columns) {
  size_t i = 0;
  int used = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead == '\n' || lead == '\r') break;
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) break;
    uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (text[i + k] & 0x3F);
    int width = columnsOf(c);
    if (used + width > columns) break;
    used += width;
    i += length;
  }
  return text.substr(0, i);
}

// Columns a UTF-8 text without line ends takes.
int columnsIn(const std::string& text) {
  int used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes
    uint32_t lead = c;
    if (c >= 0xE0 && i + 2 < text.size()) {
      lead = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    }
    used += columnsOf(lead);
  }
  return used;
}

// Notice files come with the desktop platform's line ends.
std::string plainLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(std::FILE* out, std::FILE* in, bool live, int terminalWidth)
    : out_(out), in_(in), live_(live), width_(terminalWidth > 20 ? terminalWidth : 80) {}

bool ConsoleFrontEnd::isYes(const std::string& line) {
  size_t begin = line.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  size_t end = line.find_last_not_of(" \t\r\n");
  std::string word = line.substr(begin, end - begin + 1);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
}

int ConsoleFrontEnd::runModal(PatchClient* client) {
  client->handleDialogMessage(this, kMessageInitDialog, 0, 0);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_ && client->workerRunning()) {
      changed_.wait_for(lock, kRedrawInterval);
      auto now = Clock::now();
      if (!live_ && !countsPrinted_ && now - lastTransferLine_ >= kTransferLineInterval) {
        printPendingCounts();
        lastTransferLine_ = now;
      }
      if (live_ && liveDirty_) drawLive();
      std::fflush(out_);
    }
    if (ended_) {
      if (!live_) printPendingCounts();
      printPendingStatus();
      std::fflush(out_);
      return result_;
    }
    // The worker has ended: the last status becomes a permanent line.
    if (!live_) printPendingCounts();
    printPendingStatus();
    eraseLive();
    std::fflush(out_);
  }
  // Only the dialog's thread runs from here on, so it may use the catalog.
  bool start = client->patchingDone() && ask(std::string(client->message(22)) + "?");
  client->handleDialogMessage(this, kMessageCommand, start ? kStartButton : kCloseButton, 0);
  flush();
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

void ConsoleFrontEnd::setControlText(int control, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (control) {
    case kStatusLine:
      setStatus(text);
      break;
    case kNoticeTitle:
      heading_ = text;
      if (!live_) printPendingStatus();
      printLine("== " + text + " ==");
      if (live_ && !status_.empty()) drawLive();
      break;
    case kNoticeBox:
      if (!live_) printPendingStatus();
      if (!heading_.empty()) printLine("== " + heading_ + " ==");
      printLine(plainLines(text));
      if (live_ && !status_.empty()) drawLive();
      break;
    case kSpeedValue:
      speed_ = text == " " ? std::string() : text;
      if (live_) liveDirty_ = true;
      break;
    case kRemainingTimeValue:
      time_ = text == " " ? std::string() : text;
      if (live_) liveDirty_ = true;
      break;
    case kRemainingTimeLabel:
      timeLabel_ = text;
      break;
    default:
      break;  // button captions are not printed
  }
  std::fflush(out_);
}

void ConsoleFrontEnd::setStatus(const std::string& text) {
  if (text == status_) return;
  if (continuesStep(status_, text)) {
    // A later text of the same step: drawn on a terminal, held back off one
    // until the step ends, so a pipe gets one line per step.
    status_ = text;
    statusPrinted_ = false;
    if (live_) {
      liveDirty_ = true;
      if (Clock::now() - lastDraw_ >= kRedrawInterval) drawLive();
    }
    return;
  }
  if (!live_) printPendingCounts();
  printPendingStatus();
  status_ = text;
  statusPrinted_ = false;
  if (live_) {
    drawLive();
  } else {
    printPendingStatus();
  }
}

void ConsoleFrontEnd::transferCounts(const std::string& name, uint64_t received,
                                     uint64_t expected) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_) return;  // the live line shows the status text instead
  char counts[64];
  std::snprintf(counts, sizeof counts, " - %llu/%llu", static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(expected));
  // Another transfer, or the same name begun again: the last line of the
  // one before is printed first.
  if (name != countsName_ || received < countsReceived_) printPendingCounts();
  countsName_ = name;
  countsReceived_ = received;
  countsLine_ = name + counts;
  countsPrinted_ = false;
  auto now = Clock::now();
  if (now - lastTransferLine_ >= kTransferLineInterval) {
    printPendingCounts();
    lastTransferLine_ = now;
  }
  std::fflush(out_);
}

void ConsoleFrontEnd::printPendingCounts() {
  if (countsPrinted_) return;
  countsPrinted_ = true;
  printLine(countsLine_);
}

void ConsoleFrontEnd::setProgressPosition(int control, int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (control != kProgressBar) return;
  position_ = position;
  barChanged();
}

void ConsoleFrontEnd::setProgressRange(int control, int maximum) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (control != kProgressBar) return;
  range_ = maximum;
  barChanged();
}

void ConsoleFrontEnd::barChanged() {
  if (!live_) return;
  liveDirty_ = true;
  if (Clock::now() - lastDraw_ >= kRedrawInterval) drawLive();
}

void ConsoleFrontEnd::focusControl(int) {}

void ConsoleFrontEnd::showControl(int control) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (control == kRemainingTimeLabel) timeLabelShown_ = true;
}

BoxAnswer ConsoleFrontEnd::messageBox(const std::string& text, const std::string& caption,
                                      BoxButtons buttons) {
  std::string line = caption.empty() ? text : caption + ": " + text;
  if (buttons == BoxButtons::ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!live_) {
      printPendingCounts();
      printPendingStatus();
    }
    printLine(line);
    if (live_ && !status_.empty()) drawLive();
    std::fflush(out_);
    return BoxAnswer::ok;
  }
  bool yes = ask(line);
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_ && !status_.empty()) drawLive();
  std::fflush(out_);
  return yes ? BoxAnswer::yes : BoxAnswer::no;
}

bool ConsoleFrontEnd::ask(const std::string& question) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!live_) {
      printPendingCounts();
      printPendingStatus();
    }
    eraseLive();
    writeText(out_, question + " [y/N] ");
    std::fflush(out_);
  }
  std::string answer;
  bool got = readLine(&answer);
  std::lock_guard<std::mutex> lock(mutex_);
  // An answer typed on a terminal ends the prompt's line itself.
  if (!got || !isTerminalInput(in_)) std::fputc('\n', out_);
  std::fflush(out_);
  return got && isYes(answer);
}

bool ConsoleFrontEnd::readLine(std::string* line) {
  line->clear();
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, in_) != nullptr) {
    line->append(buffer);
    if (!line->empty() && line->back() == '\n') return true;
  }
  return !line->empty();
}

void ConsoleFrontEnd::endDialog(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  result_ = result;
  changed_.notify_all();
}

void ConsoleFrontEnd::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_) {
    if (liveDirty_) drawLive();
  } else {
    printPendingCounts();
    printPendingStatus();
  }
  std::fflush(out_);
}

void ConsoleFrontEnd::printPendingStatus() {
  if (statusPrinted_) return;
  statusPrinted_ = true;
  printLine(status_);
}

void ConsoleFrontEnd::eraseLive() {
  if (!liveShown_) return;
  std::fputs("\r\033[K", out_);
  liveShown_ = false;
}

void ConsoleFrontEnd::drawLive() {
  int filled = 0;
  int percent = 0;
  if (range_ > 0) {
    int position = position_ < 0 ? 0 : position_ > range_ ? range_ : position_;
    filled = static_cast<int>(static_cast<int64_t>(position) * kBarCells / range_);
    percent = static_cast<int>(static_cast<int64_t>(position) * 100 / range_);
  }
  char bar[kBarCells + 16];
  std::snprintf(bar, sizeof bar, "[%s%s] %3d%% ",
                std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kBarCells - filled), ' ').c_str(), percent);
  int room = width_ - 1 - static_cast<int>(std::strlen(bar));
  // The speed and the time left follow the status, which gives way to them.
  std::string fields;
  if (!speed_.empty()) fields += "  " + speed_;
  if (!time_.empty()) {
    fields += "  ";
    if (timeLabelShown_ && !timeLabel_.empty()) fields += timeLabel_ + " ";
    fields += time_;
  }
  int fieldColumns = columnsIn(fields);
  if (room - fieldColumns < room / 2) {
    fields.clear();  // too narrow for both: the status comes first
    fieldColumns = 0;
  }
  std::string line = std::string("\r\033[K") + bar + cutToColumns(status_, room - fieldColumns) +
                     fields;
  writeText(out_, line);
  liveShown_ = true;
  liveDirty_ = false;
  lastDraw_ = Clock::now();
}

void ConsoleFrontEnd::printLine(const std::string& text) {
  eraseLive();
  writeText(out_, text + "\n");
}

}  // namespace corvanth
