// Win32FrontEnd: dialog 126 on the real dialog manager.
#include "frontend/win32/win32_front_end.h"

#include <commctrl.h>

#include <cstring>

#include "client/dialog_control.h"
#include "client/patch_client.h"

namespace corvanth {
namespace {

constexpr int kDialogResource = 126;
constexpr int kCaptionMessage = 6;  // the program's name
// Sent by endDialog from another thread: EndDialog belongs to the dialog's thread.
constexpr UINT kEndDialogMessage = WM_APP + 1;

// A multi-line edit control breaks lines only at CR LF; notices written
// with bare LF still show their lines.
std::string withCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

int Win32FrontEnd::runModal(PatchClient* client) {
  // The progress bar's window class comes from the common controls.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  client_ = client;
  dialogThread_ = GetCurrentThreadId();
  INT_PTR result = DialogBoxParamA(instance_, MAKEINTRESOURCEA(kDialogResource), nullptr,
                                   &Win32FrontEnd::dialogProcedure,
                                   reinterpret_cast<LPARAM>(this));
  dialog_ = nullptr;
  client_ = nullptr;
  return static_cast<int>(result);
}

INT_PTR CALLBACK Win32FrontEnd::dialogProcedure(HWND window, UINT message, WPARAM first,
                                                LPARAM second) {
  Win32FrontEnd* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Win32FrontEnd*>(second);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->dialog_ = window;
  } else {
    self = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }
  // Messages before WM_INITDIALOG (the font, the frame) have no client yet.
  if (self == nullptr || self->client_ == nullptr) return FALSE;
  return self->handle(window, message, first, second);
}

INT_PTR Win32FrontEnd::handle(HWND window, UINT message, WPARAM first, LPARAM second) {
  PatchClient* client = client_;
  switch (message) {
    case WM_INITDIALOG: {
      HICON icon = LoadIconA(instance_, "CORVANTH");
      if (icon != nullptr) {
        SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      }
      // The template's caption in the player's language, as on Linux; the
      // dialog thread reads the catalog before the worker exists.
      const char* caption = client->message(kCaptionMessage);
      if (std::strcmp(caption, "No MSG") != 0) SetWindowTextA(window, caption);
      // Binds the controls, sets the first texts and starts the worker. The
      // procedure returns 0: the client sets no focus of its own.
      return client->handleDialogMessage(this, kMessageInitDialog, 0, 0);
    }
    case WM_COMMAND:
      return client->handleDialogMessage(this, kMessageCommand, LOWORD(first), second);
    case kEndDialogMessage:
      EndDialog(window, static_cast<INT_PTR>(first));
      return TRUE;
    default:
      // WM_CLOSE and WM_KEYDOWN carry the numbers the procedure expects.
      return client->handleDialogMessage(this, static_cast<int>(message),
                                         static_cast<intptr_t>(first), second);
  }
}

void Win32FrontEnd::setControlText(int control, const std::string& text) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  if (control == kNoticeBox) {
    SetDlgItemTextA(dialog, control, withCrLf(text).c_str());
  } else {
    SetDlgItemTextA(dialog, control, text.c_str());
  }
}

void Win32FrontEnd::setProgressPosition(int control, int position) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  SendDlgItemMessageA(dialog, control, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32FrontEnd::setProgressRange(int control, int maximum) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  // The bar's bounds are 16-bit; callers keep the maximum at or below 65,535.
  SendDlgItemMessageA(dialog, control, PBM_SETRANGE, 0,
                      MAKELPARAM(0, static_cast<WORD>(maximum)));
}

void Win32FrontEnd::focusControl(int control) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  // SetFocus works only on the caller's own windows; WM_NEXTDLGCTL lets the
  // dialog thread move the focus and the default-button look together.
  HWND target = GetDlgItem(dialog, control);
  if (target != nullptr) {
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
  }
}

void Win32FrontEnd::showControl(int control) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  HWND target = GetDlgItem(dialog, control);
  // Across threads ShowWindow waits for the dialog thread, as the texts do.
  if (target != nullptr) ShowWindow(target, SW_SHOWNA);
}

void Win32FrontEnd::enableControl(int control, bool enabled) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  HWND target = GetDlgItem(dialog, control);
  if (target != nullptr) EnableWindow(target, enabled ? TRUE : FALSE);
}

BoxAnswer Win32FrontEnd::messageBox(const std::string& text, const std::string& caption,
                                    BoxButtons buttons) {
  if (buttons == BoxButtons::yesNo) {
    int answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
    return answer == IDYES ? BoxAnswer::yes : BoxAnswer::no;
  }
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
  return BoxAnswer::ok;
}

void Win32FrontEnd::endDialog(int result) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  if (GetCurrentThreadId() == dialogThread_) {
    EndDialog(dialog, result);
  } else {
    SendMessageA(dialog, kEndDialogMessage, static_cast<WPARAM>(result), 0);
  }
}

}  // namespace corvanth
