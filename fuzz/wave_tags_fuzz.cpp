// SPDX-License-Identifier: BSD-3-Clause
// Fuzz target: an arbitrary file through the tag readers (the walk over its chunks,
// LIST/INFO, ID3v2, bext), from memory. Nothing may escape but the stream's own
// failures (a memory stream has none); every comment found must be one the FLAC
// writer can put in a comment block: a usable name, a value within the field limit,
// and all of them within the file's limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/stream.h"
#include "tags/wave_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vornek::TMemoryStream source(std::vector<std::uint8_t>(data, data + size));
  const vornek::TTagFindings found = vornek::ReadWaveTags(source);
  std::size_t bytes = 0;
  for (const vornek::TTagComment& comment : found.Comments) {
    if (!vornek::UsableCommentName(comment.Name)) __builtin_trap();
    if (comment.Value.empty()) __builtin_trap();
    // A bext description is 256 bytes, which UTF-8 from Windows-1252 at most triples.
    if (comment.Value.size() > 3 * vornek::kMaxTagFieldBytes) __builtin_trap();
    bytes += comment.Name.size() + 1 + comment.Value.size();
  }
  if (bytes > vornek::kMaxTagBytes) __builtin_trap();
  return 0;
}
