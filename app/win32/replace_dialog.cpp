// The replace question of the Windows module (REPLACEFILEDLG and RENAMEDLG).
// The dialogs are not in this module yet: the question counts as not shown,
// which ends the run as cancelled with a line that names the file.
#include "report/front_end.h"

int FrontEndAskReplace(const char*, int64_t, uint32_t, bool) { return REPLACE_NOT_SHOWN; }
bool FrontEndAskRename(char*, size_t) { return false; }
