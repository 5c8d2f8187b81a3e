// SPDX-License-Identifier: BSD-3-Clause
// An ID3v2.3 or ID3v2.4 tag, as a WAV file carries it in an "id3 " chunk: its text
// frames become comments.
//
// Frames and their names (the names the INFO fields of the same meaning get, so that
// a file tagged both ways gives one set): TIT2 title, TPE1 artist, TALB album, TRCK
// TRACKNUMBER, TYER and TDRC date, TCON genre, COMM (one without a description)
// DESCRIPTION, TCOP copyright, TENC encoded_by, TLAN language, TSRC ISRC, TPE2
// ALBUMARTIST, TPOS DISCNUMBER, TCOM COMPOSER, TPE3 CONDUCTOR, TEXT LYRICIST, TPUB
// PUBLISHER, TIT1 GROUPING, TIT3 SUBTITLE, TBPM BPM, and TXXX under its description in
// capitals. Other frames (pictures, TSSE the writing program, ...) are left out.
//
// Read: text encodings 0 (read as Windows-1252, or UTF-8 where it is well-formed),
// 1 (UTF-16 with a byte order mark), 2 (UTF-16BE) and 3 (UTF-8); unsynchronisation of
// the whole tag (2.3, 2.4) or of a frame (2.4); the extended header (skipped);
// syncsafe frame sizes (2.4); several values in one 2.4 frame (one comment each).
// Compressed and encrypted frames are left out.
#pragma once

#include <cstdint>
#include <span>

#include "tags/tag_text.h"

namespace vornek {

/// Reads the tag that begins `bytes` ("ID3", version, flags, size) into `found`. A tag
/// of another version, or one whose frames do not fit in it, is left out whole with a
/// warning; a frame whose value is over kMaxTagFieldBytes is left out with a warning.
void ReadId3v2(std::span<const std::uint8_t> bytes, TTagFindings& found);

}  // namespace vornek
