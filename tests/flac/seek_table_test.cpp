// SPDX-License-Identifier: BSD-3-Clause
// The SEEKTABLE and PADDING blocks the command may ask for: the points laid down as
// flac lays them, filled with the frames that hold them on every kind of run (one
// encoder, segments joined from several, libFLAC's own threads), and the stream around
// them whole: flac tests it, seeks in it, and finds the table it writes itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "flac/flac_binding.h"
#include "flac/flac_fixtures.h"
#include "flac/flac_out.h"
#include "flac/frame_renumber.h"
#include "flac/seek_table.h"
#include "support/files.h"
#include "support/tools.h"
#include "support/wav_writer.h"

namespace vornek {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TSeekPointRule::TKind;

TSeekPointRule Seconds(double s) { return {Kind::skSeconds, 0, s}; }
TSeekPointRule Count(std::uint64_t n) { return {Kind::skCount, n, 0}; }
TSeekPointRule Sample(std::uint64_t n) { return {Kind::skSample, n, 0}; }

struct TargetCase {
  const char* name;
  std::vector<TSeekPointRule> rules;
  std::uint32_t rate;
  std::optional<std::uint64_t> total;
  std::optional<std::vector<std::uint64_t>> targets;
};

TEST(SeekTargets, AreLaidDownAsFlacLaysThem) {
  const TargetCase cases[] = {
      {"every_second", {Seconds(1)}, 100, 350, std::vector<std::uint64_t>{0, 100, 200, 300}},
      {"total_a_multiple", {Seconds(1)}, 100, 300, std::vector<std::uint64_t>{0, 100, 200}},
      {"fraction_of_a_second", {Seconds(0.25)}, 10, 10, std::vector<std::uint64_t>{0, 2, 4, 6, 8}},
      {"spacing_below_a_sample", {Seconds(0.01)}, 10, 10, std::vector<std::uint64_t>{}},
      {"evenly_spaced", {Count(3)}, 100, 10, std::vector<std::uint64_t>{0, 3, 6}},
      {"samples_past_the_end_left_out", {Sample(5), Sample(10), Sample(11)}, 100, 10,
       std::vector<std::uint64_t>{5}},
      {"union_each_once", {Sample(100), Seconds(1), Count(2)}, 100, 300, std::vector<std::uint64_t>{0, 100, 150, 200}},
      {"unknown_length_only_samples", {Seconds(1), Count(4), Sample(7)}, 100, std::nullopt,
       std::vector<std::uint64_t>{7}},
      {"empty_stream", {Seconds(1)}, 100, 0, std::vector<std::uint64_t>{}},
      // flac's bound: no more than 32768 points, further apart.
      {"bounded", {Seconds(1)}, 1, 65536 * 2 + 1, std::nullopt},
      {"too_many", {Count(kMaxSeekPoints + 1)}, 1, kMaxSeekPoints + 5, std::nullopt},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto targets = SeekTargets(c.rules, c.rate, c.total);
    if (std::string(c.name) == "bounded") {
      ASSERT_TRUE(targets);
      ASSERT_EQ(targets->size(), kMaxSpacedPoints);
      EXPECT_EQ((*targets)[1], 4u);  // 131073 / 32768
      continue;
    }
    EXPECT_EQ(targets, c.targets);
  }
}

std::uint64_t Be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

TEST(SeekTable, EachPointIsTheFrameHoldingItsTargetAndTheRestArePlaceholders) {
  // Frames of 10 samples; targets 0, 5 (the same frame as 0), 25, 40 (never reached).
  TSeekTable table({0, 5, 25, 40});
  table.NoteFrame(10, 100);
  table.NoteFrame(10, 90);
  table.NoteFrame(10, 80);
  table.NoteFrame(7, 50);
  const Bytes body = table.Body();
  ASSERT_EQ(body.size(), 4u * 18);
  const std::uint64_t placeholder = ~std::uint64_t{0};
  const std::uint64_t expected[4][3] = {{0, 0, 10}, {20, 190, 10}, {placeholder, 0, 0}, {placeholder, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Be(&body[18 * i], 8), expected[i][0]);
    EXPECT_EQ(Be(&body[18 * i + 8], 8), expected[i][1]);
    EXPECT_EQ(Be(&body[18 * i + 16], 2), expected[i][2]);
  }
}

/// The metadata blocks of a FLAC file: type, last flag, body; and where the frames start.
struct Block {
  int type;
  bool last;
  Bytes body;
};
std::vector<Block> Blocks(const Bytes& file, std::size_t& audio) {
  std::vector<Block> blocks;
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= file.size();) {
    last = (file[at] & 0x80) != 0;
    const std::size_t length = Be(&file[at + 1], 3);
    blocks.push_back({file[at] & 0x7F, last, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                   file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length))});
    at += 4 + length;
  }
  audio = at;
  return blocks;
}

