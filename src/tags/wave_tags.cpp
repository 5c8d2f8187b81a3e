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

  TTagFindings all = std::move(info);
  // An ID3 name may hold several values (one comment each): all of them, unless INFO
  // gave the name.
  const std::size_t from_info = all.Comments.size();
  for (TTagComment& comment : id3.Comments) {
    bool given = false;
    for (std::size_t i = 0; i < from_info && !given; ++i) given = SameCommentName(all.Comments[i].Name, comment.Name);
    if (!given) all.Comments.push_back(std::move(comment));
  }
  for (TTagComment& comment : bext.Comments) PutComment(all.Comments, std::move(comment), false);
  for (TTagFindings* found : {&id3, &bext})
    for (std::string& warning : found->Warnings) all.Warnings.push_back(std::move(warning));

  std::size_t bytes = 0;
  for (std::size_t i = 0; i < all.Comments.size(); ++i) {
    bytes += all.Comments[i].Name.size() + 1 + all.Comments[i].Value.size();
    if (bytes <= kMaxTagBytes) continue;
    all.Warnings.push_back(FailureText(TFailure::faTooManyTags, std::to_string(all.Comments.size() - i)));
    all.Comments.resize(i);
    break;
  }
  return all;
}

}  // namespace vornek
