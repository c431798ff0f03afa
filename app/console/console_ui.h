// State of the console front end.
#pragma once

struct ConsoleUi {
  bool Silent = false;  // no progress lines, only errors
};
extern ConsoleUi g_ConsoleUi;
