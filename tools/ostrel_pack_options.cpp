// The options of every ostrel-pack command in one table: a row gives the
// option's names, whether it takes a value, the commands that accept it, its
// help text and what it stores. Parsing and each command's help are read
// from the same rows, so that no option is accepted without being
// documented, or documented without being accepted.
#include "tools/ostrel_pack_options.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "extract/extraction_run.h"

#include "pack/archive_writer.h"

namespace {

// Turns the arguments after a command's name into a filled PackOptions, and prints the usage and
// help texts. ParsePackOptions walks the arguments from left to right, keeps paths itself and
// hands the rest to ParseOption, which splits name from value, finds the row that fits the command
// and lets that row's function check and store the value. Errors come back as text, with the empty
// string for success; the first one ends the walk, with the options before it already stored.
// Options are checked one by one, never in combination. Both tables are constant, so the functions
// can be called in any order.
enum OptionValue {
  VALUE_NONE,      // a switch: "--solid"
  VALUE_REQUIRED,  // "--method normal", "--method=normal", "-CDIR", "-C DIR"
  VALUE_OPTIONAL,  // only as "--sfx=win32"; "--sfx" alone is the default
};

// Stores an option's value (empty for a switch); returns an empty string,
// or what is wrong with the value.
using ApplyOption = std::string (*)(PackOptions& options, const std::string& value);

// Argument may be nullptr only for VALUE_NONE: the help and the "needs" error append it to a
// std::string for the other kinds. Apply is a plain function pointer, so a row's lambda can't
// capture anything and must work through the options it is given.
struct OptionRow {
  const char* Name;     // "--method", or a short "-o"
  const char* Alias;    // another name of the same row, or nullptr
  OptionValue Value;
  const char* Argument; // what the help calls the value: "METHOD"
  // A bit mask, so one name may stand in several rows as long as their masks share no command.
  unsigned Commands;    // PACK_* that accept it
  // Must be neither empty nor end in "\n": PrintOptionRow ends a line only after printing some of
  // this text, so either would leave the output in the middle of a line.
  const char* Help;     // lines after the first are indented by the help
  ApplyOption Apply;
};

// 2 | 4 | 8 = 14: the three commands that open an existing archive and so may need its password.
constexpr unsigned ARCHIVE_READERS = PACK_LIST | PACK_TEST | PACK_EXTRACT;
// A new command must be added here too, or its --help is refused as an unknown option.
constexpr unsigned ALL_COMMANDS = PACK_CREATE | ARCHIVE_READERS | PACK_TRANSLATION_TEMPLATE;

// A whole decimal number from low to high.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
  // Four characters at most keep atoi far from overflow, and the digit test refuses signs and
  // spaces. The limit counts leading zeros: "0016" gives 16, "00016" is refused.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // Stored before the range check, so the caller's variable changes even when the result is false.
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

// A size with an optional unit: k, m or g (1024, 1024^2, 1024^3), in
// either case. False for anything else and for 0.
bool ParseSize(const std::string& text, uint64_t& value) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
  // At least one digit and at most one character after the digits: "16m" passes, "m" and "16mb"
  // don't. Twelve digits always fit strtoull's 64 bits.
  if (digits == 0 || digits > 12 || text.size() > digits + 1) return false;
  value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
  if (digits < text.size()) {
    // Setting bit 0x20 makes an ASCII capital lower case: 'M' (0x4D) becomes 'm' (0x6D).
    const char unit = static_cast<char>(text[digits] | 0x20);
    const int shift = unit == 'k' ? 10 : unit == 'm' ? 20 : unit == 'g' ? 30 : -1;
    if (shift < 0) return false;
    // "512k" becomes 512 << 10 = 524288, and "16m" becomes 16 << 20 = 16777216.
    value <<= shift;
  }
  // Zero can't be asked for, because the size fields of PackOptions use 0 for "not given": the
  // default solid block, or one undivided archive.
  return value != 0;
}

