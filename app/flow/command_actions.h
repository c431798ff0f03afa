// The module's own switches at work (app/command_line.h): what happens
// before the installer's flow, and the inspections that replace it.
#pragma once

// Reads the command line's tail. A bad line, a log that cannot be created
// or a password file that cannot be read end the process with
// EXITCODE_COMMAND_LINE before anything is done; --help ends it after the
// text with 0. Otherwise the switches are in g_Switches, the log is open
// and the password is known.
void StartFromCommandLine(const char* tail);
// --list, --test or --extract: gives the exit code. Needs the module path.
int RunInspection();
