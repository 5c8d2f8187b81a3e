// SPDX-License-Identifier: BSD-3-Clause
#include "tags/id3v2.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failures.h"

namespace vornek {

namespace {

constexpr std::size_t kHeaderBytes = 10;

struct TFrameName {
  const char* Id;
  const char* Name;
};

constexpr TFrameName kFrameNames[] = {
    {"TIT2", "title"},      {"TPE1", "artist"},     {"TALB", "album"},      {"TRCK", "TRACKNUMBER"},
    {"TYER", "date"},       {"TDRC", "date"},       {"TCON", "genre"},      {"COMM", "DESCRIPTION"},
    {"TCOP", "copyright"},  {"TENC", "encoded_by"}, {"TLAN", "language"},   {"TSRC", "ISRC"},
    {"TPE2", "ALBUMARTIST"}, {"TPOS", "DISCNUMBER"}, {"TCOM", "COMPOSER"},  {"TPE3", "CONDUCTOR"},
    {"TEXT", "LYRICIST"},   {"TPUB", "PUBLISHER"},  {"TIT1", "GROUPING"},   {"TIT3", "SUBTITLE"},
    {"TBPM", "BPM"},
};

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

/// A syncsafe integer: four bytes of seven bits each; nothing when a top bit is set.
std::optional<std::uint32_t> Syncsafe(const std::uint8_t* p) {
  if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0) return std::nullopt;
  return (std::uint32_t{p[0]} << 21) | (std::uint32_t{p[1]} << 14) | (std::uint32_t{p[2]} << 7) | p[3];
}

/// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<std::uint8_t> Resynchronise(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0x00) ++i;
  }
  return out;
}

/// The strings of a text field in `encoding`, split at its terminators; a trailing
/// empty string (the terminator of the last) is dropped. Nothing for an unknown
/// encoding.
std::optional<std::vector<std::string>> Strings(std::uint8_t encoding, std::span<const std::uint8_t> bytes) {
  std::vector<std::string> strings;
  if (encoding == 0 || encoding == 3) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty()) {
      const std::size_t end = text.find('\0');
      const std::string_view piece = text.substr(0, end);
      strings.push_back(encoding == 3 ? std::string(piece) : LegacyTextToUtf8(piece));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return strings;
  }
  if (encoding != 1 && encoding != 2) return std::nullopt;
  std::size_t at = 0;
  const std::size_t units_end = bytes.size() & ~std::size_t{1};
  while (at < units_end) {
    bool big_endian = encoding == 2;
    if (encoding == 1 && at + 2 <= units_end) {
      // Each string of encoding 1 begins with its byte order mark.
      if (bytes[at] == 0xFF && bytes[at + 1] == 0xFE) {
        big_endian = false;
        at += 2;
      } else if (bytes[at] == 0xFE && bytes[at + 1] == 0xFF) {
        big_endian = true;
        at += 2;
      }
    }
    std::size_t end = at;
    while (end < units_end && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
    strings.push_back(Utf16ToUtf8(bytes.subspan(at, end - at), big_endian));
    at = end + 2;
  }
  return strings;
}

/// A TXXX description as a comment name: ASCII letters in capitals; nothing when it
/// cannot name a comment.
std::optional<std::string> UserName(const std::string& description) {
  std::string name = description;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (!UsableCommentName(name)) return std::nullopt;
  return name;
}

/// Adds the comments of one frame's content to `comments`; false when it is damaged.
bool TakeFrame(const char* id, std::span<const std::uint8_t> content, std::vector<TTagComment>& comments) {
  const bool comment = std::memcmp(id, "COMM", 4) == 0;
  const bool user = std::memcmp(id, "TXXX", 4) == 0;
  const char* name = nullptr;
  for (const TFrameName& entry : kFrameNames)
    if (std::memcmp(id, entry.Id, 4) == 0) name = entry.Name;
  if (name == nullptr && !user) return true;  // a frame this reader does not map
  if (content.empty()) return true;
  const std::uint8_t encoding = content[0];
  content = content.subspan(1);
  if (comment) {
    if (content.size() < 3) return false;
    content = content.subspan(3);  // the language
  }
  std::optional<std::vector<std::string>> strings = Strings(encoding, content);
  if (!strings) return false;
  std::string user_name;
  if (comment || user) {
    // The description comes first; a comment with one (iTunes' own data, say) is not
    // the listener's comment.
    if (strings->empty()) return true;
    const std::string description = (*strings)[0];
    strings->erase(strings->begin());
    if (comment && !TrimField(description).empty()) return true;
    if (user) {
      const std::optional<std::string> user_named = UserName(std::string(TrimField(description)));
      if (!user_named) return true;
      user_name = *user_named;
      name = user_name.c_str();
    }
  }
  // Several values only in 2.4's text frames; a comment's text is one.
  if (comment && strings->size() > 1) strings->resize(1);
  for (const std::string& value : *strings) {
    const std::string_view text = TrimField(value);
    if (!text.empty()) comments.push_back({name, std::string(text)});
  }
  return true;
}

}  // namespace