// The order of the rows is the order of the help. Two rows may share a name only when their
// commands differ, as those of -C and --password-file do, since FindOption returns the first
// match. An option given twice is applied twice, so the later value wins.
const OptionRow kOptions[] = {
    {"-o", "--output", VALUE_REQUIRED, "OUT", PACK_CREATE, "the archive or installer to write",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.Output = v;
       return v.empty() ? "-o needs the name of the archive to write" : "";
     }},
    {"--sfx", nullptr, VALUE_OPTIONAL, "MODULE", PACK_CREATE,
     "put a module in front: linux (default), win32 or a file",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.Sfx = true;
       // Empty for a bare "--sfx", and for "--sfx=" as well; Sfx is what tells either from no
       // option at all.
       o.SfxValue = v;
       return "";
     }},
    {"--script", nullptr, VALUE_REQUIRED, "FILE", PACK_CREATE, "the archive comment (the SFX script); checked as the installer reads it,\n"
     "and stored as UTF-16 when it is UTF-8 text beyond ASCII",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.ScriptPath = v;
       // A flag of its own keeps a given but empty name apart from an option that was not given.
       o.HasScript = true;
       return "";
     }},
    {"--quiet", "-q", VALUE_NONE, nullptr, PACK_CREATE, "no progress line (it is drawn only on a terminal anyway)",
     [](PackOptions& o, const std::string&) -> std::string {
       o.Quiet = true;
       return "";
     }},
    {"--verbose", "-v", VALUE_NONE, nullptr, PACK_CREATE,
     "one line per entry: its method, its packed size as a share of its size,\n"
     "its name",
     [](PackOptions& o, const std::string&) -> std::string {
       o.Verbose = true;
       return "";
     }},
    {"--strict", nullptr, VALUE_NONE, nullptr, PACK_CREATE,
     "refuse a script with a line the installer would pass over or take\n"
     "otherwise (an unknown command, a value out of range); without it\n"
     "such lines are warnings",
     [](PackOptions& o, const std::string&) -> std::string {
       o.Strict = true;
       return "";
     }},
    {"-C", nullptr, VALUE_REQUIRED, "DIR", PACK_CREATE, "change to DIR first; names are stored relative to it",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.Folder = v;
       return v.empty() ? "-C needs a folder" : "";
     }},
    {"-C", nullptr, VALUE_REQUIRED, "DIR", PACK_EXTRACT, "extract into DIR (default: the current folder)",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.Folder = v;
       return v.empty() ? "-C needs a folder" : "";
     }},
    {"--method", nullptr, VALUE_REQUIRED, "METHOD", PACK_CREATE,
     "how entries are packed: " PACK_METHOD_NAMES "\n"
     "(default normal); best weighs the installer's time and memory beside\n"
     "the size, max packs smallest however slowly the installer then unpacks",
     [](PackOptions& o, const std::string& v) -> std::string {
       // Stored as typed: an unknown method gives no error at this point.
       o.Method = v;
       return "";
     }},
    {"--solid", nullptr, VALUE_NONE, nullptr, PACK_CREATE,
     "pack all entries as one continuous stream (with a packing method)",
     [](PackOptions& o, const std::string&) -> std::string {
       o.Solid = true;
       return "";
     }},
    {"--solid-block", nullptr, VALUE_REQUIRED, "N[k|m|g]", PACK_CREATE,
     "with --solid: start a new stream with the first file after N bytes\n"
     "of files (default 4m); streams are packed side by side on the threads,\n"
     "a larger N packs a little smaller and on fewer of them at a time",
     [](PackOptions& o, const std::string& v) -> std::string {
       return ParseSize(v, o.SolidBlock) ? "" : "--solid-block needs a size, such as 512k or 16m";
     }},
    {"-j", "--jobs", VALUE_REQUIRED, "N", PACK_CREATE,
     "pack on N threads (default: one per core); the archive is the same\n"
     "for every N",
     [](PackOptions& o, const std::string& v) -> std::string {
       // The range starts at 1 because 0 in Jobs stands for one thread per core.
       return ParseNumber(v, 1, 1024, o.Jobs) ? "" : "-j needs a number of threads from 1 to 1024";
     }},
    {"--ppmd-order", nullptr, VALUE_REQUIRED, "N", PACK_CREATE,
     "model order of ppmd and of best's and max's PPM, 2 to 64 (default 6 for\n"
     "ppmd and best, 12 for max); above 16 only 19, 22, ... 64 exist, others\n"
     "are rounded down",
     [](PackOptions& o, const std::string& v) -> std::string {
       return ParseNumber(v, 2, 64, o.Ppm.Order) ? "" : "--ppmd-order needs a number from 2 to 64";
     }},
    {"--ppmd-mem", nullptr, VALUE_REQUIRED, "MB", PACK_CREATE,
     "model memory of ppmd, best and max, 1 to 256 MB (default 16 for ppmd;\n"
     "for best and max what the data needs, up to 24 and 128)",
     [](PackOptions& o, const std::string& v) -> std::string {
       return ParseNumber(v, 1, 256, o.Ppm.MegaBytes) ? "" : "--ppmd-mem needs a number of megabytes from 1 to 256";
     }},
    {"--password-file", nullptr, VALUE_REQUIRED, "FILE", PACK_CREATE,
     "encrypt the files' data with the password on FILE's first line",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.PasswordFile = v;
       return v.empty() ? "--password-file needs a file" : "";
     }},
    {"--password-file", nullptr, VALUE_REQUIRED, "FILE", ARCHIVE_READERS,
     "the password of an encrypted archive, on FILE's first line",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.PasswordFile = v;
       return v.empty() ? "--password-file needs a file" : "";
     }},
    {"--encrypt-headers", nullptr, VALUE_NONE, nullptr, PACK_CREATE,
     "encrypt the block headers (names, sizes, the script) as well",
     [](PackOptions& o, const std::string&) -> std::string {
       o.EncryptHeaders = true;
       return "";
     }},
    {"--crypt-version", nullptr, VALUE_REQUIRED, "V", PACK_CREATE, "the key set-up of version 29 or 36 (default 36)",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.CryptVersion = v;
       o.HasCryptVersion = true;
       return v == "29" || v == "36" ? "" : "--crypt-version needs 29 or 36";
     }},
    {"--translation", nullptr, VALUE_REQUIRED, "FILE", PACK_CREATE,
     "translate the installer's texts with the PO file FILE (with --sfx);\n"
     "\"ostrel-pack translation-template\" gives the texts to translate",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.Translation = v;
       return v.empty() ? "--translation needs a PO file" : "";
     }},
    {"--no-integrity-record", nullptr, VALUE_NONE, nullptr, PACK_CREATE,
     "leave out the record the installer checks every byte against\n"
     "before it writes anything",
     [](PackOptions& o, const std::string&) -> std::string {
       // Unlike the other switches, this one clears its field, which starts out true.
       o.IntegrityRecord = false;
       return "";
     }},
    {"--mtime", nullptr, VALUE_REQUIRED, "TIME", PACK_CREATE,
     "store no time later than TIME (seconds since 1970, or a UTC date as\n"
     "2023-11-14 or 2023-11-14T22:13:20); SOURCE_DATE_EPOCH does the same.\n"
     "Either makes the output depend on nothing but the files' contents,\n"
     "names and modes (and, when encrypted, the random salts)",
     [](PackOptions& o, const std::string& v) -> std::string {
       o.HasMTime = true;
       return ParsePackTime(v, o.MTime) ? "" : "--mtime needs seconds since 1970 or a date as 2023-11-14T22:13:20";
     }},
    {"--overwrite", nullptr, VALUE_REQUIRED, "all|none", PACK_EXTRACT,
     "replace (all) or keep (none) files that exist already; without it\n"
     "the first existing file ends the run, since nobody can be asked",
     [](PackOptions& o, const std::string& v) -> std::string {
       // OVERWRITE_ASK doubles as the mark of a value that is neither word, so asking can't be
       // chosen explicitly; it is what leaving the option out means.
       o.Overwrite = v == "all" ? OVERWRITE_ALL : v == "none" ? OVERWRITE_NONE : OVERWRITE_ASK;
       return o.Overwrite != OVERWRITE_ASK ? "" : "--overwrite needs all or none";
       }},
    {"--volume-size", nullptr, VALUE_REQUIRED, "N[k|m|g]", PACK_CREATE,
     "split into volumes of at most N archive bytes each (the first also\n"
     "carries the module); the others are named OUT's way: NAME.part2.kiv, ...\n"
     "(OUT gets .part1 when its name has no number), or with --old-numbering\n"
     "NAME.k00, NAME.k01, ...",
     [](PackOptions& o, const std::string& v) -> std::string {
       // ParseSize runs first, so the minimum is compared only with a size that was really read.
       // The number is in bytes without a unit: "64" means 64 bytes, not 64k, and is refused.
       return ParseSize(v, o.VolumeSize) && o.VolumeSize >= MIN_VOLUME_SIZE
                  ? ""
                  : "--volume-size needs a size of at least 4k, such as 64k or 1m";
     }},
    {"--old-numbering", nullptr, VALUE_NONE, nullptr, PACK_CREATE,
     "name the volumes by their extension: .k00, .k01, ... (with --volume-size)",
     [](PackOptions& o, const std::string&) -> std::string {
       o.OldNumbering = true;
       return "";
     }},
    {"--help", "-h", VALUE_NONE, nullptr, ALL_COMMANDS, "print this help",
     [](PackOptions& o, const std::string&) -> std::string {
       // Only sets the flag; parsing goes on, so a wrong option after --help is still reported as
       // an error.
       o.Help = true;
       return "";
     }},
};

