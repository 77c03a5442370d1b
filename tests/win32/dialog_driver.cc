// dialog-driver: works the running client's dialog 126 from outside, as a
// player would, for the GUI run under Wine.
//
//   dialog-driver wait-done EXE SECONDS   waits until the patch run has
//                                         completed (EXE's messages 21 and 22
//                                         shown, button 1 enabled); prints
//                                         the dialog's texts
//   dialog-driver wait-box SECONDS        waits for a message box beside the
//                                         dialog, prints its caption and
//                                         text, and presses its OK button
//   dialog-driver texts                   prints the dialog's texts
//   dialog-driver shot FILE.bmp           the dialog as it is on screen
//   dialog-driver click ID                clicks button ID of the dialog
//   dialog-driver stage FILE.bmp          shows its own copy of dialog 126
//                                         (the program's resources are linked
//                                         in) as the client shows it a few
//                                         seconds into a patch run, with the
//                                         texts of the string table, and
//                                         takes its picture
//
// Texts are read and printed as UTF-8 (with their bytes in hex), whatever
// the code page: what the controls hold, not what the code page can say.
//
// Started under the name qelexe.exe it is the game instead: it writes its
// command line into game-started.txt in the current directory.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The client's dialog: a dialog window with the notice box and the progress
// bar of dialog 126 (its caption may be in the player's language).
BOOL CALLBACK matchDialog(HWND window, LPARAM found) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") == 0 && GetDlgItem(window, 1005) != nullptr &&
      GetDlgItem(window, 1001) != nullptr && GetDlgItem(window, 1010) != nullptr) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

HWND findDialog() {
  HWND found = nullptr;
  EnumWindows(matchDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

std::wstring wide(const std::string& utf8Text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()),
                              nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()),
                        out.data(), n);
  }
  return out;
}

std::string windowText(HWND window) {
  wchar_t buffer[4096] = L"";
  // WM_GETTEXT crosses processes; the wide form carries every character.
  SendMessageW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0],
               reinterpret_cast<LPARAM>(buffer));
  return utf8(buffer);
}

std::string controlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? windowText(control) : std::string();
}

std::string hex(const std::string& text) {
  std::string out;
  char part[4];
  for (unsigned char c : text) {
    std::snprintf(part, sizeof part, "%02x", c);
    out += part;
  }
  return out;
}

// How many lines the status line shows, and how many its text needs in
// the Korean dialog's font. The template puts the progress bar two lines
// (16 dialog units) below the status line's top, which gives the line's
// height in pixels at any scale.
void printStatusLines(HWND dialog) {
  HWND line = GetDlgItem(dialog, 1000);
  HWND bar = GetDlgItem(dialog, 1001);
  RECT status, progress;
  if (line == nullptr || bar == nullptr || !GetWindowRect(line, &status) ||
      !GetWindowRect(bar, &progress)) {
    return;
  }
  const int lineHeight = (progress.top - status.top) / 2;
  if (lineHeight <= 0) return;
  const int shown = (status.bottom - status.top + lineHeight / 2) / lineHeight;
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontW(lineHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, HANGEUL_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH, L"\uAD74\uB9BC");  // the template's font
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring text = wide(controlText(dialog, 1000));
  RECT need = {0, 0, status.right - status.left, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  const int needed = (need.bottom + lineHeight - 1) / lineHeight;
  std::printf("status line: %d line(s) shown, %d needed\n", shown, needed);
}

void printTexts(HWND dialog) {
  const int ids[] = {1010, 1005, 1000, 1004, 1003, 1006, 1007, 1, 2};
  for (int id : ids) {
    HWND control = GetDlgItem(dialog, id);
    bool visible = control != nullptr && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE);
    std::string text = controlText(dialog, id);
    std::printf("control %d%s: \"%s\" (hex %s)\n", id, visible ? "" : " (hidden)", text.c_str(),
                hex(text).c_str());
  }
  printStatusLines(dialog);
  int position = static_cast<int>(SendDlgItemMessageA(dialog, 1001, 0x0408 /* PBM_GETPOS */, 0, 0));
  int high = static_cast<int>(SendDlgItemMessageA(dialog, 1001, 0x0407 /* PBM_GETRANGE */, 0, 0));
  std::printf("progress %d of %d\n", position, high);
}

