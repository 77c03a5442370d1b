// The patch dialog as the Win32 dialog resource 126.
//
// The dialog thread runs the modal dialog and the client's dialog procedure.
// The worker writes the controls with the synchronous control calls
// (SetDlgItemTextW and SendMessage), which the dialog thread serves from its
// message loop, so a text or position is on screen when the call returns.
// Texts arrive in UTF-8 and reach the controls as UTF-16.
// Message boxes have no owner window: they block only the worker.
#ifndef CORVANTH_FRONTEND_WIN32_WIN32_FRONT_END_H_
#define CORVANTH_FRONTEND_WIN32_WIN32_FRONT_END_H_

#include <windows.h>

#include <atomic>
#include <string>

#include "client/dialog_front_end.h"
#include "platform/dialog_host.h"

namespace corvanth {

class Win32FrontEnd : public DialogFrontEnd, public DialogHost {
 public:
  // instance holds dialog 126 and the icon "CORVANTH".
  explicit Win32FrontEnd(HINSTANCE instance) : instance_(instance) {}

  // Initialises the common controls and shows dialog 126 of the user's
  // language, centred, without owner; returns the result given to endDialog,
  // or -1 when the dialog could not be created (no display, say).
  int runModal(PatchClient* client) override;

  // Any thread. Text is UTF-8. The status line grows to two lines for a
  // text that does not fit on one.
  void setControlText(int control, const std::string& text) override;
  // Measured in the control's font against its width.
  bool fitsOnOneLine(int control, const std::string& text) override;
  void setProgressPosition(int control, int position) override;
  void setProgressRange(int control, int maximum) override;
  void focusControl(int control) override;
  BoxAnswer messageBox(const std::string& text, const std::string& caption,
                       BoxButtons buttons) override;
  void endDialog(int result) override;
  void showControl(int control) override;
  void enableControl(int control, bool enabled) override;

  // The dialog window while runModal runs; null otherwise.
  HWND dialog() const { return dialog_.load(); }

 private:
  static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM first,
                                          LPARAM second);
  INT_PTR handle(HWND window, UINT message, WPARAM first, LPARAM second);
  // On the dialog thread: the status line's text, and its height for it.
  void showStatus(HWND dialog, const std::wstring& text);

  HINSTANCE instance_;
  PatchClient* client_ = nullptr;  // while runModal runs; not owned
  std::atomic<HWND> dialog_{nullptr};
  DWORD dialogThread_ = 0;
};

}  // namespace corvanth

#endif  // CORVANTH_FRONTEND_WIN32_WIN32_FRONT_END_H_
