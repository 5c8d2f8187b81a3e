// SPDX-License-Identifier: BSD-3-Clause
#include "flac/foreign_metadata.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/failures.h"
#include "flac/vorbis_comment.h"

namespace vornek {

namespace {

// Copied whole into the last 16 bytes of an extensible "fmt " body, after the channel mask.
constexpr std::uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
/// The most bytes of a piece: an APPLICATION block's body, less its id.
constexpr std::size_t kMaxPieceBytes = kMaxMetadataBlockLength - 4;

}  // namespace

std::vector<std::uint8_t> FlacDecoderFormat(const TRunFormat& format, std::uint32_t mask) {
  const auto channels = static_cast<std::uint16_t>(format.Channels);
  const auto bits = static_cast<std::uint16_t>(format.BitsPerSample);
  const auto block_align = static_cast<std::uint16_t>(channels * bits / 8);
  // A mask of 0 takes the decoder's default for the channel count, so the plain-or-extensible test
  // below judges the mask the decoder would write.
  if (mask == 0) mask = FlacDecoderDefaultMask(format.Channels);
  // The decoder writes the plain header for mono and stereo of 8 or 16 bits in their
  // usual speakers, and the extensible one for everything else.
  const bool plain = (bits == 8 || bits == 16) &&
                     ((channels == 1 && mask == 0x4) || (channels == 2 && mask == 0x3));
  // A plain body is 16 bytes. An extensible one adds a 2-byte extension size and 22 bytes of
  // extension (valid bits, mask, and the 16 copied bytes), making 40.
  std::vector<std::uint8_t> body(plain ? 16 : 40);
  PutLe16(&body[0], plain ? 0x0001 : 0xFFFE);
  PutLe16(&body[2], channels);
  PutLe32(&body[4], static_cast<std::uint32_t>(format.SampleRate));
  PutLe32(&body[8], static_cast<std::uint32_t>(format.SampleRate) * block_align);
  PutLe16(&body[12], block_align);
  PutLe16(&body[14], bits);
  if (!plain) {
    PutLe16(&body[16], 22);
    // The valid bits always equal the container's width, so a piece stating fewer fails the
    // comparison below.
    PutLe16(&body[18], bits);
    PutLe32(&body[20], mask);
    std::memcpy(&body[24], kSubFormatPcm, 16);
  }
  return body;
}

std::vector<std::vector<std::uint8_t>> ForeignApplications(const TForeignMetadata& foreign, const TRunFormat& format,
                                                           std::uint32_t mask, std::uint64_t data_bytes) {
  const bool wave64 = std::equal(foreign.Container.begin(), foreign.Container.end(), "w64 ");
  // A Wave64 chunk head is 24 bytes with its 64-bit size at offset 16; a RIFF head is 8 bytes with
  // its 32-bit size at offset 4.
  const std::size_t header_bytes = wave64 ? 24 : 8;  // a chunk's id and size
  // The file's size as the decoder rebuilds it: the samples padded to the container's alignment,
  // plus every piece. For 1001 data bytes, RIFF adds 1 and Wave64 adds 7.
  std::uint64_t total = data_bytes + (wave64 ? (8 - data_bytes % 8) % 8 : data_bytes % 2);
  for (const std::vector<std::uint8_t>& piece : foreign.Pieces) total += piece.size();

  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::size_t i = 0; i < foreign.Pieces.size(); ++i) {
    const std::vector<std::uint8_t>& piece = foreign.Pieces[i];
    if (piece.size() > kMaxPieceBytes)
      Raise(TFailure::faForeignChunkTooLarge, std::string(piece.begin(), piece.begin() + 4));
    if (i == 0) {
      // The container's header: its size is written again as the file's.
      const bool riff = !wave64 && piece.size() == 12 && std::memcmp(piece.data(), "RIFF", 4) == 0;
      // RIFF's size leaves out its own id and size, so a file of 1000 bytes must state 992;
      // Wave64's size covers the whole file. Only a 12-byte piece that begins with "RIFF" is
      // checked on the RIFF side.
      if ((riff && Le32(&piece[4]) != total - 8) || (wave64 && (piece.size() < 24 || Le64(&piece[16]) != total)))
        Raise(TFailure::faForeignLayout, "its container's size is not the size of the file");
    } else if (piece.size() >= header_bytes && std::memcmp(piece.data(), "fmt ", 4) == 0) {
      // A Wave64 chunk's size counts its own 24-byte head; a RIFF size does not.
      const std::uint64_t stated = wave64 ? Le64(&piece[16]) - 24 : Le32(&piece[4]);
      const std::vector<std::uint8_t> expected = FlacDecoderFormat(format, mask);
      if (stated != expected.size() || piece.size() < header_bytes + expected.size() ||
          !std::equal(expected.begin(), expected.end(), piece.begin() + static_cast<std::ptrdiff_t>(header_bytes)))
        Raise(TFailure::faForeignLayout,
              "its \"fmt \" chunk is not the one flac writes for its samples (flac writes " +
                  std::string(expected.size() == 16 ? "a plain" : "an extensible") + " one of " +
                  std::to_string(expected.size()) + " bytes, with every field in keeping with the samples)");
    }
    // Each block body is the 4-byte container id, which serves as the APPLICATION id, followed by
    // the piece unchanged.
    std::vector<std::uint8_t>& block = blocks.emplace_back(foreign.Container.begin(), foreign.Container.end());
    block.insert(block.end(), piece.begin(), piece.end());
  }
  return blocks;
}

}  // namespace vornek