std::string windowsPath(std::string path) {
  // Wine sees the build machine's root as drive Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A text of the exe's string table, as UTF-8.
std::string exeText(const std::string& exe, int number) {
  HMODULE module = LoadLibraryExW(wide(windowsPath(exe)).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  wchar_t buffer[256] = L"";
  if (module != nullptr) LoadStringW(module, static_cast<UINT>(number), buffer, 256);
  return utf8(buffer);
}

// A completed patch run: the dialog is up, its status line reads message 21
// and button 1 is enabled and reads message 22. (Button 1 reads message 22
// from the start, greyed while the run works; during the dialog's
// initialisation it is briefly enabled, before the dialog is shown.)
int waitDone(const std::string& exe, int seconds) {
  std::string completed = exeText(exe, 21);
  std::string startGame = exeText(exe, 22);
  if (completed.empty() || startGame.empty()) {
    std::fprintf(stderr, "dialog-driver: no messages 21 and 22 in %s\n", exe.c_str());
    return 2;
  }
  HWND dialog = nullptr;
  for (int tick = 0; tick < seconds * 10; ++tick) {
    dialog = findDialog();
    HWND button = dialog != nullptr ? GetDlgItem(dialog, 1) : nullptr;
    if (button != nullptr && IsWindowVisible(dialog) && IsWindowEnabled(button) &&
        controlText(dialog, 1000) == completed && controlText(dialog, 1) == startGame) {
      printTexts(dialog);
      return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "dialog-driver: the run did not complete within %d s\n", seconds);
  if (dialog != nullptr) printTexts(dialog);
  return 1;
}

// A message box: a dialog window that is not dialog 126 and has an OK button.
BOOL CALLBACK matchBox(HWND window, LPARAM found) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(window) &&
      GetDlgItem(window, 1005) == nullptr && GetDlgItem(window, IDOK) != nullptr) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The box's text is its static control (0xFFFF in the system's template).
BOOL CALLBACK boxText(HWND child, LPARAM text) {
  char className[16] = "";
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Static") == 0) {
    std::string found = windowText(child);
    if (!found.empty()) *reinterpret_cast<std::string*>(text) = found;
  }
  return TRUE;
}

