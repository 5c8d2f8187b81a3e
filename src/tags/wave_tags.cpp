// SPDX-License-Identifier: BSD-3-Clause
#include "tags/wave_tags.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/au_exception.h"
#include "base/failures.h"
#include "tags/bext.h"
#include "tags/id3v2.h"
#include "tags/riff_info.h"
#include "wave/chunk_walker.h"

namespace vornek {

namespace {

/// The most chunks looked at: a file of millions of empty chunks is not walked to its end.
constexpr std::size_t kMaxChunksWalked = 100000;

}  // namespace

TTagFindings ReadWaveTags(TStream& stream) {
  TTagFindings info, id3, bext;
  bool have_id3 = false, have_bext = false;
  try {
    TChunkWalker walker(stream);
    for (std::size_t walked = 0; walked < kMaxChunksWalked; ++walked) {
      const std::optional<TChunk> chunk = walker.Current();
      if (!chunk) break;
      const bool list = chunk->Is("LIST");
      const bool is_id3 = chunk->Is("id3 ");
      const bool is_bext = chunk->Is("bext");
      if ((list || is_id3 || is_bext) && !(is_id3 && have_id3) && !(is_bext && have_bext)) {
        TTagFindings& found = list ? info : is_id3 ? id3 : bext;
        if (chunk->Size > kMaxTagChunkBytes) {
          found.Warnings.push_back(
              FailureText(TFailure::faTagChunkTooLarge, {chunk->IdText(), std::to_string(chunk->Size)}));
        } else {
          // A body cut short by the end of the file is read as far as it goes: its
          // parser finds what is missing.
          const auto in_file = static_cast<std::uint64_t>(std::max<std::int64_t>(walker.StreamSize() - chunk->Body, 0));
          std::vector<std::uint8_t> body(static_cast<std::size_t>(std::min(chunk->Size, in_file)));
          body.resize(walker.ReadBody(*chunk, body.data(), body.size()));
          if (list) ReadInfoList(body, info);
          if (is_id3) ReadId3v2(body, id3);
          if (is_bext) ReadBext(body, bext);
        }
        have_id3 = have_id3 || is_id3;
        have_bext = have_bext || is_bext;
      }
      walker.Advance(*chunk, "LIST");
    }
  } catch (const EAuException&) {
    // A walk that cannot go on: what was found before stays.
  }

  // Where INFO gave a name, ID3's values of it (there may be several) are left out.
  TTagFindings all = std::move(info);
  std::vector<bool> given(id3.Comments.size());
  for (std::size_t i = 0; i < given.size(); ++i) given[i] = all.Has(id3.Comments[i].Name);
  for (std::size_t i = 0; i < given.size(); ++i)
    if (!given[i]) all.Add(std::move(id3.Comments[i]));
  for (TTagComment& comment : bext.Comments) all.Put(std::move(comment), false);
  for (TTagFindings* found : {&id3, &bext})
    for (std::string& warning : found->Warnings) all.Warnings.push_back(std::move(warning));

  all.Dropped += id3.Dropped + bext.Dropped;
  // A hostile file may have thousands of bad fields: the first few say enough.
  if (all.Warnings.size() > kMaxTagWarnings) all.Warnings.resize(kMaxTagWarnings);
  if (all.Dropped > 0) all.Warnings.push_back(FailureText(TFailure::faTooManyTags, std::to_string(all.Dropped)));
  return all;
}

}  // namespace vornek
