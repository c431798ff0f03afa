// The start dialog's UI driver: a small Win32 program, run under Wine, that
// starts an installer, waits for its windows, reads and sets control texts,
// presses buttons, saves screenshots and checks the exit code.
//
// It reads its steps from a file, one per line (blank lines and lines
// starting with "#" are passed over):
//
//   start COMMAND-LINE        start the installer (the driver's current folder)
//   dialog CAPTION            wait for a visible dialog of it with this caption;
//                             it becomes the dialog the next steps work on
//   text ID TEXT              control ID shows exactly TEXT ("-" for "")
//   contains ID TEXT          control ID's text contains TEXT
//   any-text TEXT             some control of the dialog contains TEXT
//   enabled ID 0|1            control ID is disabled / enabled
//   visible ID 0|1            control ID is hidden / visible
//   set ID TEXT               sets control ID's text
//   press ID                  clicks button ID (posted, so a long handler
//                             does not hold the driver)
//   shot NAME                 saves the dialog as NAME.png in the shot folder
//   color ID RRGGBB           the screen under control ID shows this colour
//                             (the highlighted lines of the information pane)
//   progress ID N             progress bar ID stands at N or beyond
//   mirrored 0|1              the dialog has / has not the right-to-left layout
//   rects NAME                writes the dialog's size and each control's id,
//                             left, top (from the dialog's window), width and
//                             height, one per line, to NAME.txt in the shot folder
//   no-window                 until the installer ends, no window of it is
//                             ever visible
//   exit CODE                 the installer ends with CODE
//   sleep MS
//
// "start_dialog_driver --record FILE ARGS..." instead writes its current
// folder and then each argument, one per line, into FILE: a setup program
// for the tests that shows where it ran and what it was given.
//
// Every wait is bounded (OSTREL_UI_TIMEOUT seconds, 60 by default). On the
// first failed step the driver prints it, ends the installer it started
// (by its process handle) and exits with 1; 0 means every step held.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screenshot.h"

namespace {

PROCESS_INFORMATION g_Process = {};
HWND g_Dialog = nullptr;
DWORD g_TimeoutMs = 60000;
std::string g_ShotFolder = ".";

[[noreturn]] void Fail(const std::string& step, const std::string& why) {
  std::fprintf(stderr, "start_dialog_driver: step \"%s\" failed: %s\n", step.c_str(), why.c_str());
  if (g_Process.hProcess != nullptr) {
    TerminateProcess(g_Process.hProcess, 254);
    WaitForSingleObject(g_Process.hProcess, 5000);
  }
  std::exit(1);
}

bool IsOwnDialog(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != g_Process.dwProcessId || !IsWindowVisible(window)) return false;
  char className[32];
  GetClassNameA(window, className, sizeof className);
  return std::strcmp(className, "#32770") == 0;
}

std::string TextOf(HWND window) {
  char text[4096] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &length);
  return text;
}

struct DialogSearch {
  const std::string* Caption;
  HWND Found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM parameter) {
  DialogSearch* search = reinterpret_cast<DialogSearch*>(parameter);
  if (IsOwnDialog(window) && TextOf(window) == *search->Caption) {
    search->Found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindAnyWindow(HWND window, LPARAM parameter) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == g_Process.dwProcessId && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
  }
  return TRUE;
}

bool Ended() { return WaitForSingleObject(g_Process.hProcess, 0) == WAIT_OBJECT_0; }

HWND Control(const std::string& step, const std::string& id) {
  if (g_Dialog == nullptr || !IsWindow(g_Dialog)) Fail(step, "no dialog");
  HWND control = GetDlgItem(g_Dialog, std::atoi(id.c_str()));
  if (control == nullptr) Fail(step, "no control " + id);
  return control;
}

// ---- Colours on screen ----

