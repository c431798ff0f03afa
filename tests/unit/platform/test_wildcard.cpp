// Guards which archived names a mask selects: the whole-path rules of
// MatchMask (the entry itself, its folder, wildcard folders, deeper folders),
// the reserved "__kiv_" prefix that no mask selects, and the pattern rules
// of MatchWildcard, including its shortcuts for "*.", "*.*" and "*.ext".
#include <gtest/gtest.h>

#include "platform/charset.h"
#include "platform/wildcard.h"

namespace {

class WildcardTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCodePageInfo(); }
};

struct MatchCase {
  const char* mask;
  const char* name;
  bool selected;
};

TEST_F(WildcardTest, MasksSelectArchivedNames) {
  const MatchCase cases[] = {
      // The self-extractor's one mask.
      {"*", "readme.txt", true},
      {"*", "dir\\readme.txt", true},
      {"*", "noext", true},
      {"*", "a/b/c", true},
      {"*", "__KIV_setup.exe", false},
      {"*", "dir\\__kiv_x", false},
      {"*", "__Kiv_", false},
      {"*", "__kiv_dir\\a.txt", true},  // only the name part counts
      {"*", "__kiv", true},
      {"*", "x__kiv_y", true},
      // A folder with a trailing separator: its direct entries.
      {"dir\\", "dir\\a.txt", true},
      {"dir\\", "DIR\\b", true},
      {"dir\\", "other\\a.txt", false},
      // A wildcard name part: the folder and every folder below it.
      {"dir\\*.txt", "dir\\a.txt", true},
      {"dir\\*.txt", "dir\\sub\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false},
      {"dir\\*.txt", "a.txt", false},
      {"dir\\*.txt", "dir\\a.doc", false},
      {"DIR\\*.TXT", "dir\\A.txt", true},
      // No wildcard: the entry itself, or anything inside a folder of that name.
      {"dir\\a.txt", "dir\\a.txt", true},
      {"dir\\a.txt", "DIR\\A.TXT", true},
      {"dir\\a.txt", "dir\\a.txt\\inner", true},
      {"dir\\a.txt", "dir\\a.txtx", false},
      {"dir\\a.txt", "dir\\sub\\a.txt", false},
      {"dir\\a.txt", "a.txt", false},
      {"dir", "dir\\sub\\x", true},
      {"dir", "dir/sub", true},
      {"dir", "dirx", false},
      // Wildcards in the folder part: the whole path is one pattern.
      {"*\\*.txt", "a\\b.txt", true},
      {"*\\*.txt", "b.txt", false},
      {"d?r\\x", "dir\\x", true},
      {"d?r\\x", "dr\\x", false},
      // No mask selects a reserved entry, not even one that names it.
      {"__kiv_x", "__kiv_x", false},
      {"dir\\", "dir\\__kiv_x", false},
      {"*\\*", "a\\__KIV_b", false},
      {"dir", "dir\\__kiv_x", false},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(MatchMask(c.mask, c.name), c.selected) << c.mask << " vs " << c.name;
}

TEST_F(WildcardTest, PatternRules) {
  const MatchCase cases[] = {
      {"*.", "readme", true},
      {"*.", "readme.", true},
      {"*.", "readme.txt", false},
      {"*.TXT", "a.txt", true},    // the quick test for "*.ext"
      {"*.TXT", "a.b.txt", true},  // two dots: found by trying positions
      {"*.TXT", "a.txt.bak", false},
      {"*.TXT", "atxt", false},
      {"a?c", "ac", false},
      {"a?c", "abc", true},
      {"a?c", "aBC", true},
      {"abc.", "abc", true},  // a trailing dot matches a name without one
      {"abc.", "abc.", true},
      {"abc.", "abcd", false},
      {"*.*", "noext", true},
      {"*.*", "a.b", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"*a", "a", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"*b*", "abc", true},
      {"*b*", "ac", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*?", "x", true},
      {"*?", "", false},
      {"*.t?t", "a.txt", true},
      {"*.t?t", "a.b.tat", true},
      {"*x", "", false},  // the end of the text is never tried by a star
      {"setup.exe", "SETUP.EXE", true},
      {"set*.exe", "setup.exe", true},
      {"set*.exe", "setup.exe.old", false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(MatchWildcard(c.mask, c.name), c.selected) << c.mask << " vs " << c.name;
}

}  // namespace
