// SPDX-License-Identifier: BSD-3-Clause
// The tags a WAV file carries, as Vorbis comments: the fields of every "LIST"/"INFO"
// chunk (riff_info.h), of an "id3 " chunk (id3v2.h) and of a "bext" chunk (bext.h),
// wherever they stand in the file, before the audio or after it.
//
// Where two of them give one name, INFO wins (it is what other converters read), then
// the first ID3 tag; a name repeated within INFO keeps its last value, in the place of
// its first. Comments come in the order of the chunks that gave them. "iXML" is not
// read: no convention puts it into a Vorbis comment.
//
// The file is walked with the WAV reader's own chunk walk (RIFF, RF64/BW64, Wave64).
// Nothing here fails a conversion: what cannot be read is left out, with a warning for
// a damaged or oversized tag; a file the walk cannot follow gives what was found
// before the place it stopped, and its damage is the WAV reader's to report.
//
// Threads: any; the stream is used by this call alone while it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/stream.h"
#include "tags/tag_text.h"

namespace vornek {

/// A tag chunk larger than this is not read (it is left out with a warning).
inline constexpr std::uint64_t kMaxTagChunkBytes = 16 * 1024 * 1024;
/// The most warnings told of one file's tags (besides one for tags past kMaxTagBytes).
inline constexpr std::size_t kMaxTagWarnings = 10;

/// Reads the tags of the WAV file in `stream`. Raises nothing of its own: a failure of
/// the stream ends the walk as damage does (the WAV reader meets it again, and says so).
TTagFindings ReadWaveTags(TStream& stream);

}  // namespace vornek
