// The UI driver of the end-to-end tests: plays the user of the dialogs of an
// installer that runs under Wine in the same prefix.
//
//   ui_driver --image NAME [--timeout SECONDS]
//             { --title TITLE [--expect ID=TEXT]... [--shot FILE] [--text ID=TEXT]...
//               --press ID|--click ID|--send close|endsession|nothing }...
//
// Each --title ... --press group is one step, done in order: wait, at most
// the timeout (default 60 s), for a visible top-level dialog whose caption
// is TITLE and whose process runs the executable NAME (base name, case
// ignored; other tests may have dialogs of the same caption open in the
// same prefix), check that each control ID's text contains its TEXT, save
// the dialog as the PNG file FILE, put each TEXT into its control ID,
// press the button ID (1 OK, 2 Cancel) and wait until that dialog has gone;
// --click presses a button that leaves its dialog open (one that opens
// another dialog, as Browse does) and goes on at once. --send closes the
// dialog as the system would rather than by a button: "close" posts
// WM_CLOSE, as the close box or a task manager's polite end does;
// "endsession" sends WM_QUERYENDSESSION and then WM_ENDSESSION, as a
// logoff or shutdown does, and waits (bounded) for the answer; "nothing"
// leaves the dialog as it is and goes on at once.
// Exit code 0 when every step was done, 1 when a dialog did not come (or
// go) in time or a control did not show its text, 2 on bad usage. It never
// waits for the installer itself: the test script bounds and ends what it
// started.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "screenshot.h"

namespace {

struct Step {
  std::string Title;
  std::vector<std::pair<int, std::string>> Expected;
  std::string Shot;
  std::vector<std::pair<int, std::string>> Texts;
  int Press = 0;
  bool Stays = false;  // --click: the dialog stays after the button
  std::string Send;    // --send: what the dialog is sent instead of a button
};

struct Request {
  std::string Image;
  std::vector<Step> Steps;
  int TimeoutSeconds = 60;
};

struct Search {
  const std::string* Image;
  const std::string* Title;
  HWND Found;
};

bool SameNoCase(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// The executable's base name of a process, by its id.
std::string ImageOf(DWORD processId) {
  std::string image;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return image;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == processId) {
      image = BaseName(entry.szExeFile);
      break;
    }
  }
  CloseHandle(snapshot);
  return image;
}

BOOL CALLBACK CheckWindow(HWND window, LPARAM parameter) {
  Search* search = reinterpret_cast<Search*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  char title[256];
  if (GetWindowTextA(window, title, sizeof title) <= 0 || *search->Title != title) return TRUE;
  char className[64];
  // Dialog boxes are of the system's dialog class.
  if (GetClassNameA(window, className, sizeof className) <= 0 || std::strcmp(className, "#32770") != 0) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (!SameNoCase(ImageOf(processId).c_str(), search->Image->c_str())) return TRUE;
  search->Found = window;
  return FALSE;
}

// A control's text, asked of the installer's process with a bounded wait.
std::string TextOf(HWND control) {
  char text[1024] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &length);
  return text;
}

bool ShowsExpected(HWND dialog, const Step& step) {
  for (const auto& expected : step.Expected) {
    const HWND control = GetDlgItem(dialog, expected.first);
    const std::string shown = control != nullptr ? TextOf(control) : "(no such control)";
    if (shown.find(expected.second) == std::string::npos) {
      std::fprintf(stderr, "ui_driver: control %d of \"%s\" shows \"%s\", not \"%s\"\n", expected.first,
                   step.Title.c_str(), shown.c_str(), expected.second.c_str());
      return false;
    }
  }
  return true;
}

void Shoot(HWND dialog, const std::string& path) {
  Sleep(300);  // let it finish painting
  if (!SaveShot(dialog, path)) std::fprintf(stderr, "ui_driver: no screenshot %s\n", path.c_str());
}

