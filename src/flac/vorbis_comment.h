// SPDX-License-Identifier: BSD-3-Clause
// The Vorbis comment metadata block (FLAC block type 4) that the FLAC writer puts in
// place of the one libFLAC produces: a fixed vendor text and one comment per
// non-empty Vorbis tag, all UTF-8, lengths counted in bytes.
//
// Threads: called on the FLAC writer's worker thread, inside its write callback (and
// once in Prepare, to refuse tags that cannot fit). Pure functions; no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/vorbis_tags.h"

namespace vornek {

/// The block's vendor string; it has no key of its own.
inline constexpr const char* kVorbisVendor = "VENDOR=Duzode";

/// The largest body a metadata block header can state (its length field has 24 bits).
inline constexpr std::uint32_t kMaxMetadataBlockLength = 0xFFFFFF;

/// The strings of one comment block, UTF-8, each empty unless filled. Every comment
/// field holds "key=value" or stays empty (then it is left out of the block).
struct TVComments {
  std::string Vendor;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Date;
  std::string Genre;
  std::string Track;
  std::string Disc;
  std::string Reference;
  std::string TrackGain;
  std::string TrackPeak;
  std::string AlbumGain;
  std::string AlbumPeak;
  /// "name=value" of each further comment (TVorbisTags::GetFurther), after the fields
  /// above.
  std::vector<std::string> Further;
  /// The input's speakers where FLAC's default for its channel count would be wrong
  /// (ChannelMaskComment); empty otherwise.
  std::string ChannelMask;

  /// The thirteen comment fields in the order they appear in the block.
  std::array<const std::string*, 13> Comments() const {
    return {&Title,     &Artist,    &Album,     &Date,      &Genre,     &Track,      &Disc,
            &Reference, &TrackGain, &TrackPeak, &AlbumGain, &AlbumPeak, &ChannelMask};
  }
};

/// The comment that tells players the speakers of a stream of `channels` channels
/// whose input stated `mask` (WAVE_FORMAT_EXTENSIBLE's channel mask):
/// "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x000B" (at least four upper-case hex digits, as
/// flac writes it). Empty when the mask states nothing (0) or states FLAC's own
/// assignment for that many channels, which players assume without a comment: mono
/// (0x4, or 0x1), stereo 0x3, 3.0 0x7, quad 0x33 (or 0x603), 5.0 0x37 (or 0x607),
/// 5.1 0x3F (or 0x60F), 6.1 0x70F, 7.1 0x63F, the masks flac maps without
/// --channel-map=none. A mask naming more speakers than there are channels counts its
/// lowest `channels` speakers only, as the extensible format assigns them.
std::string ChannelMaskComment(std::uint32_t mask, std::int32_t channels);

/// The speakers flac's decoder states in the WAV it writes from a FLAC of `channels`
/// channels without a channel-mask comment (1.4: 0x4, 0x3, 0x7, 0x33, 0x607, 0x60F,
/// 0x70F, 0x63F).
std::uint32_t FlacDecoderDefaultMask(std::int32_t channels);

/// The comment for a FLAC that keeps the WAV's chunks for flac's decoder to give the
/// file back: every mask but 0 and the one the decoder writes by itself
/// (FlacDecoderDefaultMask) is stated as it stands, so that the decoder writes it again
/// (5.1 as 0x3F, where it would write 0x60F; speakers past the channels too). The
/// decoder's own defaults are FLAC's, so no mask ChannelMaskComment states is left out.
std::string ChannelMaskCommentToRestore(std::uint32_t mask, std::int32_t channels);

/// The record for `tags`: the vendor text, and "key=value" for every tag whose text
/// is not empty (keys in lower case as declared), then the further comments.
TVComments FillVComments(const TVorbisTags& tags);

/// L, the length of the block after its 4-byte header, as the record would need it
/// (it may exceed what the header can state; see kMaxMetadataBlockLength).
std::uint64_t VorbisCommentBodyLength(const TVComments& record);

/// The whole block, header included: L + 4 bytes. The last-block flag is set (first
/// byte 132 instead of 4) when `not_last` is false. A record whose L would exceed
/// kMaxMetadataBlockLength cannot be stated in the header: EAuException
/// "The tags are too large for a FLAC comment block." is raised instead of writing a
/// block whose length field would lie.
std::vector<std::uint8_t> BuildVorbisComment(const TVComments& record, bool not_last);

/// Writes the byte length of `text` as unsigned 32-bit little-endian at `position`,
/// then its bytes, and advances `position` past them (4 + length bytes).
void AppendCommentString(std::uint8_t*& position, const std::string& text);

}  // namespace vornek
