// The installer's flow (see installer_flow.h). The script is scanned again at
// each phase; the order of the scans here is what gives each command its
// moment: TempMode and SavePath before anything is shown, Text, Title and
// Path while the dialog is set up, the licence, the temporary folder,
// Presetup and Delete once Install is pressed, shortcuts after the run, and
// Setup only after the dialog has closed on a clean run.
#include "app/flow/installer_flow.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "app/flow/flow_front_end.h"
#include "app/command_line.h"
#include "app/password_file.h"
#include "app/run_log.h"
#include "app/start_flow.h"
#include "archive/archive_file.h"
#include "archive/comment_reader.h"
#include "extract/archive_preflight.h"
#include "extract/extraction_run.h"
#include "extract/password_prompt.h"
#include "sfx/destination.h"
#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/sys_calls.h"

ModulePathPair g_ModulePath;
char* g_CommentText = nullptr;

namespace {

// The six pieces of the default text with their blanks fit easily.
constexpr size_t DEFAULT_TEXT_SIZE = 1024;

void ShowDefaultText(UiWindow dialog) {
  char text[DEFAULT_TEXT_SIZE];
  BuildDefaultStartText(text, sizeof text);
  if (g_ScriptSettings.SilentMode == 0) FrontEndShowStartText(dialog, text);
}

// The script's Text, once collected, replaces the default text; it is not
// needed after that.
void ShowScriptText(UiWindow dialog) {
  if (g_ScriptSettings.ScriptText == nullptr) return;
  if (g_ScriptSettings.SilentMode == 0) FrontEndShowStartText(dialog, g_ScriptSettings.ScriptText);
  ReleaseScriptText();
}

// The archive's walk before writing (its sizes, its integrity record, the
// password it needs) is done once per press of Install: it reads every
// byte of the archive, and both checks below take their answers from it.
class RunPreflight {
 public:
  // Null when the archive cannot be read at all: the run reports that.
  const ArchivePreflight* Facts() {
    if (!Walked) {
      Readable = InspectArchive(g_ModulePath.Name, g_ModulePath.Wide, Preflight);
      Walked = true;
    }
    return Readable ? &Preflight : nullptr;
  }

 private:
  ArchivePreflight Preflight;
  bool Walked = false;
  bool Readable = false;
};

// A damaged installer, or a destination without room for what it holds,
// is refused before anything is deleted, run or written: a download that
// broke on its way never leaves half an install behind.
bool ReadyToWrite(RunPreflight& run) {
  const ArchivePreflight* preflight = run.Facts();
  if (preflight == nullptr) return true;
  SetProgress(1, 0);
  if (preflight->Damaged) {
    ReportDamagedArchive(*preflight, g_ModulePath.Name);
    return false;
  }
  uint64_t free = 0;
  if (g_ScriptSettings.SkipSpaceCheck || !g_SysCalls.FreeSpace(".", nullptr, &free) ||
      free >= preflight->UnpackedBytes)
    return true;
  char needed[24];
  char available[24];
  FormatDecimal(preflight->UnpackedBytes, needed, sizeof needed);
  FormatDecimal(free, available, sizeof available);
  char folder[NAME_SIZE];
  GetFullPath(".", folder);
  ReportError(LoadMessage(MSG_NOT_ENOUGH_SPACE), folder, needed, available);
  SetExitCode(EXITCODE_WRITE);
  return false;
}

// A silent run cannot ask for a password: an archive that needs one and
// was not given it stops before anything is made, as if the question had
// been cancelled.
bool PasswordAnswerable(RunPreflight& run) {
  if (!g_ErrorReporter.Unattended || HasStoredPassword()) return true;
  const ArchivePreflight* preflight = run.Facts();
  if (preflight != nullptr && preflight->NeedsPassword) RefusePasswordQuestion(g_ModulePath.Name);
  return g_ErrorReporter.CancelState == CANCEL_RUNNING;
}

// The destination the command line names wins over the script's Path, the
// remembered folder and the default; temporary mode keeps its own folder,
// which it deletes afterwards.
void ApplyDestinationSwitch(UiWindow dialog) {
  if (g_Switches.Folder[0] != 0 && !g_ScriptSettings.TempModeActive) FrontEndSetDestination(dialog, g_Switches.Folder);
}

}  // namespace

void ReadComment() {
  ResetExitCode();
  std::free(g_CommentText);
  g_CommentText = nullptr;
  ArchiveFile archive;
  if (!archive.OpenArchive(g_ModulePath.Name, g_ModulePath.Wide)) return;
  ByteArray comment;
  if (!GetComment(archive, comment)) return;
  char* text = static_cast<char*>(std::malloc(comment.Size() + 1));
  if (text == nullptr) ReportMemoryError();
  std::memcpy(text, comment.Data(), comment.Size());
  text[comment.Size()] = 0;
  g_CommentText = text;
}

