// Length-limited Huffman code lengths and canonical codes.
#include "pack/huffman_encoder.h"

#include <algorithm>
#include <numeric>

namespace {

// Plain Huffman lengths of the used symbols (two-queue merge over symbols
// sorted by frequency), possibly longer than any limit.
void HuffmanLengths(const std::vector<uint32_t>& used, const uint32_t* frequencies,
                    std::vector<uint32_t>& depth) {
  const size_t n = used.size();
  // Nodes 0..n-1 are leaves in ascending frequency, n.. are merged nodes.
  std::vector<uint64_t> weight(2 * n);
  std::vector<size_t> parent(2 * n, 0);
  for (size_t i = 0; i < n; i++) weight[i] = frequencies[used[i]];
  size_t leaf = 0, merged = n, next = n;
  auto take = [&]() {
    if (leaf < n && (merged >= next || weight[leaf] <= weight[merged])) return leaf++;
    return merged++;
  };
  for (size_t k = 0; k + 1 < n; k++) {
    const size_t a = take();
    const size_t b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = next;
    parent[b] = next;
    next++;
  }
  // Depths top-down: the root is the last node made.
  std::vector<uint32_t> nodeDepth(2 * n, 0);
  for (size_t i = next - 1; i-- > 0;) nodeDepth[i] = nodeDepth[parent[i]] + 1;
  depth.assign(n, 0);
  for (size_t i = 0; i < n; i++) depth[i] = nodeDepth[i];
}

}  // namespace

void BuildLimitedCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t maxBits,
                             uint8_t* lengths) {
  std::fill(lengths, lengths + count, uint8_t(0));
  std::vector<uint32_t> used;
  for (uint32_t i = 0; i < count; i++)
    if (frequencies[i] != 0) used.push_back(i);
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::stable_sort(used.begin(), used.end(),
                   [&](uint32_t a, uint32_t b) { return frequencies[a] < frequencies[b]; });
  std::vector<uint32_t> depth;
  HuffmanLengths(used, frequencies, depth);

  // Over-long codes: clamp them, then lengthen the deepest codes still
  // short of the limit (the rarest first, since `used` is sorted by
  // frequency) until the Kraft sum fits, then shorten the most frequent
  // codes again while it still fits.
  const uint64_t full = uint64_t(1) << maxBits;
  uint64_t kraft = 0;
  for (auto& d : depth) {
    if (d > maxBits) d = maxBits;
    kraft += uint64_t(1) << (maxBits - d);
  }
  while (kraft > full) {
    size_t pick = depth.size();
    for (size_t i = 0; i < depth.size(); i++)
      if (depth[i] < maxBits && (pick == depth.size() || depth[i] > depth[pick])) pick = i;
    kraft -= uint64_t(1) << (maxBits - depth[pick] - 1);
    depth[pick]++;
  }
  for (size_t i = depth.size(); i-- > 0;) {
    while (depth[i] > 1 && kraft + (uint64_t(1) << (maxBits - depth[i])) <= full) {
      kraft += uint64_t(1) << (maxBits - depth[i]);
      depth[i]--;
    }
  }
  for (size_t i = 0; i < used.size(); i++) lengths[used[i]] = uint8_t(depth[i]);
}

void BuildCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes) {
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (uint32_t length = 1; length < 16; length++) {
    code = (code + lengthCount[length - 1]) << 1;
    next[length] = code;
  }
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t length = lengths[i] & 15;
    codes[i] = length != 0 ? next[length]++ : 0;
  }
}
