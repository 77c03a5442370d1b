// Win32FrontEnd: dialog 126 on the real dialog manager.
#include "frontend/win32/win32_front_end.h"

#include <commctrl.h>

#include <cstring>

#include "client/dialog_control.h"
#include "client/patch_client.h"
#include "platform/win32/utf16_text.h"

namespace corvanth {
namespace {

constexpr int kDialogResource = 126;
constexpr int kCaptionMessage = 6;  // the program's name
// Sent by endDialog from another thread: EndDialog belongs to the dialog's thread.
constexpr UINT kEndDialogMessage = WM_APP + 1;
// Sent by setControlText for the status line: its size changes on the
// dialog's thread. The second parameter is the text, a const std::wstring*.
constexpr UINT kStatusTextMessage = WM_APP + 2;
// The status line's height in dialog units: one line as the template has
// it, and two, which reach down to the progress bar 16 units below its top.
constexpr int kOneLineHeight = 10;
constexpr int kTwoLineHeight = 16;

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

// The width text takes on one line in control's font, in pixels.
int textWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

bool fitsOneLine(HWND control, const std::wstring& text) {
  RECT client;
  if (control == nullptr || !GetClientRect(control, &client)) return true;
  return text.find(L'\n') == std::wstring::npos && textWidth(control, text) <= client.right;
}

}  // namespace

int Win32FrontEnd::runModal(PatchClient* client) {
  // The progress bar's window class comes from the common controls.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  client_ = client;
  dialogThread_ = GetCurrentThreadId();
  INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(kDialogResource), nullptr,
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
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->dialog_ = window;
  } else {
    self = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // Messages before WM_INITDIALOG (the font, the frame) have no client yet.
  if (self == nullptr || self->client_ == nullptr) return FALSE;
  return self->handle(window, message, first, second);
}

INT_PTR Win32FrontEnd::handle(HWND window, UINT message, WPARAM first, LPARAM second) {
  PatchClient* client = client_;
  switch (message) {
    case WM_INITDIALOG: {
      HICON icon = LoadIconW(instance_, L"CORVANTH");
      if (icon != nullptr) {
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      }
      // The template's caption in the player's language, as on Linux; the
      // dialog thread reads the catalog before the worker exists.
      const char* caption = client->message(kCaptionMessage);
      if (std::strcmp(caption, "No MSG") != 0) SetWindowTextW(window, toUtf16(caption).c_str());
      // Binds the controls, sets the first texts and starts the worker. The
      // procedure returns 0: the client sets no focus of its own.
      return client->handleDialogMessage(this, kMessageInitDialog, 0, 0);
    }
    case WM_COMMAND:
      return client->handleDialogMessage(this, kMessageCommand, LOWORD(first), second);
    case kEndDialogMessage:
      EndDialog(window, static_cast<INT_PTR>(first));
      return TRUE;
    case kStatusTextMessage:
      showStatus(window, *reinterpret_cast<const std::wstring*>(second));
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
    SetDlgItemTextW(dialog, control, toUtf16(withCrLf(text)).c_str());
  } else if (control == kStatusLine) {
    std::wstring wide = toUtf16(text);
    SendMessageW(dialog, kStatusTextMessage, 0, reinterpret_cast<LPARAM>(&wide));
  } else {
    SetDlgItemTextW(dialog, control, toUtf16(text).c_str());
  }
}

bool Win32FrontEnd::fitsOnOneLine(int control, const std::string& text) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return true;
  return fitsOneLine(GetDlgItem(dialog, control), toUtf16(text));
}

void Win32FrontEnd::showStatus(HWND dialog, const std::wstring& text) {
  HWND line = GetDlgItem(dialog, kStatusLine);
  if (line == nullptr) return;
  // A text longer than the line (a failure and what to do about it) gets
  // a second line instead of losing everything after its first. Measured
  // each time: at another DPI the dialog's units change.
  RECT size;
  if (GetWindowRect(line, &size)) {
    RECT height = {0, 0, 0, fitsOneLine(line, text) ? kOneLineHeight : kTwoLineHeight};
    MapDialogRect(dialog, &height);
    if (height.bottom != size.bottom - size.top) {
      SetWindowPos(line, nullptr, 0, 0, size.right - size.left, height.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(dialog, nullptr, TRUE);  // what a second line covered
    }
  }
  SetWindowTextW(line, text.c_str());
}

void Win32FrontEnd::setProgressPosition(int control, int position) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  SendDlgItemMessageW(dialog, control, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32FrontEnd::setProgressRange(int control, int maximum) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  // The bar's bounds are 16-bit; callers keep the maximum at or below 65,535.
  SendDlgItemMessageW(dialog, control, PBM_SETRANGE, 0,
                      MAKELPARAM(0, static_cast<WORD>(maximum)));
}

void Win32FrontEnd::focusControl(int control) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  // SetFocus works only on the caller's own windows; WM_NEXTDLGCTL lets the
  // dialog thread move the focus and the default-button look together.
  HWND target = GetDlgItem(dialog, control);
  if (target != nullptr) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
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
  std::wstring wideText = toUtf16(text);
  std::wstring wideCaption = toUtf16(caption);
  if (buttons == BoxButtons::yesNo) {
    int answer = MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(),
                             MB_YESNO | MB_ICONQUESTION);
    return answer == IDYES ? BoxAnswer::yes : BoxAnswer::no;
  }
  MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK);
  return BoxAnswer::ok;
}

void Win32FrontEnd::endDialog(int result) {
  HWND dialog = dialog_.load();
  if (dialog == nullptr) return;
  if (GetCurrentThreadId() == dialogThread_) {
    EndDialog(dialog, result);
  } else {
    SendMessageW(dialog, kEndDialogMessage, static_cast<WPARAM>(result), 0);
  }
}

}  // namespace corvanth