int CountColor(HWND window, unsigned long rgb) {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  if (!CaptureWindow(window, &width, &height, pixels)) return 0;
  int count = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    if (pixels[i] == (rgb & 0xFF) && pixels[i + 1] == ((rgb >> 8) & 0xFF) && pixels[i + 2] == ((rgb >> 16) & 0xFF))
      count++;
  return count;
}

// ---- Window rectangles ----

BOOL CALLBACK WriteChildRect(HWND child, LPARAM parameter) {
  FILE* file = reinterpret_cast<FILE*>(parameter);
  if (GetParent(child) != g_Dialog) return TRUE;  // the combo box's own edit
  RECT dialog, r;
  GetWindowRect(g_Dialog, &dialog);
  GetWindowRect(child, &r);
  std::fprintf(file, "%d %ld %ld %ld %ld\n", GetDlgCtrlID(child), r.left - dialog.left, r.top - dialog.top,
               r.right - r.left, r.bottom - r.top);
  return TRUE;
}

bool WriteRects(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  RECT dialog;
  GetWindowRect(g_Dialog, &dialog);
  std::fprintf(file, "dialog %ld %ld\n", dialog.right - dialog.left, dialog.bottom - dialog.top);
  EnumChildWindows(g_Dialog, WriteChildRect, reinterpret_cast<LPARAM>(file));
  return std::fclose(file) == 0;
}

// ---- Steps ----

void Start(const std::string& step, const std::string& commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &g_Process))
    Fail(step, "cannot start");
}

void WaitDialog(const std::string& step, const std::string& caption) {
  const DWORD start = GetTickCount();
  for (;;) {
    DialogSearch search = {&caption, nullptr};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.Found != nullptr) {
      g_Dialog = search.Found;
      Sleep(300);  // let it finish painting before anything is read or shot
      return;
    }
    if (Ended()) Fail(step, "the installer ended first");
    if (GetTickCount() - start > g_TimeoutMs) Fail(step, "timed out");
    Sleep(50);
  }
}

void NoWindow(const std::string& step) {
  const DWORD start = GetTickCount();
  while (!Ended()) {
    HWND found = nullptr;
    EnumWindows(FindAnyWindow, reinterpret_cast<LPARAM>(&found));
    if (found != nullptr) Fail(step, "a window is visible: \"" + TextOf(found) + "\"");
    if (GetTickCount() - start > g_TimeoutMs) Fail(step, "timed out");
    Sleep(10);
  }
}

void ExpectExit(const std::string& step, int code) {
  if (WaitForSingleObject(g_Process.hProcess, g_TimeoutMs) != WAIT_OBJECT_0) Fail(step, "timed out");
  DWORD exitCode = 0;
  GetExitCodeProcess(g_Process.hProcess, &exitCode);
  if (static_cast<int>(exitCode) != code) Fail(step, "exit code " + std::to_string(exitCode));
}

struct TextSearch {
  const std::string* Text;
  bool Found;
};

BOOL CALLBACK FindText(HWND window, LPARAM parameter) {
  TextSearch* search = reinterpret_cast<TextSearch*>(parameter);
  if (TextOf(window).find(*search->Text) != std::string::npos) {
    search->Found = true;
    return FALSE;
  }
  return TRUE;
}

