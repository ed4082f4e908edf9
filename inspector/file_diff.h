// quessa --diff A B: how two GIFs differ, block by block (the two block sequences lined up) and
// frame by frame as the browser profile shows them (both files composited in lockstep).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "gifstream/streams.h"
#include "inspector/block_records.h"
#include "inspector/driver.h"
#include "inspector/options.h"

namespace inspector {

// Exit statuses of --diff: what differs, or that a file could not be compared.
inline constexpr int kDiffSame = 0;        // the same bytes
inline constexpr int kDiffNotPixels = 1;   // every frame as shown is the same; some byte is not
inline constexpr int kDiffFrames = 2;      // frames differ, every field outside them is the same
inline constexpr int kDiffBoth = 3;        // frames differ, and a field outside them too
inline constexpr int kDiffUnreadable = 4;  // a file cannot be opened or read, or is no GIF

// How the blocks of A line up with those of B: pairs (i, j) of equal blocks, in order.
// Past the common beginning and end, the longest common subsequence of the blocks between, when
// the two stretches hold at most kMaxAlignedCells pairs; otherwise none of them is paired.
inline constexpr std::uint64_t kMaxAlignedCells = std::uint64_t{1} << 22;
std::vector<std::pair<std::size_t, std::size_t>> align_blocks(std::span<const BlockRecord> a,
                                                              std::span<const BlockRecord> b);
// Equal but for where they lie.
bool same_block(const BlockRecord& a, const BlockRecord& b);

int run_diff(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals = {});

}  // namespace inspector