enum class Path { kSingle, kSegments, kLibraryThreads };

struct RunCase {
  const char* name;
  Path path;
  std::size_t frames;
  std::size_t stated_frames = 0;  ///< what the input's size foretells, if more than it holds
};

constexpr std::uint32_t kRate = 8000;
constexpr std::uint32_t kBlock = 4608;

Bytes Convert(const RunCase& c, const std::vector<std::int32_t>& signal, const std::string& path,
              std::vector<TSeekPointRule> points, std::optional<std::uint32_t> padding) {
  test::PcmInput input(test::ToPcm(signal, 16), 16, 2, kRate);
  input.stated_size = static_cast<std::int64_t>(c.stated_frames * 4);
  TFLACOut out;
  out.SetInput(&input);
  out.SetFileName(path);
  out.SetCompressionLevel(2);
  out.GetTags().Clear();
  out.SetSeekPoints(std::move(points));
  out.SetPadding(padding);
  switch (c.path) {
    case Path::kSingle: out.SetEncoderThreads(1); break;
    case Path::kSegments:
      out.SetEncoderThreads(3);
      out.SetSegmentBlocks(2);
      out.SetThreading(TFLACOut::TThreading::thSegments);
      break;
    case Path::kLibraryThreads:
      out.SetEncoderThreads(2);
      out.SetThreading(TFLACOut::TThreading::thLibrary);
      break;
  }
  const test::RunResult run = test::RunAndWait(out);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  return test::ReadBytes(path);
}

class SeekTableRuns : public testing::TestWithParam<RunCase> {};

