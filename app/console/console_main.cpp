// Entry of the Linux module.
#include "app/error_reporter.h"
#include "app/front_end.h"
#include "platform/charset.h"
#include "platform/crc32.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  InitCodePageInfo();
  InitCrc32Table();
  FrontEndExitProcess(g_ErrorReporter.ExitCode);
}