int waitBox(int seconds) {
  for (int tick = 0; tick < seconds * 10; ++tick) {
    HWND box = nullptr;
    EnumWindows(matchBox, reinterpret_cast<LPARAM>(&box));
    if (box != nullptr) {
      std::string caption = windowText(box);
      std::string text;
      EnumChildWindows(box, boxText, reinterpret_cast<LPARAM>(&text));
      std::printf("box caption: \"%s\" (hex %s)\n", caption.c_str(), hex(caption).c_str());
      std::printf("box text: \"%s\" (hex %s)\n", text.c_str(), hex(text).c_str());
      std::fflush(stdout);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
      return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "dialog-driver: no message box within %d s\n", seconds);
  return 1;
}

bool writeBitmap(const char* path, HWND dialog) {
  RECT r;
  if (!GetWindowRect(dialog, &r)) return false;
  int width = r.right - r.left;
  int height = r.bottom - r.top;
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Sleep(500);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a .bmp stores it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
  GdiFlush();
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  size_t size = stride * static_cast<size_t>(height);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + size);
  bool ok = false;
  if (std::FILE* out = std::fopen(path, "wb")) {
    ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
         std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
         std::fwrite(bits, 1, size, out) == size;
    ok = std::fclose(out) == 0 && ok;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// The stage of the pictures in docs/: the same moment the Linux pictures
// show, a download under way below the operator's notice.
const char kSampleNoticeKorean[] =
    "[공지] 정기 점검 안내\r\n\r\n"
    "매주 수요일 오전 6시부터 10시까지 정기 점검이 진행됩니다.\r\n"
    "점검 중에는 게임에 접속할 수 없습니다.\r\n\r\n"
    "이번 패치에서는 새 지역과 아이템이 추가되었습니다.\r\n";
const char kSampleNoticeEnglish[] =
    "[Notice] Weekly maintenance\r\n\r\n"
    "The servers are down for maintenance every Wednesday from 6 to 10 a.m.\r\n"
    "The game cannot be played during maintenance.\r\n\r\n"
    "This patch adds a new region and new items.\r\n";

// A text of the string table linked into this program, as UTF-8.
std::string loadText(int number) {
  wchar_t text[256] = L"";
  LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(number), text, 256);
  return utf8(text);
}

void setText(HWND dialog, int id, const std::string& utf8Text) {
  SetDlgItemTextW(dialog, id, wide(utf8Text).c_str());
}

const char* stageShotPath = nullptr;
bool stageShotWritten = false;

INT_PTR CALLBACK stageProcedure(HWND dialog, UINT message, WPARAM first, LPARAM) {
  if (message == WM_INITDIALOG) {
    // What the client shows a few seconds into the second of three patches.
    SetWindowTextW(dialog, wide(loadText(6)).c_str());
    setText(dialog, 1006, loadText(12));
    setText(dialog, 1007, loadText(13));
    setText(dialog, 1010, loadText(7));
    setText(dialog, 1, loadText(22));
    EnableWindow(GetDlgItem(dialog, 1), FALSE);  // greyed while the run works
    bool korean = GetACP() == 949;
    setText(dialog, 1005, korean ? kSampleNoticeKorean : kSampleNoticeEnglish);
    char transfer[256];
    char status[512];
    std::snprintf(transfer, sizeof transfer, loadText(60).c_str(), "patch0042.vpt", "61.4 kB",
                  "154 kB");
    std::snprintf(status, sizeof status, loadText(62).c_str(), 2, 3, transfer);
    setText(dialog, 1000, status);
    setText(dialog, 1003, "20.5 kB/s");
    char remaining[64];
    std::snprintf(remaining, sizeof remaining, loadText(65).c_str(), 5);
    setText(dialog, 1004, remaining);
    ShowWindow(GetDlgItem(dialog, 1006), SW_SHOWNA);
    ShowWindow(GetDlgItem(dialog, 1007), SW_SHOWNA);
    // The range first: a run's earlier reports have set it already.
    SendDlgItemMessageA(dialog, 1001, 0x0401 /* PBM_SETRANGE */, 0, MAKELPARAM(0, 1000));
    SendDlgItemMessageA(dialog, 1001, 0x0402 /* PBM_SETPOS */, 400, 0);
    SetTimer(dialog, 1, 1500, nullptr);
    return FALSE;
  }
  if (message == WM_TIMER && first == 1) {
    KillTimer(dialog, 1);
    stageShotWritten = writeBitmap(stageShotPath, dialog);
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(first) == IDOK || LOWORD(first) == IDCANCEL)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

int stage(const char* path) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  stageShotPath = path;
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(126), nullptr,
                                   stageProcedure, 0);
  if (result == -1) {
    std::fprintf(stderr, "dialog-driver: dialog 126 cannot be shown (no display?)\n");
    return 1;
  }
  return stageShotWritten ? 0 : 1;
}

int playGame() {
  std::FILE* out = std::fopen("game-started.txt", "wb");
  if (out == nullptr) return 1;
  std::fputs(GetCommandLineA(), out);
  std::fclose(out);
  return 0;
}

bool startedAsGame() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  const char* base = std::strrchr(path, '\\');
  base = base != nullptr ? base + 1 : path;
  return lstrcmpiA(base, "qelexe.exe") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (startedAsGame()) return playGame();
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "wait-done" && argc == 4) return waitDone(argv[2], std::atoi(argv[3]));
  if (command == "stage" && argc == 3) return stage(argv[2]);
  if (command == "wait-box" && argc == 3) return waitBox(std::atoi(argv[2]));
  HWND dialog = findDialog();
  if (dialog == nullptr) {
    std::fprintf(stderr, "dialog-driver: no patch dialog\n");
    return 1;
  }
  if (command == "texts") {
    printTexts(dialog);
    return 0;
  }
  if (command == "shot" && argc == 3) return writeBitmap(argv[2], dialog) ? 0 : 1;
  if (command == "click" && argc == 3) {
    int id = std::atoi(argv[2]);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    return 0;
  }
  std::fprintf(stderr,
               "usage: dialog-driver wait-done EXE SECONDS | wait-box SECONDS | texts |"
               " shot FILE.bmp | click ID | stage FILE.bmp\n");
  return 2;
}