// Summary is written without a full stop, because PrintPackCommandHelp adds one and PrintPackUsage
// prints it bare.
struct CommandRow {
  const char* Name;
  PackCommand Command;
  const char* Usage;
  const char* Summary;
};

const CommandRow kCommands[] = {
    {"create", PACK_CREATE, "ostrel-pack create -o OUT [options] PATH...",
     "Writes an archive (or an installer with --sfx)"},
    {"list", PACK_LIST, "ostrel-pack list [--password-file FILE] ARCHIVE", "Prints the entries"},
    {"test", PACK_TEST, "ostrel-pack test [--password-file FILE] ARCHIVE", "Checks every CRC without writing"},
    {"extract", PACK_EXTRACT, "ostrel-pack extract [--password-file FILE] [-C DIR] [--overwrite all|none] ARCHIVE",
     "Extracts the files with the installer's engine, and runs nothing of its script"},
    {"translation-template", PACK_TRANSLATION_TEMPLATE, "ostrel-pack translation-template > ostrel-sfx.pot",
     "Prints the PO template of every text of the modules, for --translation"},
};

// Compares for equality, not by bits, so a mask of several commands such as ARCHIVE_READERS finds
// no row and gives nullptr.
const CommandRow* CommandOf(PackCommand command) {
  for (const CommandRow& row : kCommands)
    if (row.Command == command) return &row;
  return nullptr;
}

