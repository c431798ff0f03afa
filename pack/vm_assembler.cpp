// The filter program assembler: two passes over the source, the first to
// number the commands and collect labels and constants, the second to
// write the bits. See vm_assembler.h for the source language.
#include "pack/vm_assembler.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "pack/huffman_encoder.h"

namespace {

// The instruction set as the machine's parser reads it.
struct Mnemonic {
  const char* Name;
  // Values below 8 are written in a 4-bit form and the rest in a 6-bit form, so the number also
  // decides the length of the command.
  uint32_t Opcode;
  uint32_t Operands;
  bool ByteMode;  // has a byte-mode bit
  bool Target;    // jump or call: an immediate operand is a command number
  bool Stores;    // writes its first operand (never an immediate)
};
// Lookup goes by name, so the order of the rows is free. The byte-mode flag must match the
// machine's parser, because it decides whether a mode bit is written; one bit too many or too few
// shifts everything behind it.
const Mnemonic MNEMONICS[] = {
    {"mov", 0, 2, true, false, true},     {"cmp", 1, 2, true, false, false},
    {"add", 2, 2, true, false, true},     {"sub", 3, 2, true, false, true},
    {"jz", 4, 1, false, true, false},     {"jnz", 5, 1, false, true, false},
    {"inc", 6, 1, true, false, true},     {"dec", 7, 1, true, false, true},
    {"jmp", 8, 1, false, true, false},    {"xor", 9, 2, true, false, true},
    {"and", 10, 2, true, false, true},    {"or", 11, 2, true, false, true},
    {"test", 12, 2, true, false, false},  {"js", 13, 1, false, true, false},
    {"jns", 14, 1, false, true, false},   {"jb", 15, 1, false, true, false},
    {"jbe", 16, 1, false, true, false},   {"ja", 17, 1, false, true, false},
    {"jae", 18, 1, false, true, false},   {"push", 19, 1, false, false, false},
    {"pop", 20, 1, false, false, true},   {"call", 21, 1, false, true, false},
    {"ret", 22, 0, false, false, false},  {"not", 23, 1, true, false, true},
    {"shl", 24, 2, true, false, true},    {"shr", 25, 2, true, false, true},
    {"sar", 26, 2, true, false, true},    {"neg", 27, 1, true, false, true},
    {"pusha", 28, 0, false, false, false}, {"popa", 29, 0, false, false, false},
    {"pushf", 30, 0, false, false, false}, {"popf", 31, 0, false, false, false},
    {"movzx", 32, 2, false, false, true}, {"movsx", 33, 2, false, false, true},
    {"xchg", 34, 2, true, false, true},   {"mul", 35, 2, true, false, true},
    {"div", 36, 2, true, false, true},    {"adc", 37, 2, true, false, true},
    {"sbb", 38, 2, true, false, true},    {"nop", 39, 0, false, false, false},
};

// PutOperand gives each form its own bit prefix. FORM_MEM is a register plus displacement,
// FORM_ABS a bare address.
enum OperandForm { FORM_REG, FORM_IMM, FORM_MEM, FORM_ABS };

struct Operand {
  OperandForm Form = FORM_IMM;
  uint32_t Register = 0;
  uint32_t Value = 0;  // immediate, displacement or address
};

// One command from pass one. Its operands stay text because a jump may name a label that is
// defined further down, and the line number is kept for errors found in pass two.
struct Statement {
  int Line = 0;
  const Mnemonic* Op = nullptr;
  bool Bytes = false;
  std::vector<std::string> Texts;  // operand texts, resolved in pass two
};

// Blank text ends with a equal to b and gives an empty string. The casts matter because isspace is
// undefined for negative char values; a carriage return before the newline is dropped here too.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name cannot start with a digit, which is how Term tells names from numbers.
bool IsName(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Commas inside brackets do not split. Blank input gives no parts, so "ret" has zero operands, but
// a trailing comma leaves an empty last part: "r0," gives "r0" and "", which then fails the
// operand count or the number parse.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  for (char c : s) {
    if (c == '[') depth++;
    if (c == ']') depth--;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!Trim(current).empty() || !parts.empty()) parts.push_back(Trim(current));
  return parts;
}

