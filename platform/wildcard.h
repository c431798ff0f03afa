// Wildcard matching of archived names against the extraction masks, without
// regard to case. Names whose name part begins with the reserved prefix
// "__kiv_" are never selected by any mask.
#pragma once

bool MatchMask(const char* mask, const char* name);
bool MatchWildcard(const char* pattern, const char* text);
