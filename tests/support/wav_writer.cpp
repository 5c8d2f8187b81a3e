// SPDX-License-Identifier: BSD-3-Clause
#include "support/wav_writer.h"

#include <algorithm>
#include <iterator>

namespace vornek::test {

void PutLE16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLE32(Bytes& out, std::uint32_t value) {
  // Appends bytes from least to most significant, so 0x11223344 gives 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutLE64(Bytes& out, std::uint64_t value) {
  PutLE32(out, static_cast<std::uint32_t>(value));
  PutLE32(out, static_cast<std::uint32_t>(value >> 32));
}

namespace {
void PutId(Bytes& out, const std::string& id) {
  // Always writes four bytes: a short id is filled with spaces ("ab" gives "ab  "), and characters
  // past the fourth are dropped.
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}

// The tails of Wave64's GUIDs after their four-character id.
constexpr std::uint8_t kRiffGuidTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint8_t kWaveGuidTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

void PutGuid(Bytes& out, const std::string& id, const std::uint8_t (&tail)[12]) {
  PutId(out, id);
  out.insert(out.end(), std::begin(tail), std::end(tail));
}
}  // namespace

Bytes Rf64(const std::vector<Chunk>& chunks, const std::string& magic) {
  Bytes out = Riff(chunks, magic);
  // Riff wrote the 32-bit size at offsets 4 to 7; those bytes become 0xFF and everything else
  // stays as Riff wrote it.
  for (std::size_t i = 4; i < 8; ++i) out[i] = 0xFF;
  return out;
}

Bytes Ds64Body(std::uint64_t riff_size, std::uint64_t data_size, std::uint64_t sample_count,
               const std::vector<std::pair<std::string, std::uint64_t>>& table) {
  // Three eight-byte sizes, a four-byte entry count, then 12 bytes per table entry; an empty table
  // gives 28 bytes.
  Bytes out;
  PutLE64(out, riff_size);
  PutLE64(out, data_size);
  PutLE64(out, sample_count);
  PutLE32(out, static_cast<std::uint32_t>(table.size()));
  for (const auto& [id, size] : table) {
    PutId(out, id);
    PutLE64(out, size);
  }
  return out;
}

Bytes Wave64(const std::vector<Chunk>& chunks) {
  Bytes body;
  PutGuid(body, "wave", kWaveGuidTail);
  for (const Chunk& chunk : chunks) {
    PutGuid(body, chunk.id, kWaveGuidTail);
    // The size counts the 24-byte header of GUID and size field, so a 14-byte body gets 38; a
    // stated size replaces that whole value.
    PutLE64(body, chunk.stated_size ? *chunk.stated_size : 24 + chunk.body.size());
    body.insert(body.end(), chunk.body.begin(), chunk.body.end());
    // `body` starts 24 bytes into the file, a multiple of 8 itself.
    if (chunk.pad) body.resize((body.size() + 7) / 8 * 8, 0);
  }
  Bytes out;
  PutGuid(out, "riff", kRiffGuidTail);
  // The 64-bit size counts the whole file: the 16-byte GUID and this 8-byte field, then the body.
  PutLE64(out, 24 + body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Riff(const std::vector<Chunk>& chunks, const std::string& riff, const std::string& wave) {
  Bytes body;
  PutId(body, wave);
  for (const Chunk& chunk : chunks) {
    PutId(body, chunk.id);
    // A stated size changes only this field, never the bytes written, so fixtures can declare
    // chunks that overrun or fall short.
    PutLE32(body, chunk.stated_size.value_or(static_cast<std::uint32_t>(chunk.body.size())));
    body.insert(body.end(), chunk.body.begin(), chunk.body.end());
    // Padding follows the real body length, not the stated size: a 3-byte body gets one zero when
    // `pad` is set.
    if (chunk.pad && chunk.body.size() % 2 == 1) body.push_back(0);
  }
  Bytes out;
  PutId(out, riff);
  // Counts everything after the eight-byte header, form id included, so a file with no chunks gets
  // 4.
  PutLE32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
              std::uint16_t block_align, std::optional<std::uint16_t> cb_size, const Bytes& extra) {
  Bytes out;
  PutLE16(out, tag);
  PutLE16(out, channels);
  PutLE32(out, rate);
  PutLE32(out, rate * block_align);
  PutLE16(out, block_align);
  PutLE16(out, bits);
  // cb_size is written as given rather than taken from extra.size(), so a fixture can state a size
  // that the bytes after it disagree with.
  if (cb_size) {
    PutLE16(out, *cb_size);
    out.insert(out.end(), extra.begin(), extra.end());
  }
  return out;
}

Bytes ExtensibleFmtBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t container_bits,
                        std::uint16_t valid_bits, bool float_subformat) {
  Bytes extra;
  PutLE16(extra, valid_bits);
  // The channel mask of FLAC's own assignment for the channel count (what a player
  // assumes without one), so that no fixture states a layout it does not mean.
  constexpr std::uint32_t kDefaultMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  // Nine or more channels fall outside the table and get mask 0.
  PutLE32(extra, channels < std::size(kDefaultMasks) ? kDefaultMasks[channels] : 0u);
  PutLE32(extra, float_subformat ? 3u : 1u);
  const std::uint8_t tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  extra.insert(extra.end(), std::begin(tail), std::end(tail));
  // The extension is 2 + 4 + 4 + 12 = 22 bytes, giving a 40-byte body; 2 channels of 24-bit
  // containers give block align 6.
  return FmtBody(0xFFFE, channels, rate, container_bits,
                 static_cast<std::uint16_t>(channels * container_bits / 8), 22, extra);
}

Bytes SimpleWav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const Bytes& data) {
  return Riff({{"fmt ", FmtBody(tag, channels, rate, bits, static_cast<std::uint16_t>(channels * bits / 8))},
               {"data", data}});
}

Bytes PcmBytes(const std::vector<std::int32_t>& samples, int bits) {
  Bytes out;
  out.reserve(samples.size() * static_cast<std::size_t>(bits / 8));
  for (std::int32_t s : samples) {
    // 8-bit samples are shifted to unsigned by adding 128 (-128 becomes 0, 127 becomes 255); wider
    // ones keep their two's-complement bits.
    const auto u = static_cast<std::uint32_t>(bits == 8 ? s + 128 : s);
    // Only the low bits/8 bytes go out, least significant first: -1 gives FF FF at 16 bits.
    for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
  }
  return out;
}

std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(GetLE16(p)) | (static_cast<std::uint32_t>(GetLE16(p + 2)) << 16);
}

std::map<std::string, Bytes> ReadChunks(const Bytes& file) {
  std::map<std::string, Bytes> chunks;
  // Skips the 12-byte header of id, size and form id without checking any of them.
  std::size_t position = 12;
  while (position + 8 <= file.size()) {
    const std::string id(file.begin() + static_cast<std::ptrdiff_t>(position),
                         file.begin() + static_cast<std::ptrdiff_t>(position + 4));
    const std::size_t size = GetLE32(&file[position + 4]);
    // A size past the end of the file is cut at the file end rather than rejected.
    const std::size_t end = std::min(file.size(), position + 8 + size);
    // emplace keeps the first chunk of an id and skips later ones.
    chunks.emplace(id, Bytes(file.begin() + static_cast<std::ptrdiff_t>(position + 8),
                             file.begin() + static_cast<std::ptrdiff_t>(end)));
    // Odd sizes skip one pad byte, matching what Riff writes.
    position += 8 + size + (size % 2);
  }
  return chunks;
}

}  // namespace vornek::test
