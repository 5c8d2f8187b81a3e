// SPDX-License-Identifier: BSD-3-Clause
#include "flac/vorbis_comment.h"

#include <cstdio>
#include <cstring>

#include "base/au_exception.h"
#include "base/bytes.h"
#include "base/failures.h"
#include "platform/text.h"

namespace vornek {

namespace {

// Returns "key=value" in UTF-8, or an empty string when the tag's text is empty, which leaves the
// field out of the block. Each byte of the key becomes one UTF-16 unit before the whole text is
// converted once.
std::string Comment(const TVorbisTags& tags, const char* key) {
  const std::u16string value = tags.GetAsText(key);
  if (value.empty()) return {};
  const std::string k(key);
  return platform::WideToUtf8(std::u16string(k.begin(), k.end()) + u"=" + value);
}

}  // namespace

namespace {
std::string MaskComment(std::uint32_t mask) {
  char text[48];
  // %04X pads to at least four upper-case digits, so 0xB gives 0x000B. The 36-character prefix, at
  // most eight digits and the terminator fit in 48 bytes.
  std::snprintf(text, sizeof text, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04X", static_cast<unsigned>(mask));
  return text;
}
}  // namespace

std::string ChannelMaskComment(std::uint32_t mask, std::int32_t channels) {
  // The speakers beyond the channels' own are no one's.
  std::uint32_t assigned = 0;
  // Keeps the lowest `channels` set bits: ~mask + 1 isolates the lowest bit and mask - 1 clears
  // it. With 0x3F and 4 channels, assigned becomes 0xF, which is neither 4-channel default, so the
  // comment states 0x000F.
  for (std::int32_t left = channels; mask != 0 && left > 0; --left) {
    assigned |= mask & (~mask + 1);  // the lowest speaker not yet taken
    mask &= mask - 1;
  }
  struct Default {
    std::int32_t Channels;
    std::uint32_t Mask;
  };
  static constexpr Default kDefaults[] = {{1, 0x4},   {1, 0x1},   {2, 0x3},   {3, 0x7},   {4, 0x33},
                                          {4, 0x603}, {5, 0x37},  {5, 0x607}, {6, 0x3F},  {6, 0x60F},
                                          {7, 0x70F}, {8, 0x63F}};
  if (assigned == 0) return {};
  for (const Default& d : kDefaults)
    if (d.Channels == channels && d.Mask == assigned) return {};
  return MaskComment(assigned);
}

std::uint32_t FlacDecoderDefaultMask(std::int32_t channels) {
  static constexpr std::uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F};
  // Indexed by channel count. Outside 1 to 8 the answer is 0, so any nonzero mask is stated.
  return channels >= 1 && channels <= 8 ? kMasks[channels] : 0;
}

std::string ChannelMaskCommentToRestore(std::uint32_t mask, std::int32_t channels) {
  // The decoder writes the mask of the comment as it stands: speakers past the channels
  // too.
  if (mask == 0 || mask == FlacDecoderDefaultMask(channels)) return {};
  return MaskComment(mask);
}

TVComments FillVComments(const TVorbisTags& tags) {
  TVComments record;
  record.Vendor = kVorbisVendor;
  record.Title = Comment(tags, kVorbisTitle);
  record.Artist = Comment(tags, kVorbisArtist);
  record.Album = Comment(tags, kVorbisAlbum);
  record.Date = Comment(tags, kVorbisDate);
  record.Genre = Comment(tags, kVorbisGenre);
  record.Track = Comment(tags, kVorbisTrack);
  record.Disc = Comment(tags, kVorbisDisc);
  record.Reference = Comment(tags, kVorbisReference);
  record.TrackGain = Comment(tags, kVorbisTrackGain);
  record.TrackPeak = Comment(tags, kVorbisTrackPeak);
  record.AlbumGain = Comment(tags, kVorbisAlbumGain);
  record.AlbumPeak = Comment(tags, kVorbisAlbumPeak);
  // Further comments are added even when their value is empty, because "name=" is never empty. The
  // length and the count below take every one of them.
  for (const TVorbisComment& comment : tags.GetFurther()) record.Further.push_back(comment.Name + "=" + comment.Value);
  return record;
}

std::uint64_t VorbisCommentBodyLength(const TVComments& record) {
  // 4 bytes for the vendor's length prefix and 4 for the comment count. Each kept comment adds its
  // own 4-byte prefix, so a 13-byte vendor and one 7-byte comment give 21 + 11 = 32.
  std::uint64_t length = 4 + 4 + record.Vendor.size();
  for (const std::string* field : record.Comments())
    if (!field->empty()) length += 4 + field->size();
  for (const std::string& field : record.Further) length += 4 + field.size();
  return length;
}

void AppendCommentString(std::uint8_t*& position, const std::string& text) {
  PutLe32(position, static_cast<std::uint32_t>(text.size()));
  position += 4;
  if (!text.empty()) std::memcpy(position, text.data(), text.size());
  position += text.size();
}

std::vector<std::uint8_t> BuildVorbisComment(const TVComments& record, bool not_last) {
  const std::uint64_t length = VorbisCommentBodyLength(record);
  // Checked before the 32-bit cast below, so a length past 24 bits is refused rather than cut
  // short.
  if (length > kMaxMetadataBlockLength)
    Raise(TFailure::faTagsTooLarge);
  const auto body = static_cast<std::uint32_t>(length);

  std::uint32_t count = 0;
  // The same emptiness test as the writing loop below, so the stated count matches the strings
  // written.
  for (const std::string* field : record.Comments())
    if (!field->empty()) ++count;
  count += static_cast<std::uint32_t>(record.Further.size());

  std::vector<std::uint8_t> block(body + 4);
  std::uint8_t* position = block.data();
  *position++ = static_cast<std::uint8_t>(not_last ? 4 : 4 + 128);
  // The header's length is big-endian, unlike the little-endian prefixes inside the body.
  PutBe24(position, body);
  position += 3;
  AppendCommentString(position, record.Vendor);
  PutLe32(position, count);
  position += 4;
  for (const std::string* field : record.Comments())
    if (!field->empty()) AppendCommentString(position, *field);
  for (const std::string& field : record.Further) AppendCommentString(position, field);
  return block;
}

}  // namespace vornek
