// A dialog host that records every call, for asserting the exact sequence of
// status texts, progress values and boxes of a run.
#ifndef CORVANTH_TESTS_SUPPORT_RECORDING_DIALOG_HOST_H_
#define CORVANTH_TESTS_SUPPORT_RECORDING_DIALOG_HOST_H_

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace corvanth {

// Every override appends one Call under the mutex, and some also update a last-value map, so the
// readers below can run while another thread is still calling the host.
class RecordingDialogHost : public DialogHost {
 public:
  // Built by aggregate initialization; calls that leave out the counts get 0 for received and
  // expected.
  struct Call {
    enum Kind { kText, kPosition, kRange, kFocus, kBox, kEnd, kShow, kEnable, kCounts } kind;
    int control = 0;
    std::string text;     // text, or the box's text
    std::string caption;  // box caption
    int value = 0;        // position, range maximum, end result, box buttons, enabled
    uint64_t received = 0;  // transfer counts
    uint64_t expected = 0;
  };

  void setControlText(int control, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kText, control, text, "", 0});
    // texts_ keeps only the latest text per control, for textOf; the full history stays in calls_.
    texts_[control] = text;
  }
  void setProgressPosition(int control, int position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kPosition, control, "", "", position});
    positions_[control] = position;
  }
  void setProgressRange(int control, int maximum) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kRange, control, "", "", maximum});
    ranges_[control] = maximum;
  }
  void focusControl(int control) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kFocus, control, "", "", 0});
  }
  BoxAnswer messageBox(const std::string& text, const std::string& caption,
                       BoxButtons buttons) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // value is 1 for a yesNo box and 0 for any other kind.
    calls_.push_back({Call::kBox, 0, text, caption, buttons == BoxButtons::yesNo ? 1 : 0});
    // An ok box returns ok without using a queued answer, so queued answers go only to the other
    // boxes.
    if (buttons == BoxButtons::ok) return BoxAnswer::ok;
    if (answers_.empty()) return BoxAnswer::no;
    BoxAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void endDialog(int result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kEnd, 0, "", "", result});
    // The call is logged like any other, and nothing stops later calls from being logged after it.
    ended_ = true;
  }

  void showControl(int control) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kShow, control, "", "", 0});
  }
  void enableControl(int control, bool enabled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kEnable, control, "", "", enabled ? 1 : 0});
  }
  void transferCounts(const std::string& name, uint64_t received, uint64_t expected) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({Call::kCounts, 0, name, "", 0, received, expected});
  }

  // A line holds at most characters characters (UTF-8); 0: any text fits.
  void setLineCharacters(size_t characters) {
    std::lock_guard<std::mutex> lock(mutex_);
    lineCharacters_ = characters;
  }
  bool fitsOnOneLine(int control, const std::string& text) override {
    (void)control;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lineCharacters_ == 0) return true;
    size_t characters = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), one per character: "é"
    // is two bytes but one character.
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return characters <= lineCharacters_;
  }

  // Answers for the next Yes/No boxes, in order; No when none is left.
  void queueAnswer(BoxAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can read it without holding the lock.
    return calls_;
  }
  // Every text set on one control, in order.
  std::vector<std::string> textsOf(int control) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Call& c : calls_) {
      if (c.kind == Call::kText && c.control == control) out.push_back(c.text);
    }
    return out;
  }
  // The status texts, each transfer's readable text replaced by the plain
  // "name - received/expected" line of the counts that came with it.
  std::vector<std::string> statusWithTransferLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    bool lastWasStatus = false;
    for (const Call& c : calls_) {
      // Keeps every text set on control 1000; a kCounts call directly after one replaces that text
      // with "name - received/expected", such as "x - 10/20".
      if (c.kind == Call::kText && c.control == 1000) {
        out.push_back(c.text);
        lastWasStatus = true;
        continue;
      }
      if (c.kind == Call::kCounts) {
        std::string line = c.text + " - " + std::to_string(c.received) + "/" +
                           std::to_string(c.expected);
        if (lastWasStatus) {
          out.back() = line;
        } else {
          out.push_back(line);
        }
      }
      // Any call other than a text on control 1000 clears the flag, so a kCounts call that does
      // not follow such a text directly adds its own line instead of replacing one.
      lastWasStatus = false;
    }
    return out;
  }
  std::vector<Call> boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> out;
    for (const Call& c : calls_) {
      if (c.kind == Call::kBox) out.push_back(c);
    }
    return out;
  }
  std::string textOf(int control) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = texts_.find(control);
    // An empty string when the control never got text; positionOf and rangeOf give -1 in that
    // case.
    return it == texts_.end() ? std::string() : it->second;
  }
  int positionOf(int control) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = positions_.find(control);
    return it == positions_.end() ? -1 : it->second;
  }
  int rangeOf(int control) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ranges_.find(control);
    return it == ranges_.end() ? -1 : it->second;
  }
  // How many position and range calls the progress bar received.
  int progressCallCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Call& c : calls_) {
      // Counts position and range calls on every control, not just one.
      if (c.kind == Call::kPosition || c.kind == Call::kRange) ++count;
    }
    return count;
  }
  bool ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the call log is cleared; last texts, positions, ranges, queued answers and ended stay
    // as they were.
    calls_.clear();
  }

 private:
  // 0 by default, so fitsOnOneLine accepts any text until setLineCharacters is called.
  size_t lineCharacters_ = 0;
  // mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<int, std::string> texts_;
  std::map<int, int> positions_;
  std::map<int, int> ranges_;
  std::deque<BoxAnswer> answers_;
  bool ended_ = false;
};

}  // namespace corvanth

#endif  // CORVANTH_TESTS_SUPPORT_RECORDING_DIALOG_HOST_H_