// Names must match in full and in case: "--out" is not taken for "--output".
bool IsNamed(const OptionRow& row, const std::string& name) {
  return name == row.Name || (row.Alias != nullptr && name == row.Alias);
}

// The command is part of the search: "-C" finds the folder to pack from for create, the
// destination for extract, and nothing for list, which then reports an unknown option.
const OptionRow* FindOption(PackCommand command, const std::string& name) {
  for (const OptionRow& row : kOptions)
    if ((row.Commands & command) != 0 && IsNamed(row, name)) return &row;
  return nullptr;
}

// Splits "--name=value" and "-xVALUE" into name and value.
void SplitArgument(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
  name = arg;
  value.clear();
  hasValue = false;
  if (arg.compare(0, 2, "--") == 0) {
    // Splits at the first "=", so a value may hold further ones: "--script=a=b" gives "a=b".
    const size_t equals = arg.find('=');
    if (equals == std::string::npos) return;
    name = arg.substr(0, equals);
    value = arg.substr(equals + 1);
    hasValue = true;
  } else if (arg.size() > 2) {
    // A single dash is followed by a one-letter name, and the rest is the value: "-j8" becomes
    // "-j" and "8".
    name = arg.substr(0, 2);
    value = arg.substr(2);
    hasValue = true;
  }
}