void RunStep(const std::string& step) {
  const size_t blank = step.find(' ');
  const std::string verb = step.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : step.substr(blank + 1);
  const size_t second = rest.find(' ');
  const std::string id = rest.substr(0, second);
  std::string text = second == std::string::npos ? "" : rest.substr(second + 1);
  if (text == "-") text.clear();

  if (verb == "start") {
    Start(step, rest);
  } else if (verb == "dialog") {
    WaitDialog(step, rest);
  } else if (verb == "text") {
    const std::string shown = TextOf(Control(step, id));
    if (shown != text) Fail(step, "shows \"" + shown + "\"");
  } else if (verb == "contains") {
    const std::string shown = TextOf(Control(step, id));
    if (shown.find(text) == std::string::npos) Fail(step, "shows \"" + shown + "\"");
  } else if (verb == "any-text") {
    TextSearch search = {&rest, false};
    if (g_Dialog != nullptr) EnumChildWindows(g_Dialog, FindText, reinterpret_cast<LPARAM>(&search));
    if (!search.Found) Fail(step, "not found");
  } else if (verb == "enabled") {
    const bool enabled = IsWindowEnabled(Control(step, id)) != FALSE;
    if (enabled != (text == "1")) Fail(step, enabled ? "enabled" : "disabled");
  } else if (verb == "visible") {
    const bool visible = IsWindowVisible(Control(step, id)) != FALSE;
    if (visible != (text == "1")) Fail(step, visible ? "visible" : "hidden");
  } else if (verb == "set") {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(Control(step, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        5000, &result);
  } else if (verb == "press") {
    HWND button = Control(step, id);
    PostMessageA(g_Dialog, WM_COMMAND, MAKEWPARAM(std::atoi(id.c_str()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  } else if (verb == "shot") {
    if (g_Dialog == nullptr || !SaveShot(g_Dialog, g_ShotFolder + "\\" + rest + ".png"))
      std::fprintf(stderr, "start_dialog_driver: no screenshot %s\n", rest.c_str());
  } else if (verb == "color") {
    // A few pixels would be a stray edge; a line of text has many.
    const int count = CountColor(Control(step, id), std::strtoul(text.c_str(), nullptr, 16));
    if (count < 20) Fail(step, std::to_string(count) + " pixels of it");
  } else if (verb == "progress") {
    DWORD_PTR position = 0;
    SendMessageTimeoutA(Control(step, id), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
    if (static_cast<int>(position) < std::atoi(text.c_str())) Fail(step, "at " + std::to_string(position));
  } else if (verb == "mirrored") {
    if (g_Dialog == nullptr) Fail(step, "no dialog");
    const bool mirrored = (GetWindowLongA(g_Dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    if (mirrored != (rest == "1")) Fail(step, mirrored ? "mirrored" : "not mirrored");
  } else if (verb == "rects") {
    if (g_Dialog == nullptr || !WriteRects(g_ShotFolder + "\\" + rest + ".txt")) Fail(step, "cannot write");
  } else if (verb == "no-window") {
    NoWindow(step);
  } else if (verb == "exit") {
    ExpectExit(step, std::atoi(rest.c_str()));
  } else if (verb == "sleep") {
    Sleep(static_cast<DWORD>(std::atoi(rest.c_str())));
  } else {
    Fail(step, "unknown step");
  }
}

}  // namespace

// Written beside the file and then renamed, so that whoever waits for the
// file never reads half of it.
int Record(int argc, char** argv) {
  const std::string partial = std::string(argv[2]) + ".part";
  FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) return 2;
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  std::fprintf(file, "%s\n", folder);
  for (int i = 3; i < argc; i++) std::fprintf(file, "%s\n", argv[i]);
  if (std::fclose(file) != 0) return 2;
  return MoveFileExA(partial.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--record") == 0) return Record(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: start_dialog_driver STEPS-FILE\n");
    return 2;
  }
  if (const char* timeout = std::getenv("OSTREL_UI_TIMEOUT")) g_TimeoutMs = std::atoi(timeout) * 1000u;
  if (const char* shots = std::getenv("OSTREL_UI_SHOTS")) g_ShotFolder = shots;
  FILE* file = std::fopen(argv[1], "r");
  if (file == nullptr) {
    std::fprintf(stderr, "start_dialog_driver: cannot read %s\n", argv[1]);
    return 2;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string step = line;
    while (!step.empty() && (step.back() == '\n' || step.back() == '\r')) step.pop_back();
    if (step.empty() || step[0] == '#') continue;
    RunStep(step);
  }
  std::fclose(file);
  if (g_Process.hProcess != nullptr && !Ended()) Fail("end of steps", "the installer is still running");
  return 0;
}