TEST_P(SeekTableRuns, EveryPointLeadsToTheFrameOfItsTarget) {
  const RunCase& c = GetParam();
  test::BindingGuard binding;
  if (c.path == Path::kLibraryThreads) {
    LoadLibFLAC();
    if (!LibFLACLoaded() || !LibFLAC().FLAC__stream_encoder_set_num_threads)
      GTEST_SKIP() << "the loaded libFLAC has no threads of its own (before 1.5); the stage on libFLAC 1.5.0 "
                      "runs this case";
  }
  test::TempDir dir;
  const std::vector<std::int32_t> signal = test::TestSignal(c.frames, 2, 16, 3);
  // Every second, a sample inside the third frame, and one never reached.
  const std::vector<TSeekPointRule> rules = {Seconds(1), Sample(2 * kBlock + 100), Sample(1u << 30)};
  const Bytes file = Convert(c, signal, dir.File("out.flac"), rules, 1000);
  const Bytes plain = Convert(c, signal, dir.File("plain.flac"), {}, std::nullopt);

  std::size_t audio = 0;
  const std::vector<Block> blocks = Blocks(file, audio);
  std::vector<std::uint64_t> targets;  // as the input's size foretells them
  const std::size_t foretold = std::max(c.frames, c.stated_frames);
  for (std::uint64_t s = 0; s < foretold; s += kRate) targets.push_back(s);
  if (2 * kBlock + 100 < foretold) targets.push_back(2 * kBlock + 100);
  std::sort(targets.begin(), targets.end());
  if (c.frames == 0) {
    // An input of no bytes has no size to foretell the stream by: the points at a
    // sample stay placeholders, as flac leaves them for an input of unknown length.
    ASSERT_EQ(blocks.size(), 4u);
    ASSERT_EQ(blocks[1].type, 3);
    for (std::size_t at = 0; at < blocks[1].body.size(); at += 18)
      EXPECT_EQ(Be(&blocks[1].body[at], 8), ~std::uint64_t{0});
    return;
  }
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].type, 0);
  EXPECT_EQ(blocks[1].type, 3);
  EXPECT_EQ(blocks[2].type, 4);
  EXPECT_EQ(blocks[3].type, 1);
  EXPECT_EQ(blocks[3].body, Bytes(1000, 0));
  for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].last, i + 1 == blocks.size());

  // The frames are those of the stream without the blocks, and so are the samples.
  std::size_t plain_audio = 0;
  const std::vector<Block> plain_blocks = Blocks(plain, plain_audio);
  ASSERT_EQ(plain_blocks.size(), 2u);
  EXPECT_TRUE(Bytes(file.begin() + static_cast<std::ptrdiff_t>(audio), file.end()) ==
              Bytes(plain.begin() + static_cast<std::ptrdiff_t>(plain_audio), plain.end()));
  const test::Decoded d = test::DecodeFlac(dir.File("out.flac"));
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.md5_ok);
  EXPECT_TRUE(d.samples == signal);

  const Bytes& table = blocks[1].body;
  // A point the stream never reached is kept, as a placeholder at the end.
  ASSERT_EQ(table.size(), 18 * targets.size());
  std::size_t points = 0;
  std::uint64_t previous = 0;
  for (std::size_t at = 0; at < table.size(); at += 18) {
    const std::uint64_t sample = Be(&table[at], 8);
    const std::uint64_t offset = Be(&table[at + 8], 8);
    const std::uint64_t samples = Be(&table[at + 16], 2);
    if (sample == ~std::uint64_t{0}) continue;
    SCOPED_TRACE(sample);
    ++points;
    if (points > 1) {
      EXPECT_GT(sample, previous);
    }
    previous = sample;
    EXPECT_EQ(sample % kBlock, 0u);
    EXPECT_EQ(samples, std::min<std::uint64_t>(kBlock, c.frames - sample));
    ASSERT_LT(audio + offset, file.size());
    EXPECT_EQ(FrameNumber(&file[audio + offset], file.size() - audio - offset), sample / kBlock);
    // Some target lies in this frame.
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [&](std::uint64_t t) { return t >= sample && t < sample + samples; }));
  }
  std::vector<std::uint64_t> frames_of_targets;
  for (const std::uint64_t t : targets)
    if (t < c.frames) frames_of_targets.push_back(t / kBlock);
  frames_of_targets.erase(std::unique(frames_of_targets.begin(), frames_of_targets.end()), frames_of_targets.end());
  EXPECT_EQ(points, frames_of_targets.size());

  // The other runs write the same stream.
  if (c.path != Path::kSingle) {
    const Bytes single =
        Convert({c.name, Path::kSingle, c.frames, c.stated_frames}, signal, dir.File("single.flac"), rules, 1000);
    EXPECT_TRUE(single == file) << "the run writes another stream than the single encoder";
  }

  if (test::MissingTool("flac")) return;
  // flac takes the stream whole, and a decode from a point in the middle gives the
  // samples from there.
  EXPECT_EQ(std::system(("flac -s -t '" + dir.File("out.flac") + "' 2>/dev/null").c_str()), 0);
  if (c.frames > 3 * kRate && c.stated_frames == 0) {
    const std::uint64_t skip = 2 * kRate + 77;
    ASSERT_EQ(std::system(("flac -s -d -f --force-raw-format --endian=little --sign=signed --skip=" +
                           std::to_string(skip) + " '" + dir.File("out.flac") + "' -o '" + dir.File("tail.raw") +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    const Bytes tail = test::ReadBytes(dir.File("tail.raw"));
    const std::vector<std::int32_t> rest(signal.begin() + static_cast<std::ptrdiff_t>(2 * skip), signal.end());
    EXPECT_TRUE(tail == test::ToPcm(rest, 16));
    // flac lays the same table down over the same frames.
    test::WriteBytes(dir.File("in.wav"), test::SimpleWav(1, 2, kRate, 16, test::ToPcm(signal, 16)));
    ASSERT_EQ(std::system(("flac -s -f -2 -b 4608 -S 1s -S " + std::to_string(2 * kBlock + 100) +
                           " --no-padding '" + dir.File("in.wav") + "' -o '" + dir.File("ref.flac") +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    std::size_t ref_audio = 0;
    const std::vector<Block> ref = Blocks(test::ReadBytes(dir.File("ref.flac")), ref_audio);
    ASSERT_GE(ref.size(), 2u);
    EXPECT_EQ(ref[1].type, 3);
    EXPECT_TRUE(ref[1].body == table);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FlacOut, SeekTableRuns,
    testing::Values(RunCase{"single", Path::kSingle, 10 * kRate + 333}, RunCase{"single_one_frame", Path::kSingle, 1},
                    RunCase{"single_empty", Path::kSingle, 0},
                    RunCase{"segments", Path::kSegments, 10 * kRate + 333},
                    RunCase{"segments_whole_blocks", Path::kSegments, 12 * kBlock},
                    RunCase{"single_cut_short", Path::kSingle, 3 * kRate + 5, 6 * kRate},
                    RunCase{"segments_cut_short", Path::kSegments, 3 * kRate + 5, 6 * kRate},
                    RunCase{"library_threads", Path::kLibraryThreads, 10 * kRate + 333}),
    [](const testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vornek