// The option at args[i] (and its value at args[i + 1] when it takes one).
std::string ParseOption(PackCommand command, const std::vector<std::string>& args, size_t& i, PackOptions& options) {
  const std::string& arg = args[i];
  std::string name, value;
  bool hasValue = false;
  SplitArgument(arg, name, value, hasValue);
  const OptionRow* row = FindOption(command, name);
  // "-xVALUE" is a short option with its value only where the short one
  // takes a value; "-quiet" is not "-q" with "uiet".
  if (row != nullptr && hasValue && name.size() == 2 && row->Value != VALUE_REQUIRED) row = nullptr;
  // Shows the argument as typed, not the split name, so "-quiet" is reported whole rather than as
  // "-q".
  if (row == nullptr) return "unknown option " + arg;
  switch (row->Value) {
    case VALUE_NONE:
      if (hasValue) return name + " takes no value";
      break;
    case VALUE_REQUIRED:
      if (!hasValue) {
        if (i + 1 >= args.size()) return name + " needs " + row->Argument;
        // Takes the next argument whatever it looks like, even one that starts with "-", and moves
        // the caller's index so that ParsePackOptions does not read it again as a path or an
        // option.
        value = args[++i];
      }
      break;
    case VALUE_OPTIONAL:
      // Never looks at the next argument: in "--sfx win32" the word "win32" becomes a path, and
      // only "--sfx=win32" names the module.
      break;
  }
  return row->Apply(options, value);
}

// "  --method METHOD      how entries ..." with the help's further lines
// under its first.
void PrintOptionRow(const OptionRow& row, std::FILE* to) {
  std::string left = row.Name;
  if (row.Alias != nullptr) left += std::string(", ") + row.Alias;
  if (row.Value == VALUE_REQUIRED) left += std::string(" ") + row.Argument;
  if (row.Value == VALUE_OPTIONAL) left += std::string("[=") + row.Argument + "]";
  // Width of the left part: two blanks and a field of 20 characters.
  const int column = 22;
  std::fprintf(to, "  %-*s", column - 2, left.c_str());
  // A left part of 20 characters or more would run into the help text, so the text moves to the
  // next line behind 22 blanks. "--password-file FILE" has exactly 20 and is moved; "--method
  // METHOD" has 15 and stays.
  if (left.size() >= column - 2) std::fprintf(to, "\n%*s", column, "");
  for (const char* line = row.Help; *line != 0;) {
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    // The precision stops the output at the line's end, since the piece is followed by "\n" and
    // not by a zero byte.
    std::fprintf(to, " %.*s\n", static_cast<int>(length), line);
    if (end == nullptr) break;
    line = end + 1;
    std::fprintf(to, "%*s", column, "");
  }
}

}  // namespace

