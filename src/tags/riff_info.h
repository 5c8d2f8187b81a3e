// SPDX-License-Identifier: BSD-3-Clause
// The RIFF "LIST" chunk of type "INFO": four-character fields (INAM, IART ...), each a
// chunk of its own inside the list, holding text.
//
// Field names are those ffmpeg gives the same fields when it writes a FLAC file, in
// the same letter case, so that a file converted either way carries the same comments:
// INAM title, IART artist, IPRD album, ICMT DESCRIPTION, ICRD date, IGNR genre,
// ITRK and IPRT TRACKNUMBER, ICOP copyright, ILNG language, ITCH encoded_by,
// ISMP timecode; ISFT (the writing program) is left out; any other id is kept under
// its own four letters (IENG, ISRC, IKEY ...).
#pragma once

#include <cstdint>
#include <span>

#include "tags/tag_text.h"

namespace vornek {

/// Reads the body of a "LIST" chunk (from its type on) into `found`. A list of another
/// type adds nothing. A field repeated (or two ids of one name) keeps its last value.
/// Text is cut at its first NUL and its trailing spaces removed, read as UTF-8 where it
/// is well-formed and as Windows-1252 where not; an empty field adds nothing. A field
/// over kMaxTagFieldBytes, or whose id cannot name a comment, is left out with a
/// warning; a list whose fields do not fit in it is left out whole, with a warning.
void ReadInfoList(std::span<const std::uint8_t> body, TTagFindings& found);

}  // namespace vornek
