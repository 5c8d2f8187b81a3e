// SPDX-License-Identifier: BSD-3-Clause
// The chunks of a WAV around its samples, kept in a FLAC as flac 1.4's
// --keep-foreign-metadata keeps them: one APPLICATION block for each piece, with the id
// "riff" (RIFF, RF64) or "w64 " (Wave64), after the comment block. flac's decoder then
// writes the pieces back around the samples it decodes.
//
// That decoder does not write every piece as it was: it writes the container's size and
// the "fmt " chunk again from the stream (its channels, rate, width and channel mask). A
// file whose header says otherwise would come back different, so it is refused here,
// before anything is written.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "flac/encoder_settings.h"
#include "pipeline/input.h"

namespace vornek {

/// The APPLICATION block bodies (id, then the piece) that keep `foreign`, the pieces
/// around `data_bytes` bytes of samples of `format`, whose speakers are `mask`.
/// Raises EAuException (faForeignLayout) when flac's decoder would not give the file
/// back byte for byte: a container size or a "fmt " chunk other than the one it writes
/// for the stream (a 18-byte "fmt ", valid bits below the container, mask 0 in an
/// extensible one, an extensible header where it writes a plain one or the reverse),
/// and faForeignChunkTooLarge for a piece larger than a block holds.
std::vector<std::vector<std::uint8_t>> ForeignApplications(const TForeignMetadata& foreign, const TRunFormat& format,
                                                           std::uint32_t mask, std::uint64_t data_bytes);

/// The "fmt " body flac's decoder writes for a stream of `format` whose speakers are
/// `mask` (0: the decoder's own default for the channel count).
std::vector<std::uint8_t> FlacDecoderFormat(const TRunFormat& format, std::uint32_t mask);

}  // namespace vornek
