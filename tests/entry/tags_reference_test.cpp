// SPDX-License-Identifier: BSD-3-Clause
// `vornek --tags` against ffmpeg: tagged WAV files made by ffmpeg, by sox and by hand,
// each converted by both; every comment ffmpeg writes (but its own "encoder") comes out
// of Vornek the same, name case included, and Vornek adds only the ID3 fields ffmpeg
// leaves out. Then what the option does besides: warnings, and nothing without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_cli.h"
#include "support/tools.h"
#include "support/wav_writer.h"

namespace vornek::test {
namespace {

bool RunQuietly(const std::string& command) {
  // The subshell lets the redirection cover every part of a compound command; the result is true
  // only when the command's status is zero.
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

/// What `command` prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  // If popen fails, the output is empty. pclose's status is ignored, so a failing command still
  // returns whatever it printed.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

/// The comments of a FLAC file as metaflac lists them, one "NAME=value" a line.
std::vector<std::string> Comments(const std::string& flac) {
  // "=-" sends the tags to standard output.
  const std::string text = Output("metaflac --export-tags-to=- '" + flac + "'");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Lines are split on newlines; any text after the last newline is dropped.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Info(const std::vector<std::pair<std::string, std::string>>& fields) {
  Bytes out = Text("INFO");
  for (const auto& [id, value] : fields) {
    // The value carries its terminating NUL, and the size counts it; "first" is stored as 6 bytes.
    const Bytes text = Text(value + std::string(1, '\0'));
    out.insert(out.end(), id.begin(), id.end());
    PutLE32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // An odd-sized entry gets one zero pad byte that its size does not count; "Rock" takes 5 bytes
    // plus a pad.
    if ((text.size() & 1) != 0) out.push_back(0);
  }
  return out;
}

/// An ID3v2.3 tag of Latin-1 text frames.
Bytes Id3(const std::vector<std::pair<std::string, std::string>>& frames) {
  Bytes body;
  for (const auto& [id, value] : frames) {
    body.insert(body.end(), id.begin(), id.end());
    // The frame size counts the value plus the one encoding byte, so "id3 title" gives 10.
    const std::uint32_t size = static_cast<std::uint32_t>(value.size() + 1);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(size >> shift));
    // These are two zero flag bytes and a zero encoding byte, which marks the text as Latin-1; the
    // value follows with no terminator.
    body.insert(body.end(), {0, 0, 0});
    body.insert(body.end(), value.begin(), value.end());
  }
  Bytes tag = Text("ID3");
  // The header is version 3.0 with no flags.
  tag.insert(tag.end(), {3, 0, 0});
  const auto size = static_cast<std::uint32_t>(body.size());
  // The tag size is stored syncsafe, seven bits per byte with the top bit clear: a body of 200
  // bytes becomes 00 00 01 48.
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

/// `wav` with `chunk` appended after everything it holds, its RIFF size made good.
void Append(const std::string& wav, const std::string& id, const Bytes& body) {
  Bytes file = ReadBytes(wav);
  file.insert(file.end(), id.begin(), id.end());
  PutLE32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  // An odd body gets a pad byte after it, which its size does not count.
  if ((body.size() & 1) != 0) file.push_back(0);
  // After appending, the RIFF size at bytes 4 to 7 is rewritten as the file length less 8, or a
  // reader would stop before the new chunk.
  const auto riff = static_cast<std::uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  WriteBytes(wav, file);
}

// 400 bytes make 200 frames of 16-bit mono at 8000 Hz, matching kFmt.
const Bytes kSamples(400, 0x11);
const Bytes kFmt = FmtBody(1, 1, 8000, 16, 2);

struct ReferenceCase {
  std::string name;
  std::string tool;                 ///< "ffmpeg", "sox", or "" (by hand)
  std::string make;                 ///< the command that writes {wav}
  // This may be null; it runs after make, so it can either add to the file a tool wrote or write
  // the whole file itself.
  std::function<void(const std::string& wav)> by_hand;  ///< writes or adds to the file
  // These are "NAME=value" lines that are added to ffmpeg's list before the comparison.
  std::vector<std::string> only_ours;  ///< comments Vornek adds that ffmpeg drops
};

// This lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

const std::string kTone = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.3 ";

const std::vector<ReferenceCase>& Cases() {
  // A function-local static is built once, so the reference returned stays valid for ValuesIn.
  static const std::vector<ReferenceCase> cases = {
      {"ffmpeg_every_field", "ffmpeg",
       kTone + "-metadata title=Title -metadata artist='The Artist' -metadata album=Album -metadata comment='A "
               "comment' -metadata date=2021 -metadata genre=Jazz -metadata track=4 -metadata copyright='(c) Us' "
               "-metadata language=eng -metadata encoded_by=Me -metadata IENG=Engineer -metadata ISRC=USABC2100001 "
               "-metadata ISMP=00:00:01 -metadata IKEY=keys {wav}",
       nullptr, {}},
      {"ffmpeg_utf8", "ffmpeg",
       kTone + "-metadata title='Ünïcødé ☃' -metadata artist='日本語' -metadata album='Ελληνικά' {wav}", nullptr, {}},
      {"ffmpeg_rf64", "ffmpeg", kTone + "-rf64 always -metadata title=Wide -metadata artist=Sixty-four {wav}",
       nullptr, {}},
      {"ffmpeg_none", "ffmpeg", kTone + "{wav}", nullptr, {}},
      {"sox_comment", "sox", "sox -n -r 8000 -c 1 -b 16 --comment 'sox comment' {wav} synth 0.3 sine 440", nullptr,
       {}},
      {"sox_with_list_after_the_data", "sox", "sox -n -r 8000 -c 2 -b 16 {wav} synth 0.3 sine 440",
       [](const std::string& wav) {
         // The LIST is appended after the data chunk that sox wrote.
         Append(wav, "LIST", Info({{"INAM", "Added"}, {"IART", "Later"}, {"ICMT", "after the data"}}));
       },
       {}},
      {"hand_repeated_and_unknown_ids", "",
       "",
       [](const std::string& wav) {
         // INAM appears twice, and IXYZ is not a standard INFO id.
         WriteBytes(wav, Riff({{"fmt ", kFmt},
                               {"LIST", Info({{"INAM", "first"}, {"ITRK", "1"}, {"IENG", "Eng"}, {"INAM", "second"},
                                              {"IPRT", "2"}, {"ISFT", "tool"}, {"IXYZ", "own id"}})},
                               {"data", kSamples}}));
       },
       {}},
      {"hand_two_lists_around_the_data", "",
       "",
       [](const std::string& wav) {
         // Each LIST on either side of the data has an IGNR entry.
         WriteBytes(wav, Riff({{"fmt ", kFmt},
                               {"LIST", Info({{"IGNR", "Rock"}, {"ICRD", "1999-01-01"}})},
                               {"data", kSamples},
                               {"LIST", Info({{"IGNR", "Pop"}, {"ICOP", "none"}})}}));
       },
       {}},
      {"hand_id3_beside_info", "",
       "",
       [](const std::string& wav) {
         // An "id3 " chunk sits beside the INFO list, and the two titles differ.
         WriteBytes(wav, Riff({{"fmt ", kFmt},
                               {"LIST", Info({{"INAM", "info title"}})},
                               {"data", kSamples},
                               {"id3 ", Id3({{"TIT2", "id3 title"}, {"TPE1", "id3 artist"}, {"TCOM", "Composer"}})}}));
       },
       {"artist=id3 artist", "COMPOSER=Composer"}},
  };
  return cases;
}

class TagsLikeFfmpeg : public testing::TestWithParam<ReferenceCase> {};

TEST_P(TagsLikeFfmpeg, SameCommentsAsFfmpeg) {
  const ReferenceCase& c = GetParam();
  VORNEK_REQUIRE(MissingTool("ffmpeg"));
  VORNEK_REQUIRE(MissingTool("metaflac"));
  // ffmpeg and metaflac are needed in every case; sox is needed only for the cases it makes.
  if (!c.tool.empty()) VORNEK_REQUIRE(MissingTool(c.tool));
  TempDir dir;
  const std::string wav = dir.File("in.wav");
  if (!c.make.empty()) {
    std::string make = c.make;
    // Only the first "{wav}" is replaced, with the path in single quotes.
    make.replace(make.find("{wav}"), 5, "'" + wav + "'");
    ASSERT_TRUE(RunQuietly(make)) << make;
  }
  if (c.by_hand) c.by_hand(wav);

  const CliRun run = RunVornek(VORNEK_CLI_FILE, dir.Path().string(), {"-q", "--tags", "in.wav"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  EXPECT_EQ(run.err, "");
  // ffmpeg converts the same WAV, and its FLAC is the reference.
  ASSERT_TRUE(RunQuietly("ffmpeg -v error -y -i '" + wav + "' '" + dir.File("ffmpeg.flac") + "'"));

  std::vector<std::string> expected = Comments(dir.File("ffmpeg.flac"));
  // ffmpeg adds an "encoder" comment naming itself, which Vornek is not expected to write.
  std::erase_if(expected, [](const std::string& line) { return line.starts_with("encoder="); });
  expected.insert(expected.end(), c.only_ours.begin(), c.only_ours.end());
  std::vector<std::string> ours = Comments(dir.File("in.flac"));
  // Both lists are sorted so the order of the comments does not matter, while duplicates still
  // count.
  std::sort(expected.begin(), expected.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(Output("metaflac --show-vendor-tag '" + dir.File("in.flac") + "'"), "VENDOR=Duzode\n");
}

INSTANTIATE_TEST_SUITE_P(Files, TagsLikeFfmpeg, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReferenceCase>& i) { return i.param.name; });

TEST(TagsOption, WithoutItTheFileIsTheSameAndWithItDamageIsAWarning) {
  TempDir dir;
  const Bytes damaged_list = [] {
    // The INAM entry claims 99 bytes, but the list ends right after its size.
    Bytes list = Text("INFOINAM");
    PutLE32(list, 99);
    return list;
  }();
  WriteBytes(dir.File("a.wav"), Riff({{"fmt ", kFmt}, {"LIST", Info({{"INAM", "t"}})}, {"data", kSamples}}));
  WriteBytes(dir.File("b.wav"), Riff({{"fmt ", kFmt}, {"data", kSamples}}));
  WriteBytes(dir.File("c.wav"), Riff({{"fmt ", kFmt}, {"LIST", damaged_list}, {"data", kSamples}}));

  // The tags change the comment block only, and only with the option.
  CliRun run = RunVornek(VORNEK_CLI_FILE, dir.Path().string(), {"-q", "a.wav", "b.wav"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("a.flac")), ReadBytes(dir.File("b.flac")));

  // -f is needed because a.flac already exists from the run above; the status must still be 0
  // despite c.wav's damaged list.
  run = RunVornek(VORNEK_CLI_FILE, dir.Path().string(), {"-f", "--tags", "--json", "a.wav", "c.wav"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  EXPECT_NE(ReadBytes(dir.File("a.flac")), ReadBytes(dir.File("b.flac")));
  EXPECT_NE(run.err.find("warning: c.wav: its LIST/INFO chunk is damaged"), std::string::npos) << run.err;
  // The same warning also shows up in the JSON "warnings" array.
  EXPECT_NE(run.out.find("\"warnings\": [\"c.wav: its LIST/INFO chunk is damaged"), std::string::npos) << run.out;
  // The undamaged a.wav must draw no warning.
  EXPECT_EQ(run.err.find("a.wav"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vornek::test
