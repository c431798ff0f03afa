// The compact Unicode name encoder; see unicode_name_encoder.h.
//
// The encoder is greedy: at each position it takes the longest run that the
// 8-bit name can supply (a plain copy when the units equal the name bytes, a
// corrected copy when they share the high byte and differ from the name
// bytes by one constant), and otherwise one unit by the cheapest command.
// Whatever it chooses, decoding gives back exactly the units given, because
// every run is checked unit by unit against what the decoder will compute.
#include "pack/unicode_name_encoder.h"

namespace {

// A run command covers 2 to 129 units (its length byte holds count - 2 in
// seven bits).
constexpr size_t RUN_MIN = 2;
constexpr size_t RUN_MAX = 129;
// A corrected run costs one byte more than a plain one; below three units
// single commands are as cheap.
constexpr size_t CORRECTED_RUN_MIN = 3;

enum Command { CMD_LOW = 0, CMD_WITH_HIGH = 1, CMD_FULL = 2, CMD_RUN = 3 };

class CommandWriter {
 public:
  explicit CommandWriter(std::vector<uint8_t>& out) : Out(out) {}

  // Takes the next two bits of the current flag byte, opening a new flag
  // byte in front of this command's operands when the last one is full; the
  // decoder reads a flag byte exactly there.
  void Begin(Command command) {
    if (FlagBits == 0) {
      FlagIndex = Out.size();
      Out.push_back(0);
      FlagBits = 8;
    }
    FlagBits -= 2;
    Out[FlagIndex] = static_cast<uint8_t>(Out[FlagIndex] | (command << FlagBits));
  }
  void Byte(uint8_t value) { Out.push_back(value); }

 private:
  std::vector<uint8_t>& Out;
  size_t FlagIndex = 0;
  int FlagBits = 0;
};

// The high byte most units above 0xFF share, so that command 1 and corrected
// runs serve them; 0 for names without such units.
uint8_t ChooseHighByte(const WideChar* wide, size_t units) {
  size_t count[256] = {};
  for (size_t i = 0; i < units; ++i)
    if (wide[i] > 0xFF) count[wide[i] >> 8]++;
  uint8_t best = 0;
  for (int high = 1; high < 256; ++high)
    if (count[high] > count[best]) best = static_cast<uint8_t>(high);
  return best;
}

}  // namespace

void EncodeUnicodeName(const uint8_t* name, size_t nameSize, const WideChar* wide, size_t units,
                       std::vector<uint8_t>& out) {
  const uint8_t high = ChooseHighByte(wide, units);
  out.push_back(high);
  CommandWriter writer(out);
  size_t pos = 0;
  while (pos < units) {
    // The decoder copies name[out] for output position out, so a run can
    // only use name bytes at the same positions, and only inside the name.
    const size_t limit = nameSize < units ? nameSize : units;
    size_t plain = 0;
    while (pos + plain < limit && plain < RUN_MAX && wide[pos + plain] == name[pos + plain]) plain++;
    if (plain >= RUN_MIN) {
      writer.Begin(CMD_RUN);
      writer.Byte(static_cast<uint8_t>(plain - RUN_MIN));
      pos += plain;
      continue;
    }
    size_t corrected = 0;
    uint8_t correction = 0;
    if (pos < limit && (wide[pos] >> 8) == high) {
      correction = static_cast<uint8_t>((wide[pos] & 0xFF) - name[pos]);
      while (pos + corrected < limit && corrected < RUN_MAX && (wide[pos + corrected] >> 8) == high &&
             static_cast<uint8_t>(name[pos + corrected] + correction) == (wide[pos + corrected] & 0xFF))
        corrected++;
    }
    if (corrected >= CORRECTED_RUN_MIN) {
      writer.Begin(CMD_RUN);
      writer.Byte(static_cast<uint8_t>(0x80 | (corrected - RUN_MIN)));
      writer.Byte(correction);
      pos += corrected;
      continue;
    }
    const WideChar unit = wide[pos++];
    if (unit <= 0xFF) {
      writer.Begin(CMD_LOW);
      writer.Byte(static_cast<uint8_t>(unit));
    } else if ((unit >> 8) == high) {
      writer.Begin(CMD_WITH_HIGH);
      writer.Byte(static_cast<uint8_t>(unit & 0xFF));
    } else {
      writer.Begin(CMD_FULL);
      writer.Byte(static_cast<uint8_t>(unit & 0xFF));
      writer.Byte(static_cast<uint8_t>(unit >> 8));
    }
  }
}
