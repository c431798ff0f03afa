// Entry of the Windows module: prepares the process, runs the start dialog
// (inside which the installation happens), then the script's exit phase,
// and ends with the exit code of the run.
#include "platform/win32/win32_api.h"

#include "report/error_reporter.h"
#include "app/command_line.h"
#include "app/flow/command_actions.h"
#include "app/flow/installer_flow.h"
#include "app/message_table.h"
#include "report/front_end.h"
#include "app/start_flow.h"
#include "app/win32/start_dialog.h"
#include "app/win32/win32_ui.h"
#include "platform/charset.h"
#include "platform/module_path.h"
#include "resources/dialog_ids.h"
#include "sfx/script_settings.h"

namespace {

// The tail is handed to every setup program (without the module's own
// switches); "-s" or "/s" in it selects silent mode, which no script line
// can take back.
void ReadCommandLine() { StartFromCommandLine(CommandLineTailOf(GetCommandLineA())); }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  (void)show;
  InitCodePageInfo();
  // Programs started later and the script's values can name the module.
  if (GetModulePath(g_ModulePath.Name, g_ModulePath.Wide)) SetEnvironmentVariableA("sfxname", g_ModulePath.Name);

  g_Win32Ui.Instance = instance;
  g_Win32Ui.AppIcon = LoadIconA(instance, MAKEINTRESOURCEA(ICON_APP));
  g_Win32Ui.AppBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(BITMAP_SIDE));
  InitUserInterface();
  LoadMessageTable(g_MessageTable, g_ModulePath.Name, g_ModulePath.Wide);
  ReadCommandLine();
  CatchInterrupts();

  if (g_Switches.Action != ACTION_INSTALL) FrontEndExitProcess(RunInspection());
  if (!ShowStartDialog()) RunWithoutDialog();
  RunExitPhase();

  DestroyViewer(g_Win32Ui.StartViewer);
  DestroyViewer(g_Win32Ui.LicenseViewer);
  ShutdownUserInterface();
  const int code = EndProgram();
  if (g_Win32Ui.AppBitmap != nullptr) DeleteObject(g_Win32Ui.AppBitmap);
  FrontEndExitProcess(code);
}