int Usage(const char* problem) {
  std::fprintf(stderr, "ui_driver: %s\n", problem);
  std::fprintf(stderr,
               "usage: ui_driver --image NAME [--timeout SECONDS]\n"
               "         { --title TITLE [--expect ID=TEXT]... [--shot FILE] [--text ID=TEXT]...\n"
               "           --press ID|--click ID|--send close|endsession|nothing }...\n");
  return 2;
}

// Waits until found() is true or the time is up.
template <typename Condition>
bool WaitFor(DWORD limitMs, Condition found) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (found()) return true;
    if (GetTickCount() - start > limitMs) return false;
    Sleep(200);
  }
}

bool DoStep(const Request& request, const Step& step) {
  const DWORD limit = static_cast<DWORD>(request.TimeoutSeconds) * 1000;
  Search search = {&request.Image, &step.Title, nullptr};
  const bool came = WaitFor(limit, [&] {
    search.Found = nullptr;
    EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found != nullptr;
  });
  if (!came) {
    std::fprintf(stderr, "ui_driver: no dialog \"%s\" of %s within %d s\n", step.Title.c_str(), request.Image.c_str(),
                 request.TimeoutSeconds);
    return false;
  }
  const HWND dialog = search.Found;
  if (!ShowsExpected(dialog, step)) return false;
  if (!step.Shot.empty()) Shoot(dialog, step.Shot);
  for (const auto& text : step.Texts) {
    if (!SetDlgItemTextA(dialog, text.first, text.second.c_str())) {
      std::fprintf(stderr, "ui_driver: the dialog \"%s\" has no control %d\n", step.Title.c_str(), text.first);
      return false;
    }
  }
  if (step.Send == "nothing") return true;
  if (step.Send == "close") {
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  } else if (step.Send == "endsession") {
    // The session ends whatever the answer to the query: the program may
    // not outlive its handling of the end.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(dialog, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    SendMessageTimeoutA(dialog, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &answer);
  } else {
    // A command from the button, as a click would send it; posted, so the
    // driver does not wait while the installer goes on inside its handler.
    const HWND button = GetDlgItem(dialog, step.Press);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(step.Press, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    if (step.Stays) return true;
  }
  if (!WaitFor(limit, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
    const std::string how = step.Send.empty() ? "button " + std::to_string(step.Press) : step.Send;
    std::fprintf(stderr, "ui_driver: the dialog \"%s\" stayed after %s\n", step.Title.c_str(), how.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  Step step;
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(("missing value of " + option).c_str());
    const char* value = argv[++i];
    if (option == "--image") {
      request.Image = BaseName(value);
    } else if (option == "--timeout") {
      request.TimeoutSeconds = std::atoi(value);
    } else if (option == "--title") {
      if (!step.Title.empty()) return Usage("a step needs --press before the next --title");
      step.Title = value;
    } else if (option == "--text" || option == "--expect") {
      const char* equals = std::strchr(value, '=');
      if (equals == nullptr) return Usage((option + " needs ID=TEXT").c_str());
      auto& list = option == "--text" ? step.Texts : step.Expected;
      list.emplace_back(std::atoi(value), std::string(equals + 1));
    } else if (option == "--shot") {
      step.Shot = value;
    } else if (option == "--press" || option == "--click") {
      step.Press = std::atoi(value);
      step.Stays = option == "--click";
      if (step.Title.empty() || step.Press == 0) return Usage("--press needs a --title before it and a button id");
      request.Steps.push_back(step);
      step = Step();
    } else if (option == "--send") {
      step.Send = value;
      if (step.Title.empty() || (step.Send != "close" && step.Send != "endsession" && step.Send != "nothing"))
        return Usage("--send needs a --title before it and close, endsession or nothing");
      request.Steps.push_back(step);
      step = Step();
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  if (request.Image.empty() || request.Steps.empty() || !step.Title.empty() || !step.Texts.empty() ||
      !step.Expected.empty() || !step.Shot.empty())
    return Usage("--image and whole steps (--title ... --press) are needed");
  for (const Step& each : request.Steps)
    if (!DoStep(request, each)) return 1;
  return 0;
}
