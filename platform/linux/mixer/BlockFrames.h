// The mixer's block: the output frames it mixes at a time. The outputs render in periods of one
// block (linux/audio/RenderSource.h), and our DirectSound's cursors count in them.
#pragma once

#include <cstdint>

namespace mixer {

// Small enough that a block's sums stay in the first-level cache. A render of a block is one mix,
// with no block split.
inline constexpr std::uint32_t kBlockFrames = 256;

}  // namespace mixer
