// SPDX-License-Identifier: BSD-3-Clause
// What the readers of a WAV file's tags (LIST/INFO, ID3v2, bext) share: the comment
// they find, and the text decodings of the bytes they find it in.
//
// Every function here is pure and takes hostile bytes: lengths are the views' own,
// and nothing is read past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tags/vorbis_tags.h"

namespace vornek {

/// One Vorbis comment: a field name and its value, both UTF-8 (what the FLAC writer's
/// tags take as a further comment).
using TTagComment = TVorbisComment;

/// What a tag reader found: comments in the order found, and why anything was left
/// out (one text each, of the catalogue's tag texts: they read on from "its", after
/// the file's name; see TFailure::faTagWarning).
///
/// Names are looked up through an index (ASCII letter case aside), so that a file of a
/// great many fields costs time in proportion to them; and the comments take at most
/// kMaxTagBytes (names, '=' and values), so that no file can make a comment block FLAC
/// cannot hold, nor fill the memory: a comment past that is counted in Dropped instead.
/// Comments are read directly and added through Put and Add only.
struct TTagFindings {
  std::vector<TTagComment> Comments;
  std::vector<std::string> Warnings;
  std::size_t Dropped = 0;  ///< comments left out for kMaxTagBytes

  /// Puts `comment` in. With `replace`, a comment of the same name takes the new value
  /// where it stands, as a repeated tag's last value wins; without, the name's first
  /// comment is kept and the new one left out. A comment of a new name goes at the end.
  void Put(TTagComment comment, bool replace);
  /// Adds `comment` at the end whether its name is there or not (several values).
  void Add(TTagComment comment);
  /// Whether a comment of `name` is there.
  bool Has(std::string_view name) const;

 private:
  /// Whether `comment` fits in what is left of kMaxTagBytes; counts it in if it does.
  bool Fits(const TTagComment& comment);

  std::unordered_map<std::string, std::size_t> first_;  ///< folded name: its first comment
  std::size_t bytes_ = 0;
};

/// The longest value a tag field may have; a longer one is left out with a warning.
inline constexpr std::size_t kMaxTagFieldBytes = 64 * 1024;
/// The most bytes of comments taken from one file.
inline constexpr std::size_t kMaxTagBytes = 1024 * 1024;

/// Whether `name` can name a Vorbis comment: not empty, bytes 0x20 to 0x7D but '='.
bool UsableCommentName(std::string_view name);

/// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates, nothing
/// past U+10FFFF).
bool IsUtf8(std::string_view bytes);

/// Windows-1252 text as UTF-8 (the five bytes the code page leaves undefined stand for
/// the code points of the same number).
std::string Cp1252ToUtf8(std::string_view bytes);

/// Text of an old writer: UTF-8 when it is well-formed UTF-8, else Windows-1252.
std::string LegacyTextToUtf8(std::string_view bytes);

/// UTF-16 text (little- or big-endian, no byte order mark) as UTF-8; an unpaired
/// surrogate becomes U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool big_endian);

/// A field as stored in a fixed or padded place: cut at its first NUL, trailing
/// spaces removed.
std::string_view TrimField(std::string_view bytes);

}  // namespace vornek