// Tries a plain number first, then a date. On false, seconds is left as it was.
bool ParsePackTime(const std::string& text, int64_t& seconds) {
  const std::string number = !text.empty() && text[0] == '@' ? text.substr(1) : text;
  // Eight digits without dashes are a number too: "20231114" means that many seconds, not a day.
  // The limit of twelve digits keeps strtoll in range.
  if (!number.empty() && number.size() <= 12 && number.find_first_not_of("0123456789") == std::string::npos) {
    seconds = std::strtoll(number.c_str(), nullptr, 10);
    return true;
  }
  std::tm parts = {};
  int consumed = 0;
  const char* c = text.c_str();
  // %n stores how many characters were read and is not counted in the result, hence 3. Requiring
  // 10 of them enforces the full width, so "2023-1-14" is refused.
  if (std::sscanf(c, "%4d-%2d-%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &consumed) != 3 ||
      consumed != 10)
    return false;
  c += consumed;
  if (*c == 'T' || *c == ' ') {
    // The time must have hours and minutes, five characters together. Seconds may be missing and
    // then stay 0 from the initialised structure.
    int fields = std::sscanf(c + 1, "%2d:%2d%n", &parts.tm_hour, &parts.tm_min, &consumed);
    if (fields != 2 || consumed != 5) return false;
    c += 1 + consumed;
    if (*c == ':') {
      if (std::sscanf(c + 1, "%2d%n", &parts.tm_sec, &consumed) != 1 || consumed != 2) return false;
      c += 1 + consumed;
    }
  }
  if (*c == 'Z') c++;
  // Whatever is left over after the optional "Z", such as an offset "+01:00", makes the whole text
  // invalid. The year is compared here while it is still the calendar year.
  if (*c != 0 || parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
      parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 59 || parts.tm_year < 1970)
    return false;
  // struct tm counts years from 1900 and months from 0: November 2023 becomes 123 and 10.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would apply the local time zone and give
  // different archives on different machines. 2023-11-14T22:13:20 gives 1700000000.
  seconds = static_cast<int64_t>(timegm(&parts));
  return true;
}

// Leaves command untouched when the name is unknown.
bool FindPackCommand(const std::string& name, PackCommand& command) {
  for (const CommandRow& row : kCommands)
    if (name == row.Name) {
      command = row.Command;
      return true;
    }
  return false;
}

std::string ParsePackOptions(PackCommand command, const std::vector<std::string>& args, PackOptions& options) {
  bool onlyPaths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The test for an empty argument must come before arg[0] is looked at. A lone "-" counts as a
    // path, and after "--" everything does, so a file named "-x" can be given as "-- -x". Paths
    // and options may be mixed in any order.
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Paths.push_back(arg);
    } else if (arg == "--") {
      onlyPaths = true;
    } else {
      // i is passed by reference, because an option may use up the argument after it as well.
      const std::string error = ParseOption(command, args, i, options);
      if (!error.empty()) return error;
    }
  }
  return std::string();
}

// Gives "" rather than nullptr for an unknown command, so the result can be printed without a
// check.
const char* PackCommandName(PackCommand command) {
  const CommandRow* row = CommandOf(command);
  return row != nullptr ? row->Name : "";
}

const char* PackCommandUsage(PackCommand command) {
  const CommandRow* row = CommandOf(command);
  return row != nullptr ? row->Usage : "";
}

void PrintPackCommandHelp(PackCommand command, std::FILE* to) {
  const CommandRow* row = CommandOf(command);
  if (row == nullptr) return;
  std::fprintf(to, "Usage: %s\n%s.\n\nOptions:\n", row->Usage, row->Summary);
  // The same mask test as in FindOption, so the help shows exactly the rows that parsing would
  // consider for this command.
  for (const OptionRow& option : kOptions)
    if ((option.Commands & command) != 0) PrintOptionRow(option, to);
}

void PrintPackUsage(std::FILE* to) {
  std::fprintf(to, "Usage:\n");
  for (const CommandRow& row : kCommands) std::fprintf(to, "  %s\n      %s\n", row.Usage, row.Summary);
  // --version is printed by hand because it is not a command and has no row in kCommands.
  std::fprintf(to,
               "  ostrel-pack --version\n"
               "\n"
               "\"ostrel-pack COMMAND --help\" describes the options of a command.\n");
}
