// Guards what the whole module makes of hostile filter programs and
// records in an archive: entries whose packed streams carry an endless
// program that damages its block, a program that writes all over the VM
// memory and leaves an output window past its end, byte code announced at
// 0xFFFF bytes, a record body shorter than its fields, and random byte
// code. The module's test command must report each entry's CRC failure
// (exit code 3), go on with the next entry, and never fault (the sanitizer
// build shows any stray access); a sound entry behind them tests clean.
#include <gtest/gtest.h>

#include <random>

#include "extract/extraction_run.h"
#include "pack/archive_writer.h"
#include "platform/charset.h"
#include "tests/unit/pack/pack_test_util.h"
#include "tests/unit/unpack/lz_test_support.h"
#include "tests/unit/unpack/test_filter_support.h"

using namespace filter_test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t ENTRY_SIZE = 3000;

// Hands the writer a packed stream made beforehand, whatever the data: the
// entry's CRC is that of the data, so a stream that decodes to anything
// else fails it.
class CraftedEncoder : public EntryEncoder {
 public:
  std::vector<Bytes> Streams;
  size_t Next = 0;
  uint8_t MethodCode() const override { return 0x33; }
  uint8_t UnpackVersion() const override { return 29; }
  void StartEntry(uint64_t, bool) override {}
  void Encode(const uint8_t*, size_t, std::vector<uint8_t>&) override {}
  void FinishEntry(std::vector<uint8_t>& out) override {
    const Bytes& s = Streams[Next++ % Streams.size()];
    out.insert(out.end(), s.begin(), s.end());
  }
};

// ENTRY_SIZE bytes of 'a', with records after the first byte (blocks
// from byte 1 on).
Bytes StreamWith(const std::vector<RecordBody>& records) {
  UniformStream s;
  s.Header();
  s.Literal('a');
  for (const RecordBody& record : records) {
    s.Symbol(257);
    for (uint8_t b : record.Framed()) s.W.Put(b, 8);
  }
  size_t left = ENTRY_SIZE - 1;
  while (left > 0) {
    const uint32_t n = uint32_t(std::min<size_t>(left, 258));
    if (n < 3) {
      for (uint32_t i = 0; i < n; i++) s.Literal('a');
      break;
    }
    s.Match(n, 1);
    left -= n;
  }
  s.EndEntry(false);
  return s.W.Bytes;
}

Bytes DamageThenLoop() {
  // mov.b [0], 'X'; jmp itself
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(1, 1), w.AbsOperand(0), w.ImmOperand('X', true);
  w.Opcode(VM_JMP), w.ImmOperand(0, false);
  w.Opcode(VM_RET);
  return w.Code();
}

Bytes Scribble() {
  // [r0] = r0 for r0 = 0 to 0x50000 in steps of 4, then an output window
  // from 0x3FF00 of 0x200 bytes.
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.MemOperand(0), w.RegOperand(0);
  w.Opcode(VM_ADD), w.Put(0, 1), w.RegOperand(0), w.ImmOperand(4, false);
  w.Opcode(VM_CMP), w.Put(0, 1), w.RegOperand(0), w.ImmOperand(0x50000, false);
  w.Opcode(VM_JB), w.ImmOperand(13, false);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_POS), w.ImmOperand(0x3FF00, false);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_SIZE), w.ImmOperand(0x200, false);
  w.Opcode(VM_RET);
  return w.Code();
}

PackEntry FileEntry(const std::string& name) {
  PackEntry entry;
  entry.Name = name;
  entry.Size = ENTRY_SIZE;
  entry.ModifiedTime = 132592500000000000ull;
  entry.HostSystem = HOST_UNIX;
  entry.Attributes = 0100644;
  return entry;
}

}  // namespace

TEST(VmHostileArchive, EveryHostileEntryFailsItsCrcAndTheRunGoesOn) {
  InitCodePageInfo();
  ResetTestReporter();
  std::vector<std::pair<std::string, Bytes>> entries;
  {
    RecordBody r;
    r.Number(1).Offset(0).Size(100).Code(DamageThenLoop());
    entries.push_back({"endless.bin", StreamWith({r})});
  }
  {
    RecordBody r;
    r.Number(1).Offset(0).Size(100).Code(Scribble());
    entries.push_back({"scribble.bin", StreamWith({r})});
  }
  {
    RecordBody r;
    r.Number(1).Offset(0).Size(100);
    r.W.Number(0xFFFF);
    for (int i = 0; i < 50; i++) r.W.Put(0x90, 8);
    entries.push_back({"longcode.bin", StreamWith({r})});
  }
  {
    RecordBody r;
    r.Flags = 0x80 | 0x20 | 0x10;
    r.W.Put(0xC0, 8);  // a number field announcing 32 bits, and nothing more
    entries.push_back({"short.bin", StreamWith({r})});
  }
  std::mt19937 random(99);
  for (int k = 0; k < 8; k++) {
    Bytes code(20 + random() % 200);
    for (auto& b : code) b = uint8_t(random());
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
    // The block is damaged first and the random program chained on the
    // result, so that whatever it does (a pass-through included) the
    // entry cannot come out right.
    RecordBody damage, randomRun;
    damage.Number(1).Offset(0).Size(100).Code(DamageThenLoop());
    randomRun.Number(2).Offset(0).Size(100).Code(code);
    entries.push_back({"random" + std::to_string(k) + ".bin", StreamWith({damage, randomRun})});
  }
  entries.push_back({"plain.bin", StreamWith({})});

  CraftedEncoder encoder;
  for (const auto& e : entries) encoder.Streams.push_back(e.second);
  ScratchFolder scratch;
  const std::string path = scratch.File("hostile.kiv");
  {
    ArchiveOptions options;
    options.Encoder = &encoder;
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(options)) << writer.Error();
    const std::string data(ENTRY_SIZE, 'a');
    for (const auto& e : entries) {
      MemorySource source(data.data(), data.size());
      ASSERT_TRUE(writer.AddFile(FileEntry(e.first), source)) << writer.Error();
    }
    ASSERT_TRUE(writer.Finish()) << writer.Error();
  }

  ResetTestReporter();
  ExtractionSettings settings;
  settings.Command = COMMAND_TEST;
  settings.FileMasks.Add("*", nullptr);
  settings.ArchiveNames.Add(path.c_str(), nullptr);
  ExtractionRun run;
  run.ExtractArchives(settings);
  EXPECT_EQ(g_ErrorReporter.ExitCode, EXITCODE_CRC);
  EXPECT_EQ(run.FileCount, entries.size());

  // A highlighted CRC line for every hostile entry, none for the plain one.
  std::vector<std::string> failed;
  for (const PaneLine& line : g_TestFrontEnd.Lines)
    if (line.Highlight && line.Text.find("CRC failed") != std::string::npos) failed.push_back(line.Text);
  for (const auto& e : entries) {
    bool found = false;
    for (const std::string& f : failed) found = found || f.find(e.first) != std::string::npos;
    EXPECT_EQ(found, e.first != "plain.bin") << e.first;
  }
  EXPECT_EQ(failed.size(), entries.size() - 1);
}