uint32_t RunExtraction() {
  ApplyOverwriteSwitch();
  ResetExitCode();
  ExtractionSettings settings;
  settings.Command = COMMAND_EXTRACT;
  settings.FileMasks.Add("*", nullptr);
  settings.ArchiveNames.Add(g_ModulePath.Name, g_ModulePath.Wide);
  settings.RestoreSecurity = true;
  ExtractionRun run;
  run.ExtractArchives(settings);
  return run.FileCount;
}

bool PrepareStartDialog(UiWindow dialog) {
  g_ErrorReporter.InfoPaneInUse = false;
  ReadComment();
  if (g_CommentText != nullptr) RunScript(dialog, g_CommentText, SCRIPT_PHASE_INIT);
  // A comment that could not be read has put its error into the pane,
  // where the default text must not cover it.
  if (!g_ErrorReporter.InfoPaneInUse) ShowDefaultText(dialog);
  if (g_CommentText == nullptr) {
    ApplyDestinationSwitch(dialog);
    return true;
  }

  RunScript(dialog, g_CommentText, SCRIPT_PHASE_DIALOG);
  // The script's Silent=1 is as silent as "-s": nobody is there to answer.
  if (g_ScriptSettings.SilentMode == 1) g_ErrorReporter.Unattended = AnswersNobody();
  ShowScriptText(dialog);
  const LicenseAnswer license = g_ScriptSettings.SilentMode != 1 ? FrontEndAskLicense(dialog, g_CommentText) : LICENSE_ABSENT;
  if (license == LICENSE_DECLINED) {
    LogRunAnswer("License", "decline", "user");
    g_ErrorReporter.CancelState = CANCEL_REQUESTED;
    FrontEndEndDialog(dialog, 1);
    return false;
  }
  if (license == LICENSE_ACCEPTED) LogRunAnswer("License", "accept", "user");
  RunScript(dialog, g_CommentText, SCRIPT_PHASE_AFTER_LICENSE);
  ApplyDestinationSwitch(dialog);
  // No to the TempMode question has cancelled and ended the dialog.
  return g_ErrorReporter.CancelState == CANCEL_RUNNING;
}

void ReportFilesDone(uint32_t files) {
  char count[24];
  FormatDecimal(files, count, sizeof count);
  char folder[NAME_SIZE];
  if (!GetCurrentFolder(folder)) folder[0] = 0;
  LogInfoLine(LoadMessage(MSG_FILES_DONE), count, folder);
}

void PressInstall(UiWindow dialog, const char* destination) {
  switch (OnInstallCommand()) {
    case INSTALL_IGNORE:
      return;
    case INSTALL_CLOSE_DIALOG:
      FrontEndEndDialog(dialog, 1);
      return;
    case INSTALL_START_RUN:
      break;
  }
  FrontEndPrepareInfoPane(dialog);
  RunPreflight preflight;
  if (!PasswordAnswerable(preflight)) {
    FrontEndEndDialog(dialog, 0);
    return;
  }
  if (!EnterDestination(destination)) {
    // The box has been shown and the failure counted: nothing is extracted.
    FrontEndEndDialog(dialog, 0);
    return;
  }
  BeginExtractionRun();
  FrontEndLockForRun(dialog, true);
  if (ReadyToWrite(preflight)) {
    RunScript(dialog, g_CommentText, SCRIPT_PHASE_PRESETUP);
    RunScript(dialog, g_CommentText, SCRIPT_PHASE_BEFORE_EXTRACT);
    const uint32_t files = RunExtraction();
    RunScript(dialog, g_CommentText, SCRIPT_PHASE_AFTER_EXTRACT);
    if (g_ErrorReporter.ErrorLineCount == 0 && g_ErrorReporter.CancelState == CANCEL_RUNNING) ReportFilesDone(files);
  }
  FrontEndLockForRun(dialog, false);
  const bool errors = FinishExtractionRun();
  if (errors) FrontEndShowRunSummary(dialog, SummaryMessageId(g_ErrorReporter.ExitCode));
  // A silent run's dialog has nobody to press "Close": it ends here.
  if (!errors || g_ErrorReporter.Unattended) FrontEndEndDialog(dialog, 1);
}

void PressCancel(UiWindow dialog) {
  if (OnCancelCommand()) FrontEndEndDialog(dialog, 0);
}

void RunExitPhase() {
  if (ShouldRunExitPhase()) RunScript(nullptr, g_CommentText, SCRIPT_PHASE_EXIT);
}

int EndProgram() {
  if (g_ScriptSettings.TempModeActive) DeleteTempFolder();
  ForgetStoredPassword();
  std::free(g_CommentText);
  g_CommentText = nullptr;
  ReleaseScriptText();
  ReleaseLicenseText();
  return FinishProgramExitCode();
}