// Writes numbers the way ReadVmNumber reads them, in their shortest form.
void PutNumber(BitWriter& out, uint32_t v) {
  // The forms cost 6, 10, 14, 18 and 34 bits, tried from the shortest up. For example, 5 becomes
  // 00 0101, and 0x20 becomes 01 followed by eight bits.
  if (v < 16) {
    out.Put(0, 2);
    out.Put(v, 4);
  } else if (v < 256) {
    out.Put(1, 2);  // 8 bits whose top four are not all zero
    out.Put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    // Small negative numbers: four zero bits mark this form, which cannot clash with the one
    // above, since values there are at least 16. -1 is written as 01, 0000, 0xFF.
    out.Put(1, 2);
    out.Put(0, 4);
    out.Put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    out.Put(2, 2);
    out.Put(v, 16);
  } else {
    out.Put(3, 2);
    out.Put(v >> 16, 16);
    out.Put(v & 0xFFFF, 16);
  }
}

// The symbol tables and the first error, shared by both passes. Pass one fills the maps; pass two
// reads them while it parses operands.
class Assembly {
 public:
  std::map<std::string, uint32_t> Constants;
  std::map<std::string, uint32_t> Labels;
  std::string Error;

  // Keeps only the first message, so an outer failure cannot hide the cause. It returns false so
  // that callers can fail and return in one expression.
  bool Fail(int line, const std::string& what) {
    if (Error.empty()) Error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // A number, an .equ name, or (when labels are allowed) a label; or a sum
  // and difference of them ("AREA+0x20").
  bool Number(int line, const std::string& text, bool labels, uint32_t& value) {
    const std::string t = Trim(text);
    // Splitting at the last sign makes the sum left-associative: "10-3+2" becomes (10-3) and 2,
    // which is 9. The scan stops before index 0, so a leading minus is left to Term. Results wrap
    // modulo 2^32.
    for (size_t i = t.size(); i-- > 1;) {
      if (t[i] != '+' && t[i] != '-') continue;
      uint32_t left = 0, right = 0;
      if (!Number(line, t.substr(0, i), labels, left) || !Term(line, t.substr(i + 1), labels, right)) return false;
      value = t[i] == '+' ? left + right : left - right;
      return true;
    }
    return Term(line, t, labels, value);
  }

  bool Term(int line, const std::string& text, bool labels, uint32_t& value) {
    const std::string t = Trim(text);
    if (t.empty()) return Fail(line, "missing number");
    if (IsName(t)) {
      auto c = Constants.find(t);
      if (c != Constants.end()) {
        value = c->second;
        return true;
      }
      if (labels) {
        auto l = Labels.find(t);
        if (l != Labels.end()) {
          value = l->second;
          return true;
        }
      }
      // A label used where labels are not allowed, such as in a mov operand, also ends here.
      return Fail(line, "unknown name '" + t + "'");
    }
    const bool negative = t[0] == '-';
    const std::string digits = negative ? Trim(t.substr(1)) : t;
    char* end = nullptr;
    // The base is chosen by hand so that a leading zero does not mean octal: "010" is ten. A lone
    // "0x" is read as decimal and fails at the x.
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // The digit test is needed because strtoull itself accepts spaces and signs, which would let
    // "--5" through. Values too large for 64 bits come back as the maximum and fail the range
    // test.
    if (digits.empty() || *end != '\0' || v > 0xFFFFFFFFull || !std::isdigit(static_cast<unsigned char>(digits[0])))
      return Fail(line, "bad number '" + t + "'");
    value = negative ? uint32_t(0) - uint32_t(v) : uint32_t(v);
    return true;
  }

  static bool Register(const std::string& text, uint32_t& r) {
    const std::string t = Lower(Trim(text));
    if (t == "sp") {
      r = 7;
      return true;
    }
    if (t.size() == 2 && t[0] == 'r' && t[1] >= '0' && t[1] <= '7') {
      r = uint32_t(t[1] - '0');
      return true;
    }
    return false;
  }

  // Tries a register first, then brackets, then an immediate. Labels are passed on only for the
  // immediate form; inside brackets they are refused.
  bool ParseOperand(int line, const std::string& text, bool labels, Operand& op) {
    const std::string t = Trim(text);
    if (Register(t, op.Register)) {
      op.Form = FORM_REG;
      return true;
    }
    if (!t.empty() && t.front() == '[') {
      if (t.back() != ']') return Fail(line, "unclosed '['");
      const std::string inner = Trim(t.substr(1, t.size() - 2));
      // The search starts at index 1, so a sign in front belongs to the number. For "r0-1" the
      // head is "r0" and the displacement becomes 0xFFFFFFFF.
      size_t split = inner.find_first_of("+-", 1);
      const std::string head = Trim(inner.substr(0, split));
      if (Register(head, op.Register)) {
        op.Form = FORM_MEM;
        op.Value = 0;
        if (split == std::string::npos) return true;
        uint32_t d = 0;
        if (!Number(line, inner.substr(split + 1), false, d)) return false;
        op.Value = inner[split] == '-' ? uint32_t(0) - d : d;
        return true;
      }
      op.Form = FORM_ABS;
      return Number(line, inner, false, op.Value);
    }
    op.Form = FORM_IMM;
    return Number(line, t, labels, op.Value);
  }

  // The prefixes 1, 00, 010, 0110 and 0111 are distinct from the first bits on, so the parser can
  // tell the form before it reads the operand.
  void PutOperand(BitWriter& out, const Operand& op, bool byteMode) {
    switch (op.Form) {
      case FORM_REG:
        out.Put(8 | op.Register, 4);  // 1rrr
        break;
      case FORM_IMM:
        out.Put(0, 2);  // 00
        if (byteMode)
          out.Put(op.Value & 0xFF, 8);
        else
          PutNumber(out, op.Value);
        break;
      case FORM_MEM:
        // A zero displacement takes the shorter form, so [r0+0] and [r0] give the same bits.
        if (op.Value == 0) {
          out.Put(2, 3);  // 010rrr
          out.Put(op.Register, 3);
        } else {
          out.Put(6, 4);  // 0110rrr, displacement
          out.Put(op.Register, 3);
          PutNumber(out, op.Value);
        }
        break;
      case FORM_ABS:
        out.Put(7, 4);  // 0111, address
        PutNumber(out, op.Value);
        break;
    }
  }

  // A jump target as the parser re-encodes it: relative from -128 to 127,
  // absolute (number + 256) otherwise.
  static uint32_t TargetCode(uint32_t target, uint32_t here) {
    // The four relative ranges fill the codes 0 to 255 without overlap: 0..7 stay, -8..-1 become
    // 8..15, 8..127 become 16..135, and -128..-9 become 136..255. A jump 10 commands ahead is
    // coded 18, one to the previous command 15. Codes from 256 up are absolute.
    const int64_t d = int64_t(target) - int64_t(here);
    if (d >= 0 && d <= 7) return uint32_t(d);
    if (d >= -8 && d <= -1) return uint32_t(d + 16);
    if (d >= 8 && d <= 127) return uint32_t(d + 8);
    if (d >= -128 && d <= -9) return uint32_t(d + 264);
    return target + 256;
  }
};

}  // namespace

