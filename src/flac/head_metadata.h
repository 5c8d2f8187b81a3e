// SPDX-License-Identifier: BSD-3-Clause
// THeadMetadata: what a FLAC stream's head holds besides the stream information,
// chosen by the FLAC writer and written by its run's head (stream_head.h). Apart from
// the head so that the writer's header needs none of libFLAC's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flac/vorbis_comment.h"

namespace vornek {

/// The metadata the head writes in place of libFLAC's comment block: Vornek's comment
/// block, and the blocks the command's options ask for (none by default, so the stream
/// is the library's).
struct THeadMetadata {
  TVComments Comments;
  /// A SEEKTABLE of a point for each of these target samples (ascending, each once),
  /// before the comment block, where flac puts it; none when empty.
  std::vector<std::uint64_t> SeekTargets;
  /// APPLICATION blocks (each a 4-byte id and its data), after the comment block.
  std::vector<std::vector<std::uint8_t>> Applications;
  /// A PADDING block of that many bytes, the last block.
  std::optional<std::uint32_t> Padding;
};

}  // namespace vornek
