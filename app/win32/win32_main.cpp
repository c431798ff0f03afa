// Entry of the Windows module.
#include "platform/win32/win32_api.h"

#include "app/error_reporter.h"
#include "app/front_end.h"
#include "platform/charset.h"
#include "platform/crc32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  InitCodePageInfo();
  InitCrc32Table();
  FrontEndExitProcess(g_ErrorReporter.ExitCode);
}
