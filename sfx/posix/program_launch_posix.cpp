// Starting setup programs on POSIX: posix_spawn with an argument vector,
// never through a shell, so nothing in a script value is ever read as shell
// syntax. A file without the execute bit is a document and is handed to the
// desktop's opener (xdg-open) when there is one.
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_names.h"
#include "sfx/argument_split.h"
#include "sfx/sfx_script.h"
#include "report/error_reporter.h"
#include "sfx/sfx_system.h"

extern char** environ;

namespace {

// Room for the name, every argument a one-character text (and its
// terminator) could give, and the closing null.
constexpr int MAX_ARGUMENTS = static_cast<int>(SCRIPT_LINE_SIZE / 2 + 2);

bool Spawn(const char* file, char* const* arguments, bool searchPath, ProgramLaunch& launch) {
  pid_t process = 0;
  const int result = searchPath ? posix_spawnp(&process, file, nullptr, nullptr, arguments, environ)
                                : posix_spawn(&process, file, nullptr, nullptr, arguments, environ);
  if (result != 0) return false;
  launch.Process = static_cast<intptr_t>(process);
  return true;
}

}  // namespace

bool LaunchProgram(const char* program, const char* parameters, bool installVerb, bool systemUi,
                   ProgramLaunch& launch) {
  (void)installVerb;  // no verbs here: an ".inf" file is a document like any other
  (void)systemUi;     // and no system message to show
  launch = ProgramLaunch();
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(program, nullptr, path)) return false;
  const bool hasFolder = std::strchr(path, '/') != nullptr;

  // A bare name that exists here is this file, as on Windows, where the
  // current folder is searched before the system's path.
  char file[POSIX_PATH_SIZE + 2];
  struct stat info;
  const bool exists = stat(path, &info) == 0;
  if (exists && !hasFolder) {
    std::memcpy(file, "./", 2);
    std::strcpy(file + 2, path);
  } else {
    std::strcpy(file, path);
  }

  if (exists && !(S_ISREG(info.st_mode) && access(file, X_OK) == 0)) {
    char opener[] = "xdg-open";
    char* arguments[] = {opener, file, nullptr};
    return Spawn(opener, arguments, true, launch);
  }
  if (!exists && hasFolder) return false;

  static char text[SCRIPT_LINE_SIZE + 1];
  static char* arguments[MAX_ARGUMENTS + 1];
  arguments[0] = path;
  const int count = SplitArguments(parameters != nullptr ? parameters : "", text, sizeof text, arguments + 1,
                                   MAX_ARGUMENTS - 1);
  arguments[count + 1] = nullptr;
  // A name not found here is looked up on the search path.
  if (!Spawn(exists ? file : path, arguments, !exists, launch)) return false;
  launch.IsProgram = true;
  return true;
}

int WaitForProgram(ProgramLaunch& launch) {
  if (launch.Process == 0) return -1;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(launch.Process), &status, 0);
    // A signal that ends the run ends the wait as well.
    if (result < 0 && errno == EINTR) PumpOneMessage();
  } while (result < 0 && errno == EINTR);
  launch.Process = 0;
  if (result < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A process id holds nothing to give back; one not waited for is collected
// by the system when the module ends.
void CloseProgram(ProgramLaunch& launch) { launch.Process = 0; }
