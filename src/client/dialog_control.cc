// DialogControl: control writes routed to the dialog host.
#include "client/dialog_control.h"

#include <cstdio>

#include "client/operator_text.h"

namespace corvanth {

void DialogControl::setText(const char* text) const {
  // Texts carry names and notices from the servers: nothing in them may
  // act on a terminal or a control.
  if (dialog_ != nullptr) dialog_->setControlText(number_, withoutControls(text));
}

void DialogControl::setTextFormat(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  setTextFormatV(format, args);
  va_end(args);
}

void DialogControl::setTextFormatV(const char* format, va_list args) const {
  char buffer[kFormatBufferSize];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  setText(buffer);
}

void DialogControl::setPosition(int position) const {
  if (dialog_ != nullptr) dialog_->setProgressPosition(number_, position);
}

void DialogControl::setRange(int maximum) const {
  if (dialog_ != nullptr) dialog_->setProgressRange(number_, maximum);
}

void DialogControl::setProgress(int done, int total) const {
  if (total > 1000000) {
    done /= 1000;
    total /= 1000;
  }
  setPosition(done);
  setRange(total);
}

void DialogControl::fill() const {
  setPosition(1);
  setRange(1);
}

void DialogControl::focus() const {
  if (dialog_ != nullptr) dialog_->focusControl(number_);
}

void DialogControl::show() const {
  if (dialog_ != nullptr) dialog_->showControl(number_);
}

void DialogControl::enable(bool enabled) const {
  if (dialog_ != nullptr) dialog_->enableControl(number_, enabled);
}

}  // namespace corvanth
