// Message ids of the string table. Ids 122 and 134 to 149 have no text.
#pragma once

enum MessageId {
#define MESSAGE(id, name, text) name = id,
#include "report/messages.def"
#undef MESSAGE
};