bool VmAssembler::Assemble(const std::string& source, std::vector<uint8_t>& code) {
  Assembly a;
  // The unused bool lets a call to Fail sit in the argument list. The message is read in the body,
  // after all arguments are evaluated, so it is already set.
  auto Failed = [this](const Assembly& assembly, bool) {
    Error = assembly.Error;
    return false;
  };
  std::vector<Statement> statements;
  std::vector<uint8_t> data;
  Error.clear();
  CommandCount = 0;

  // Pass one: labels, constants, data, statements.
  size_t start = 0;
  // The <= also takes a last line without a newline; after a final newline it just visits one
  // empty line.
  for (int line = 1; start <= source.size(); line++) {
    size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string text = source.substr(start, end - start);
    start = end + 1;
    const size_t comment = text.find(';');
    if (comment != std::string::npos) text.resize(comment);
    text = Trim(text);
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      const std::string label = Trim(text.substr(0, colon));
      if (!IsName(label)) return Failed(a, a.Fail(line, "bad label '" + label + "'"));
      if (a.Labels.count(label) || a.Constants.count(label))
        return Failed(a, a.Fail(line, "'" + label + "' defined twice"));
      // The count so far is the index of the next command, so several labels may share one number.
      // Labels count commands, not bytes.
      a.Labels[label] = uint32_t(statements.size());
      text = Trim(text.substr(colon + 1));
    }
    if (text.empty()) continue;
    const size_t space = text.find_first_of(" \t");
    const std::string word = Lower(text.substr(0, space));
    const std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
    if (word == ".equ") {
      const std::vector<std::string> parts = SplitCommas(rest);
      uint32_t value = 0;
      if (parts.size() != 2 || !IsName(parts[0])) return Failed(a, a.Fail(line, ".equ wants a name and a value"));
      if (a.Labels.count(parts[0]) || a.Constants.count(parts[0]))
        return Failed(a, a.Fail(line, "'" + parts[0] + "' defined twice"));
      // Resolved at once, so a value can only use constants defined above it. Instruction operands
      // wait for pass two and may use constants from anywhere in the source.
      if (!a.Number(line, parts[1], false, value)) return Failed(a, false);
      a.Constants[parts[0]] = value;
      continue;
    }
    if (word == ".data") {
      for (const std::string& part : SplitCommas(rest)) {
        uint32_t value = 0;
        if (!a.Number(line, part, false, value)) return Failed(a, false);
        // Accepts -128 to 255, with negatives in two's complement: -1 is stored as 0xFF.
        if (value > 0xFF && value < 0xFFFFFF80u) return Failed(a, a.Fail(line, "data byte out of range"));
        data.push_back(uint8_t(value));
      }
      continue;
    }
    Statement s;
    s.Line = line;
    std::string name = word;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".b") == 0) {
      s.Bytes = true;
      name.resize(name.size() - 2);
    }
    for (const Mnemonic& m : MNEMONICS)
      if (name == m.Name) s.Op = &m;
    if (s.Op == nullptr) return Failed(a, a.Fail(line, "unknown instruction '" + word + "'"));
    if (s.Bytes && !s.Op->ByteMode) return Failed(a, a.Fail(line, "'" + name + "' has no byte mode"));
    s.Texts = SplitCommas(rest);
    if (s.Texts.size() != s.Op->Operands)
      return Failed(a, a.Fail(line, "'" + name + "' takes " + std::to_string(s.Op->Operands) + " operands"));
    statements.push_back(s);
  }

  // A label behind the last statement would name the command the padding
  // bits make, not the end of the program.
  for (const auto& label : a.Labels) {
    if (label.second >= statements.size()) {
      a.Error = "label '" + label.first + "' is behind the last statement";
      return Failed(a, false);
    }
  }

  // Pass two: the bits.
  BitWriter out;
  out.Put(data.empty() ? 0 : 1, 1);
  if (!data.empty()) {
    // The count is stored less one, so a single data byte is coded as 0; the flag bit above covers
    // the case of no data.
    PutNumber(out, uint32_t(data.size() - 1));
    for (uint8_t b : data) out.Put(b, 8);
  }
  for (uint32_t index = 0; index < statements.size(); index++) {
    const Statement& s = statements[index];
    if (s.Op->Opcode < 8) {
      out.Put(s.Op->Opcode, 4);  // 0ooo
    } else {
      // Opcodes 8 to 39 become 32 to 63, so the first bit is always 1 and separates them from the
      // 4-bit form.
      out.Put(s.Op->Opcode + 24, 6);  // 1ooooo, less 24
    }
    if (s.Op->ByteMode) out.Put(s.Bytes ? 1 : 0, 1);
    Operand ops[2];
    for (uint32_t i = 0; i < s.Op->Operands; i++) {
      if (!a.ParseOperand(s.Line, s.Texts[i], s.Op->Target, ops[i])) return Failed(a, false);
      // Opcode 34 is xchg, the one command that writes both operands.
      const bool stored = (i == 0 && s.Op->Stores) || (i == 1 && s.Op->Opcode == 34);
      if (stored && ops[i].Form == FORM_IMM) return Failed(a, a.Fail(s.Line, "cannot store into a number"));
      // PutOperand keeps only the low eight bits in byte mode, so a larger number must be refused
      // here or it would be cut silently.
      if (s.Bytes && ops[i].Form == FORM_IMM && ops[i].Value > 0xFF && ops[i].Value < 0xFFFFFF80u)
        return Failed(a, a.Fail(s.Line, "byte operand out of range"));
    }
    // Only immediates are recoded. A target held in a register or memory is written as it stands.
    if (s.Op->Target && ops[0].Form == FORM_IMM) ops[0].Value = Assembly::TargetCode(ops[0].Value, index);
    for (uint32_t i = 0; i < s.Op->Operands; i++) a.PutOperand(out, ops[i], s.Bytes);
  }
  out.AlignToByte();

  // The caller's buffer is first touched here, so a failed call leaves it as it was. The zero
  // holds the place of the check byte, which the XOR loop skips by starting at 1.
  code.assign(1, 0);
  code.insert(code.end(), out.Bytes.begin(), out.Bytes.end());
  uint8_t check = 0;
  for (size_t i = 1; i < code.size(); i++) check ^= code[i];
  code[0] = check;
  CommandCount = uint32_t(statements.size());
  return true;
}
