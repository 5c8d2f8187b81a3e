// SPDX-License-Identifier: BSD-3-Clause
// The broadcast WAV "bext" chunk: fixed-width text fields and a 64-bit time reference.
//
// Its fields become comments of names of their own, in capitals with a BWF_ prefix, so
// that they never take the place of the INFO or ID3 fields of similar meaning (a
// description of the recording is not the listener's comment):
//   Description          BWF_DESCRIPTION
//   Originator           BWF_ORIGINATOR
//   OriginatorReference  BWF_ORIGINATOR_REFERENCE
//   OriginationDate      BWF_ORIGINATION_DATE   (yyyy-mm-dd as stored)
//   OriginationTime      BWF_ORIGINATION_TIME   (hh:mm:ss as stored)
//   TimeReference        BWF_TIME_REFERENCE     (sample frames since midnight, decimal)
//   CodingHistory        BWF_CODING_HISTORY     (the text after the 602 fixed bytes)
// The text fields are trimmed as INFO text is (first NUL, trailing spaces), read as
// UTF-8 where well-formed and as Windows-1252 where not, and left out when empty; the
// time reference is always given.
#pragma once

#include <cstdint>
#include <span>

#include "tags/tag_text.h"

namespace vornek {

/// The bytes of a "bext" body up to and including the time reference.
inline constexpr std::size_t kBextFieldsBytes = 256 + 32 + 32 + 10 + 8 + 8;

/// The fixed part of a "bext" body; the coding history follows it.
inline constexpr std::size_t kBextFixedBytes = 602;

/// Reads a "bext" body into `found`; one shorter than kBextFieldsBytes is left out with
/// a warning, and a coding history over kMaxTagFieldBytes too.
void ReadBext(std::span<const std::uint8_t> body, TTagFindings& found);

}  // namespace vornek
