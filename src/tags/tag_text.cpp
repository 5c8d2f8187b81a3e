// SPDX-License-Identifier: BSD-3-Clause
#include "tags/tag_text.h"

#include <array>

#include "platform/text.h"

namespace vornek {

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only ASCII a–z are raised, so "Title" and "TITLE" share one index key while other bytes,
// including multi-byte UTF-8, are compared as they are.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return folded;
}

}  // namespace

// The cost is name, one byte for '=', and value. The test subtracts from kMaxTagBytes instead of
// adding to bytes_, which cannot overflow because bytes_ never passes kMaxTagBytes. Example: with
// bytes_ at 1048570, "title" with value "ab" costs 8, which is over the 6 left, so it is dropped.
bool TTagFindings::Fits(const TTagComment& comment) {
  const std::size_t bytes = comment.Name.size() + 1 + comment.Value.size();
  if (bytes > kMaxTagBytes - bytes_) {
    ++Dropped;
    return false;
  }
  bytes_ += bytes;
  return true;
}

void TTagFindings::Put(TTagComment comment, bool replace) {
  std::string folded = FoldedName(comment.Name);
  // The index holds the first comment of a name, so only that comment's value is replaced, and the
  // name keeps the letter case it first came with.
  if (const auto at = first_.find(folded); at != first_.end()) {
    std::string& value = Comments[at->second].Value;
    // A value replaced gives its bytes back (it was counted in when it came).
    if (replace && comment.Value.size() <= kMaxTagBytes - (bytes_ - value.size())) {
      bytes_ = bytes_ - value.size() + comment.Value.size();
      value = std::move(comment.Value);
    } else if (replace) {
      // A refused replacement counts in Dropped; a repeat without replace is ignored and not
      // counted.
      ++Dropped;
    }
    return;
  }
  if (!Fits(comment)) return;
  first_.emplace(std::move(folded), Comments.size());
  Comments.push_back(std::move(comment));
}

void TTagFindings::Add(TTagComment comment) {
  if (!Fits(comment)) return;
  // try_emplace keeps the earliest index when the name is already there, so Put and Has go on
  // finding the first comment.
  first_.try_emplace(FoldedName(comment.Name), Comments.size());
  Comments.push_back(std::move(comment));
}

bool TTagFindings::Has(std::string_view name) const { return first_.contains(FoldedName(name)); }

bool UsableCommentName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, '~' (0x7E) and every byte of 0x80 or more are refused as well as '='.
    if (byte < 0x20 || byte > 0x7D || byte == '=') return false;
  }
  return true;
}

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t extra;
    char32_t c;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      c = lead & 0x07;
    } else {
      return false;
    }
    // The lead needs `extra` more bytes after it. Example: E2 82 at the end gives 2 remaining for
    // an extra of 2, so the sequence is cut short and refused.
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to 0xD800,
    // a surrogate.
    if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 to 0x9F index the table at byte − 0x80 (0x85 is entry 5). Every other byte is its
    // own code point.
    text += (byte >= 0x80 && byte <= 0x9F) ? kCp1252High[byte - 0x80] : char16_t{byte};
  }
  return platform::WideToUtf8(text);
}

std::string LegacyTextToUtf8(std::string_view bytes) {
  // The choice is made once for the whole string. ASCII passes unchanged, but one stray byte such
  // as a lone 0xE9 sends all of it through Windows-1252.
  return IsUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool big_endian) {
  // Halving the size is what drops an odd last byte.
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::uint8_t first = bytes[2 * k], second = bytes[2 * k + 1];
    text[k] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return platform::WideToUtf8(text);
}

std::string_view TrimField(std::string_view bytes) {
  // With no NUL, find gives npos and the whole view is kept. Only spaces are trimmed, not tabs or
  // line ends.
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace vornek
