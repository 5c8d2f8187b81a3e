// SPDX-License-Identifier: BSD-3-Clause
// --keep-foreign-metadata: the chunks of a WAV around its samples kept in the FLAC as
// flac keeps them, so that the real flac's decoder gives back the very file (cmp), for
// RIFF, extensible, RF64 and Wave64 files with metadata before and after the samples;
// and a file flac's decoder could not give back refused before anything is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flac/flac_fixtures.h"
#include "support/files.h"
#include "support/run_cli.h"
#include "support/tools.h"
#include "support/wav_writer.h"

namespace vornek::test {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Samples(std::size_t bytes) {
  Bytes out(bytes);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return out;
}

/// An extensible "fmt " body with `mask`.
Bytes Extensible(std::uint16_t channels, std::uint16_t bits, std::uint32_t mask) {
  // Bytes 20 to 23 of an extensible "fmt " body hold the channel mask, written here low byte
  // first; 0x3F, for example, becomes 3F 00 00 00.
  Bytes fmt = ExtensibleFmtBody(channels, 44100, bits, bits, false);
  for (int i = 0; i < 4; ++i) fmt[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mask >> (8 * i));
  return fmt;
}

Bytes Pcm(std::uint16_t channels, std::uint16_t bits) {
  // The block align is channels × bits / 8, so Pcm(2, 16) declares 4-byte frames and Pcm(1, 8)
  // declares 1-byte frames; format tag 1 is plain PCM.
  return FmtBody(1, channels, 44100, bits, static_cast<std::uint16_t>(channels * bits / 8));
}

Bytes List() {
  // Builds an INFO list with a single INAM entry: the four-byte id, then a little-endian size,
  // then the text after the id.
  Bytes info = Text("INFO");
  const Bytes inam = Text("INAMA title\0");
  info.insert(info.end(), inam.begin(), inam.begin() + 4);
  PutLE32(info, 8);
  info.insert(info.end(), inam.begin() + 4, inam.end());
  return info;
}

/// An RF64 file of `chunks` ("data" among them), its "ds64" first with the true sizes.
Bytes Rf64File(const std::vector<Chunk>& chunks, std::uint64_t data_bytes, std::uint32_t frame_bytes) {
  // The "ds64" chunk goes first and carries the data size and the sample count; with 20004 stereo
  // bytes and 4-byte frames, that count is 5001. The "data" chunk's own 32-bit size becomes
  // 0xFFFFFFFF, which tells a reader to take the size from "ds64".
  std::vector<Chunk> all{{"ds64", Ds64Body(0, data_bytes, data_bytes / frame_bytes)}};
  for (const Chunk& c : chunks) all.push_back(c.id == "data" ? Chunk("data", c.body, 0xFFFFFFFFu) : c);
  // The RIFF size field inside "ds64" is patched only after Rf64 has built the whole file, because
  // only then is the file's length known.
  Bytes file = Rf64(all);
  // The RIFF size in "ds64": the file's, less 8.
  const std::uint64_t riff = file.size() - 8;
  // Bytes 20 to 27 are the first eight bytes of the "ds64" body, which come after "RF64", the
  // size, "WAVE", "ds64" and its size; they hold the 64-bit RIFF size, low byte first.
  for (int i = 0; i < 8; ++i) file[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  return file;
}

// One file to be converted with --keep-foreign-metadata; name becomes the test's suffix, and file
// is written to the folder byte for byte.
struct KeptCase {
  std::string name;
  std::string extension;  ///< the name flac -d writes: .wav, .rf64 or .w64
  Bytes file;
};

std::vector<KeptCase> KeptCases() {
  // 4 × 5001 bytes make 5001 frames of 16-bit stereo.
  const Bytes stereo = Samples(4 * 5001);
  // The chunks sit both before and after "data", and "odd " has an odd length of 3.
  const std::vector<Chunk> rich = {
      {"bext", Bytes(602, 'D')}, {"fmt ", Pcm(2, 16)}, {"LIST", List()},  {"iXML", Text("<BWFXML/>")},
      {"data", stereo},          {"cue ", Bytes(4, 0)}, {"smpl", Bytes(36, 1)}, {"odd ", Text("abc")}};
  // The masks match or clash with the channel count on purpose: 0xB sets three speaker bits for
  // three channels, 0x9 sets two for two, and 0x63F sets eight for seven.
  return {
      {"plain_pcm", ".wav", Riff({{"fmt ", Pcm(2, 16)}, {"data", stereo}})},
      {"metadata_before_and_after", ".wav", Riff(rich)},
      {"odd_sized_data_and_chunks", ".wav",
       Riff({{"fmt ", Pcm(1, 8)}, {"JUNK", Bytes(3, 0)}, {"data", Samples(1001)}, {"id3 ", Text("ID3x")},
             {"LIST", List()}, {"note", Text("x")}})},
      {"extensible_24", ".wav", Riff({{"fmt ", Extensible(2, 24, 0x3)}, {"LIST", List()}, {"data", Samples(6 * 999)}})},
      {"extensible_two_one", ".wav",
       Riff({{"fmt ", Extensible(3, 16, 0xB)}, {"data", Samples(6 * 999)}, {"cue ", Bytes(28, 2)}})},
      {"extensible_five_one", ".wav", Riff({{"fmt ", Extensible(6, 16, 0x3F)}, {"data", Samples(12 * 777)}})},
      {"extensible_more_speakers_than_channels", ".wav",
       Riff({{"fmt ", Extensible(7, 16, 0x63F)}, {"data", Samples(14 * 777)}})},
      {"extensible_left_and_lfe", ".wav", Riff({{"fmt ", Extensible(2, 16, 0x9)}, {"data", Samples(4 * 777)}})},
      {"rf64", ".rf64", Rf64File({{"fmt ", Pcm(2, 16)}, {"bext", Bytes(602, 'B')}, {"data", stereo}, {"LIST", List()}},
                                 stereo.size(), 4)},
      {"wave64", ".w64", Wave64({{"fmt ", Pcm(2, 16)}, {"data", stereo}})},
      {"wave64_metadata", ".w64", Wave64({{"fmt ", Pcm(2, 16)}, {"list", List()}, {"data", Samples(4 * 1003)}})},
  };
}

// The folder's path goes to RunVornek, and the bare names in args are then looked for there.
CliRun Vornek(const TempDir& dir, const std::vector<std::string>& args) {
  return RunVornek(VORNEK_CLI_FILE, dir.Path().string(), args);
}

class KeepForeign : public testing::TestWithParam<KeptCase> {};

// Each KeptCase runs once, under its own name.
TEST_P(KeepForeign, FlacGivesBackTheVeryFile) {
  VORNEK_REQUIRE(MissingTool("flac"));
  const KeptCase& c = GetParam();
  TempDir dir;
  // The input takes the extension that flac -d writes back, so the round trip compares files of
  // the same kind.
  const std::string input = "in" + c.extension;
  WriteBytes(dir.File(input), c.file);
  const CliRun run = Vornek(dir, {"-q", "--keep-foreign-metadata", input});
  ASSERT_EQ(run.status, 0) << run.err;
  // The shell first changes into the folder, so in.flac and back.* are relative names; flac's
  // standard error is thrown away, and only its exit status counts.
  ASSERT_EQ(std::system(("cd '" + dir.Path().string() +
                         "' && flac -s -d --keep-foreign-metadata in.flac -o back" + c.extension + " 2>/dev/null")
                            .c_str()),
            0);
  // EXPECT_TRUE on == keeps a failure from printing both byte vectors in full, as EXPECT_EQ would.
  EXPECT_TRUE(ReadBytes(dir.File("back" + c.extension)) == c.file) << "flac -d gives back another file";
  // The FLAC itself is whole: its samples are the file's.
  const Decoded d = DecodeFlac(dir.File("in.flac"));
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.md5_ok);
}

// Test names come from the case names, which use only letters, digits and underscores, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Entry, KeepForeign, testing::ValuesIn(KeptCases()),
                         [](const testing::TestParamInfo<KeptCase>& p) { return p.param.name; });

