// SPDX-License-Identifier: BSD-3-Clause
#include "tags/riff_info.h"

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/failures.h"
#include "wave/chunk_walker.h"

namespace vornek {

namespace {

struct TInfoName {
  const char* Id;
  const char* Name;  ///< nullptr: left out
};

constexpr TInfoName kInfoNames[] = {
    {"INAM", "title"},     {"IART", "artist"},    {"IPRD", "album"},      {"ICMT", "DESCRIPTION"},
    {"ICRD", "date"},      {"IGNR", "genre"},     {"ITRK", "TRACKNUMBER"}, {"IPRT", "TRACKNUMBER"},
    {"ICOP", "copyright"}, {"ILNG", "language"},  {"ITCH", "encoded_by"}, {"ISMP", "timecode"},
    {"ISFT", nullptr},
};

bool IdByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

/// An id for a warning: bytes that are not printable show as '?'.
std::string IdText(const std::string& id) {
  std::string text = id;
  for (char& c : text)
    if (!IdByte(static_cast<std::uint8_t>(c))) c = '?';
  return text;
}

}  // namespace

void ReadInfoList(std::span<const std::uint8_t> body, TTagFindings& found) {
  if (body.size() < 4 || !SameChunkId(body.data(), "INFO")) return;
  TTagFindings list;  // this list's own, taken only when all of it fits
  std::size_t at = 4;
  while (body.size() - at >= 8) {
    const std::uint8_t* field = body.data() + at;
    const std::uint32_t size = Le32(field + 4);
    const std::string id(reinterpret_cast<const char*>(field), 4);
    if (size > body.size() - at - 8) {
      found.Warnings.push_back(FailureText(TFailure::faInfoListDamaged, "a field runs past the end of the list"));
      return;
    }
    at += 8 + size;
    // The pad byte after an odd field, unless the writer left it out: then the next
    // field's id starts right here.
    if ((size & 1) != 0 && at < body.size()) {
      const bool unpadded_id = body[at] != 0 && body.size() - at >= 8 && IdByte(body[at]) && IdByte(body[at + 1]) &&
                               IdByte(body[at + 2]) && IdByte(body[at + 3]);
      if (!unpadded_id) ++at;
    }
    if (size > kMaxTagFieldBytes) {
      list.Warnings.push_back(FailureText(TFailure::faTagFieldTooLong, IdText(id)));
      continue;
    }
    const char* name = nullptr;
    bool known = false;
    for (const TInfoName& entry : kInfoNames) {
      if (!SameChunkId(field, entry.Id)) continue;
      name = entry.Name;
      known = true;
      break;
    }
    if (known && name == nullptr) continue;
    if (!known && !UsableCommentName(id)) {
      list.Warnings.push_back(FailureText(TFailure::faTagNameUnusable, IdText(id)));
      continue;
    }
    const std::string_view text = TrimField({reinterpret_cast<const char*>(field + 8), size});
    if (text.empty()) continue;
    list.Put({known ? name : id, LegacyTextToUtf8(text)}, true);
  }
  // Bytes left at the end too few for a field: a writer's padding, or a cut list.
  for (; at < body.size(); ++at)
    if (body[at] != 0) {
      found.Warnings.push_back(FailureText(TFailure::faInfoListDamaged, "it ends inside a field"));
      return;
    }
  for (TTagComment& comment : list.Comments) found.Put(std::move(comment), true);
  found.Dropped += list.Dropped;
  for (std::string& warning : list.Warnings) found.Warnings.push_back(std::move(warning));
}

}  // namespace vornek
