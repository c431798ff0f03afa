// The front end the core needs, for the bench programs: silent, with nobody
// to answer a question; a termination ends the process at once.
#include <cstdlib>

#include "report/front_end.h"

void FrontEndAppendLine(const char*, bool) {}
bool FrontEndAskRetry(const char*) { return false; }
void FrontEndPumpOneMessage() {}
void FrontEndSetProgress(int) {}
void FrontEndFinishOnTerminate() {}
bool FrontEndReadPassword(const char*, char*, size_t) { return false; }
int FrontEndAskReplace(const char*, int64_t, uint32_t, bool) { return REPLACE_YES; }
bool FrontEndAskRename(char*, size_t) { return false; }
bool FrontEndAskNextVolume(char*, size_t) { return false; }
void FrontEndExitProcess(int code) { std::exit(code); }