struct RefusedCase {
  std::string name;
  Bytes file;
  // This is matched as a substring of standard error, not as the whole message.
  std::string said;  ///< a part of the failure
};

std::vector<RefusedCase> RefusedCases() {
  const Bytes data = Samples(4 * 1000);
  Bytes fmt18 = Pcm(2, 16);
  // The PCM body is lengthened to 18 bytes with zeros.
  fmt18.resize(18, 0);
  Bytes junk_before = Text("junk");
  const Bytes plain = Riff({{"fmt ", Pcm(2, 16)}, {"data", data}});
  // A junk_before file is "junk" followed by a complete RIFF file, so the file does not begin with
  // the RIFF id.
  junk_before.insert(junk_before.end(), plain.begin(), plain.end());
  Bytes trailing = plain;
  // One byte more after the last chunk makes the file run past its chunks.
  trailing.push_back('x');
  // slots_wider declares 6-byte frames for 16-bit stereo, where 4 bytes would do.
  // data_size_left_open declares a size of 0, and data_cut_short declares 8000 bytes over 4000.
  // riff_size_wrong flips the lowest bit of byte 4, the size's low byte, so the size is off by
  // one.
  return {
      {"float", Riff({{"fmt ", FmtBody(3, 2, 44100, 32, 8)}, {"data", data}}), "IEEE float samples"},
      {"alaw", Riff({{"fmt ", FmtBody(6, 2, 8000, 8, 2)}, {"fact", Bytes(4, 0)}, {"data", data}}), "A-law"},
      {"slots_wider_than_samples", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 6)}, {"data", Samples(6 * 100)}}),
       "slots wider"},
      {"valid_bits_below_the_container",
       Riff({{"fmt ", ExtensibleFmtBody(2, 44100, 32, 24, false)}, {"data", Samples(8 * 100)}}), "\"fmt \" chunk"},
      {"eighteen_byte_fmt", Riff({{"fmt ", fmt18}, {"data", data}}), "\"fmt \" chunk"},
      {"extensible_stereo_16", Riff({{"fmt ", Extensible(2, 16, 0x3)}, {"data", data}}), "\"fmt \" chunk"},
      {"extensible_no_mask", Riff({{"fmt ", Extensible(2, 24, 0)}, {"data", Samples(6 * 100)}}), "\"fmt \" chunk"},
      {"plain_24_bits", Riff({{"fmt ", Pcm(2, 24)}, {"data", Samples(6 * 100)}}), "\"fmt \" chunk"},
      {"junk_before", junk_before, "does not begin"},
      {"lower_case_riff", [&] { Bytes f = plain; f[0] = 'r'; return f; }(), "not spelled as flac reads one"},
      {"bw64", Rf64({{"ds64", Ds64Body(0, data.size(), 1000)}, {"fmt ", Pcm(2, 16)}, {"data", data, 0xFFFFFFFFu}},
                    "BW64"),
       "not spelled as flac reads one"},
      {"bytes_after_the_chunks", trailing, "do not end where the file ends"},
      {"data_size_left_open", Riff({{"fmt ", Pcm(2, 16)}, {"data", data, 0u}}), "\"data\" chunk"},
      {"data_cut_short", Riff({{"fmt ", Pcm(2, 16)}, {"data", data, 8000u}}), "\"data\" chunk"},
      {"riff_size_wrong", [&] { Bytes f = plain; f[4] ^= 1; return f; }(), "container's size"},
  };
}

class KeepForeignRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(KeepForeignRefused, BeforeAnythingIsWritten) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("in.wav"), c.file);
  const CliRun run = Vornek(dir, {"--keep-foreign-metadata", "in.wav"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vornek: in.wav: --keep-foreign-metadata "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  // Only the input remains, so a refused file leaves no FLAC behind and no partial file either.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.wav"});
}

INSTANTIATE_TEST_SUITE_P(Entry, KeepForeignRefused, testing::ValuesIn(RefusedCases()),
                         [](const testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

}  // namespace
}  // namespace vornek::test
