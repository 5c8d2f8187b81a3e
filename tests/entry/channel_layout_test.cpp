// SPDX-License-Identifier: BSD-3-Clause
// Channel layouts: an extensible WAV whose speakers are not the ones FLAC assumes for its
// channel count (2.1, 4.0, 5.1 side ...) gives a FLAC whose comment block says so, as
// flac writes it, and every other WAV keeps the comment block of the vendor alone.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/conversion_window.h"
#include "flac/flac_fixtures.h"
#include "flac/vorbis_comment.h"
#include "platform/window.h"
#include "support/files.h"
#include "support/tools.h"
#include "support/wav_writer.h"

namespace vornek::test {
namespace {

/// An extensible 16-bit PCM file of `channels` channels whose mask is `mask`.
Bytes ExtensibleWav(std::uint16_t channels, std::uint32_t mask, std::size_t frames = 4608 + 13) {
  Bytes fmt = ExtensibleFmtBody(channels, 48000, 16, 16, false);
  fmt[20] = static_cast<std::uint8_t>(mask);
  fmt[21] = static_cast<std::uint8_t>(mask >> 8);
  fmt[22] = static_cast<std::uint8_t>(mask >> 16);
  fmt[23] = static_cast<std::uint8_t>(mask >> 24);
  std::vector<std::int32_t> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>((i * 7919) % 65536) - 32768;
  return Riff({{"fmt ", fmt}, {"data", PcmBytes(samples, 16)}});
}

/// The comments of the FLAC at `path` (not the vendor string), or one entry "<none>"
/// when it has no comment block.
std::vector<std::string> Comments(const std::string& path) {
  FLAC__StreamMetadata* tags = nullptr;
  if (!FLAC__metadata_get_tags(path.c_str(), &tags)) return {"<none>"};
  std::vector<std::string> out;
  for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& e = tags->data.vorbis_comment.comments[i];
    out.emplace_back(reinterpret_cast<const char*>(e.entry), e.length);
  }
  FLAC__metadata_object_delete(tags);
  return out;
}

/// Converts `wav` with the library's call; the failures it showed.
std::vector<std::string> Convert(const std::string& wav) {
  std::vector<std::string> messages;
  platform::SetMessageSink([&](const std::string& text) { messages.push_back(text); });
  ConvertFile(0, wav.c_str());
  platform::SetMessageSink(nullptr);
  return messages;
}

struct MaskCase {
  const char* name;
  std::uint16_t channels;
  std::uint32_t mask;
  const char* comment;  ///< what the block must hold; "" for none
};

// The layouts FLAC assumes keep the vendor-only block; every other one is stated.
constexpr MaskCase kMasks[] = {
    {"mono_centre", 1, 0x4, ""},
    {"mono_left", 1, 0x1, ""},
    {"stereo", 2, 0x3, ""},
    {"stereo_no_mask", 2, 0x0, ""},
    {"three_no_mask", 3, 0x0, ""},
    {"three_zero", 3, 0x7, ""},
    {"quad", 4, 0x33, ""},
    {"quad_side", 4, 0x603, ""},
    {"five_zero", 5, 0x37, ""},
    {"five_zero_side", 5, 0x607, ""},
    {"five_one", 6, 0x3F, ""},
    {"six_one", 7, 0x70F, ""},
    {"seven_one", 8, 0x63F, ""},
    // A mask naming more speakers than there are channels: the first ones count.
    {"stereo_extra_speakers", 2, 0x7, ""},
    {"two_one", 3, 0xB, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x000B"},
    {"four_zero", 4, 0x107, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0107"},
    {"five_one_side", 6, 0x60F, ""},
    {"seven_one_mask_on_six", 6, 0x63F, ""},
    {"seven_one_mask_on_seven", 7, 0x63F, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x023F"},
    {"left_and_lfe", 2, 0x9, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0009"},
    {"mono_lfe", 1, 0x8, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0008"},
    {"three_with_two_speakers", 3, 0x3, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0003"},
    {"top_speakers", 2, 0x30000, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x30000"},
};

class ChannelMask : public testing::TestWithParam<MaskCase> {};

TEST_P(ChannelMask, TheCommentStatesOnlyWhatFlacsDefaultWouldGetWrong) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(ChannelMaskComment(c.mask, c.channels), c.comment);
}

TEST_P(ChannelMask, TheLibraryWritesTheCommentAndOtherwiseTheVendorOnlyBlock) {
  const MaskCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("in.wav"), ExtensibleWav(c.channels, c.mask));
  const std::vector<std::string> messages = Convert(dir.File("in.wav"));
  ASSERT_TRUE(messages.empty()) << messages.front();
  const std::vector<std::string> expected =
      *c.comment == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.comment};
  EXPECT_EQ(Comments(dir.File("in.flac")), expected);

  const Decoded d = DecodeFlac(dir.File("in.flac"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, c.channels);
  for (const DecodedBlock& block : d.blocks) {
    if (block.type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      EXPECT_EQ(block.vendor, "VENDOR=Duzode");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entry, ChannelMask, testing::ValuesIn(kMasks),
                         [](const testing::TestParamInfo<MaskCase>& p) { return std::string(p.param.name); });

// Where a comment is written, it is the very one flac writes for the same file (flac
// keeps the mask as it stands with --channel-map=none; it states a default one too).
TEST(ChannelMaskReference, TheCommentIsFlacsOwnForTheLayoutsOfTheIssue) {
  VORNEK_REQUIRE(MissingTool("flac"));
  const struct {
    std::uint16_t channels;
    std::uint32_t mask;
  } layouts[] = {{3, 0xB}, {4, 0x107}, {6, 0x60F}, {8, 0x63F}, {2, 0x9}, {3, 0x0}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.mask);
    TempDir dir;
    WriteBytes(dir.File("in.wav"), ExtensibleWav(layout.channels, layout.mask));
    ASSERT_EQ(std::system(("flac -s -f --channel-map=none '" + dir.File("in.wav") + "' -o '" +
                           dir.File("ref.flac") + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(Convert(dir.File("in.wav")).empty());
    const std::vector<std::string> ours = Comments(dir.File("in.flac"));
    const std::vector<std::string> theirs = Comments(dir.File("ref.flac"));
    if (ChannelMaskComment(layout.mask, layout.channels).empty()) {
      // FLAC's own assignment, or none: nothing to state (flac says nothing of mask 0
      // beyond stereo either, and states a default it need not).
      EXPECT_TRUE(ours.empty());
      if (layout.mask == 0) {
        EXPECT_TRUE(theirs.empty());
      }
    } else {
      EXPECT_EQ(ours, theirs);
    }
  }
}

// A plain WAVEFORMATEX file states no speakers: its block is the vendor's alone, byte
// for byte the block the library always wrote.
TEST(ChannelMaskReference, APlainWaveFormatFileKeepsTheVendorOnlyBlock) {
  TempDir dir;
  std::vector<std::int32_t> samples(3 * 1000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>(i % 200) - 100;
  WriteBytes(dir.File("in.wav"), SimpleWav(1, 3, 44100, 16, PcmBytes(samples, 16)));
  ASSERT_TRUE(Convert(dir.File("in.wav")).empty());
  const Bytes flac = ReadBytes(dir.File("in.flac"));
  // fLaC, STREAMINFO (4 + 34), then the comment block: type 4, length 4 + 13 + 4.
  ASSERT_GT(flac.size(), 42u + 4 + 21);
  const Bytes block(flac.begin() + 42, flac.begin() + 42 + 4 + 21);
  EXPECT_EQ(block, BuildVorbisComment(FillVComments(TVorbisTags()), (flac[42] & 0x80) == 0));
  EXPECT_TRUE(Comments(dir.File("in.flac")).empty());
}

// A player reads the 2.1 file as 2.1 (ffprobe names its layout), not as 3.0.
TEST(ChannelMaskReference, FfprobeReadsTheTwoOneFileAsTwoOne) {
  VORNEK_REQUIRE(MissingTool("ffprobe"));
  TempDir dir;
  WriteBytes(dir.File("in.wav"), ExtensibleWav(3, 0xB));
  ASSERT_TRUE(Convert(dir.File("in.wav")).empty());
  const std::string command = "ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 '" +
                              dir.File("in.flac") + "'";
  std::string layout;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) layout += line;
    ::pclose(pipe);
  }
  EXPECT_EQ(layout, "2.1\n");
}

}  // namespace
}  // namespace vornek::test