void ReadId3v2(std::span<const std::uint8_t> bytes, TTagFindings& found) {
  const auto damaged = [&](const char* why) {
    found.Warnings.push_back(FailureText(TFailure::faId3Damaged, why));
  };
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "ID3", 3) != 0) {
    damaged("it has no ID3v2 header");
    return;
  }
  const std::uint8_t version = bytes[3];
  const std::uint8_t flags = bytes[5];
  if (version != 3 && version != 4) {
    found.Warnings.push_back(FailureText(TFailure::faId3Version, std::to_string(version)));
    return;
  }
  const std::optional<std::uint32_t> size = Syncsafe(&bytes[6]);
  if (!size || *size > bytes.size() - kHeaderBytes) {
    damaged("its size runs past its chunk");
    return;
  }
  std::span<const std::uint8_t> body = bytes.subspan(kHeaderBytes, *size);
  std::vector<std::uint8_t> resynchronised;
  // 2.3 unsynchronises the whole tag; 2.4 marks each frame (and sets this flag when all are).
  if ((flags & 0x80) != 0 && version == 3) {
    resynchronised = Resynchronise(body);
    body = resynchronised;
  }
  std::size_t at = 0;
  if ((flags & 0x40) != 0) {
    if (body.size() < 4) return damaged("its extended header is cut short");
    std::uint64_t extended;
    if (version == 3) {
      extended = std::uint64_t{Be32(body.data())} + 4;  // the size leaves itself out
    } else {
      const std::optional<std::uint32_t> stated = Syncsafe(body.data());
      if (!stated) return damaged("its extended header size is not syncsafe");
      extended = *stated;
    }
    if (extended < 4 || extended > body.size()) return damaged("its extended header runs past the tag");
    at = static_cast<std::size_t>(extended);
  }

  TTagFindings tag;  // this tag's own, taken only when all of it can be read
  while (body.size() - at >= kHeaderBytes) {
    const std::uint8_t* frame = body.data() + at;
    if (frame[0] == 0) break;  // padding
    char id[4];
    std::memcpy(id, frame, 4);
    for (const char c : id)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return damaged("a frame id is not one");
    std::uint32_t frame_size;
    if (version == 3) {
      frame_size = Be32(frame + 4);
    } else {
      const std::optional<std::uint32_t> stated = Syncsafe(frame + 4);
      if (!stated) return damaged("a frame size is not syncsafe");
      frame_size = *stated;
    }
    if (frame_size > body.size() - at - kHeaderBytes) return damaged("a frame runs past the tag");
    const std::uint8_t format = frame[9];
    std::span<const std::uint8_t> content = body.subspan(at + kHeaderBytes, frame_size);
    at += kHeaderBytes + frame_size;

    bool skipped = false;
    std::vector<std::uint8_t> frame_bytes;
    if (version == 3) {
      skipped = (format & 0xC0) != 0;  // compressed, encrypted
      if ((format & 0x20) != 0) content = content.subspan(std::min<std::size_t>(1, content.size()));  // group
    } else {
      skipped = (format & 0x0C) != 0;  // compressed, encrypted
      if ((format & 0x40) != 0) content = content.subspan(std::min<std::size_t>(1, content.size()));  // group
      if ((format & 0x01) != 0) content = content.subspan(std::min<std::size_t>(4, content.size()));  // length
      if ((format & 0x02) != 0 || (flags & 0x80) != 0) {
        frame_bytes = Resynchronise(content);
        content = frame_bytes;
      }
    }
    if (skipped) continue;
    if (content.size() > kMaxTagFieldBytes) {
      if (id[0] == 'T' || std::memcmp(id, "COMM", 4) == 0)
        tag.Warnings.push_back(FailureText(TFailure::faTagFieldTooLong, std::string(id, 4)));
      continue;
    }
    // Every value of a frame counts (a 2.4 frame may hold several); a name another
    // frame gave before (TYER and TDRC) keeps that frame's values.
    std::vector<TTagComment> values;
    if (!TakeFrame(id, content, values)) return damaged("a text frame's encoding is unknown");
    if (values.empty() || tag.Has(values[0].Name)) continue;
    for (TTagComment& value : values) tag.Add(std::move(value));
  }
  // A name given before (by another tag) keeps what it was given.
  std::vector<bool> given(tag.Comments.size());
  for (std::size_t i = 0; i < given.size(); ++i) given[i] = found.Has(tag.Comments[i].Name);
  for (std::size_t i = 0; i < given.size(); ++i)
    if (!given[i]) found.Add(std::move(tag.Comments[i]));
  found.Dropped += tag.Dropped;
  for (std::string& warning : tag.Warnings) found.Warnings.push_back(std::move(warning));
}

}  // namespace vornek
