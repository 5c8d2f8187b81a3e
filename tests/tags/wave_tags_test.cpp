// SPDX-License-Identifier: BSD-3-Clause
// The tag readers of a WAV file (LIST/INFO, ID3v2, bext) and their walk over the file,
// on small byte fixtures, damaged and hostile ones among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/stream.h"
#include "support/wav_writer.h"
#include "tags/bext.h"
#include "tags/id3v2.h"
#include "tags/riff_info.h"
#include "tags/tag_text.h"
#include "tags/wave_tags.h"

namespace vornek {

// Lets gtest print a comment as name=value when a comparison of comment lists fails.
void PrintTo(const TTagComment& c, std::ostream* os) { *os << c.Name << "=" << c.Value; }

namespace {

using test::Bytes;
using Comments = std::vector<TTagComment>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Le32(std::uint32_t value) {
  Bytes out;
  test::PutLE32(out, value);
  return out;
}

/// An INFO field: id, size, text, and the pad byte after an odd size.
Bytes Field(const std::string& id, const Bytes& text, bool pad = true) {
  // The size field counts the text alone, so "odd" gets 3 and a pad byte follows unless `pad` is
  // false.
  Bytes out = Cat({Text(id), Le32(static_cast<std::uint32_t>(text.size())), text});
  if (pad && (text.size() & 1) != 0) out.push_back(0);
  return out;
}

// The body of a LIST chunk: the "INFO" list type and its fields, without the "LIST" id and size
// that Riff adds.
Bytes Info(std::initializer_list<Bytes> fields) { return Cat({Text("INFO"), Cat(fields)}); }

// ---------------------------------------------------------------------------------
// Text

TEST(TagText, Utf8IsToldFromOtherBytes) {
  struct Case {
    const char* bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"plain", true},         {"Caf\xC3\xA9", true},  {"\xE2\x82\xAC", true},     {"\xF0\x9F\x8E\xB5", true},
      {"Caf\xE9", false},      {"\xC3", false},        {"\xC0\xAF", false},        {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\x80", false},       {"\xE2\x82", false},
  };
  // Each row gives raw bytes and whether IsUtf8 must accept them; the rejected rows include
  // single-byte legacy text, cut-short sequences, a lone continuation byte and malformed
  // multi-byte forms.
  for (const Case& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.bytes;
}

TEST(TagText, Windows1252AndUtf16BecomeUtf8) {
  // Text that is not valid UTF-8 is read as Windows-1252, bytes in the 0x80 to 0x9F range
  // included, while valid UTF-8 passes unchanged.
  EXPECT_EQ(LegacyTextToUtf8("Caf\xE9 \x80 \x93q\x94"), "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");
  EXPECT_EQ(LegacyTextToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");  // UTF-8 already
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");               // undefined: the same code point
  const Bytes le = {'A', 0, 0x3C, 0xD8, 0xB5, 0xDF, 0x00, 0xD8, 'B', 0, 'C'};  // A, U+1F3B5, lone high, B, odd byte
  // Little-endian: a surrogate pair joins into one code point, the lone high surrogate becomes
  // U+FFFD, and the trailing odd byte is dropped.
  EXPECT_EQ(Utf16ToUtf8(le, false), "A\xF0\x9F\x8E\xB5\xEF\xBF\xBD" "B");
  const Bytes be = {0, 'h', 0xDC, 0x00, 0x00, 'i'};  // h, lone low, i
  // Big-endian: a lone low surrogate also becomes U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(be, true), "h\xEF\xBF\xBDi");
  // The field ends at its first NUL and loses trailing spaces, so the bytes after the NUL are
  // ignored.
  EXPECT_EQ(TrimField(std::string_view("ab  \0junk", 9)), "ab");
  EXPECT_EQ(TrimField("   "), "");
  EXPECT_TRUE(UsableCommentName("IENG"));
  // Names with '=', a control byte, '~' or no characters at all are refused.
  EXPECT_FALSE(UsableCommentName("A=B"));
  EXPECT_FALSE(UsableCommentName(std::string("A\x01", 2)));
  EXPECT_FALSE(UsableCommentName("~"));
  EXPECT_FALSE(UsableCommentName(""));
}

// ---------------------------------------------------------------------------------
// LIST/INFO

struct InfoCase {
  const char* name;
  Bytes body;
  Comments comments;
  // How many warnings the reader must add, compared by count alone.
  std::size_t warnings;
};

// Gives gtest the case name instead of dumping the whole byte body.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// Rows pin down the INFO reader: known ids map to comment names, others such as IENG keep their
// id, and ISFT yields nothing; ITRK and IPRT both feed TRACKNUMBER, and a repeated name keeps its
// first position but its last value; a field of exactly kMaxTagFieldBytes is kept while one byte
// more is dropped with a warning; a field running past the list, or cut inside its header, drops
// every field of the list, earlier good ones too; trailing zeros, a missing pad byte and a
// non-INFO list pass without warnings.
const InfoCase kInfoCases[] = {
    {"names_as_ffmpeg_writes_them",
     Info({Field("INAM", Text("T\0")), Field("IART", Text("A\0")), Field("IPRD", Text("Al\0")),
           Field("ICMT", Text("C\0")), Field("ICRD", Text("2020\0")), Field("IGNR", Text("G\0")),
           Field("ITRK", Text("3\0")), Field("ICOP", Text("Cp\0")), Field("ILNG", Text("eng\0")),
           Field("ITCH", Text("E\0")), Field("ISMP", Text("00:01\0")), Field("ISRC", Text("US1\0")),
           Field("IENG", Text("En\0")), Field("ISFT", Text("Lavf\0"))}),
     {{"title", "T"}, {"artist", "A"}, {"album", "Al"}, {"DESCRIPTION", "C"}, {"date", "2020"},
      {"genre", "G"}, {"TRACKNUMBER", "3"}, {"copyright", "Cp"}, {"language", "eng"}, {"encoded_by", "E"},
      {"timecode", "00:01"}, {"ISRC", "US1"}, {"IENG", "En"}},
     0},
    {"a_repeated_name_keeps_its_last_value_in_its_first_place",
     Info({Field("INAM", Text("one")), Field("ITRK", Text("5")), Field("IART", Text("a")),
           Field("INAM", Text("two")), Field("IPRT", Text("6"))}),
     {{"title", "two"}, {"TRACKNUMBER", "6"}, {"artist", "a"}}, 0},
    {"nul_padding_and_trailing_spaces_are_trimmed_and_empty_fields_dropped",
     Info({Field("INAM", Text(std::string("x  \0\0\0", 6))), Field("IART", Text("   ")), Field("IGNR", {})}),
     {{"title", "x"}}, 0},
    {"windows_1252_where_not_utf8", Info({Field("IART", Text("Caf\xE9")), Field("INAM", Text("Caf\xC3\xA9"))}),
     {{"artist", "Caf\xC3\xA9"}, {"title", "Caf\xC3\xA9"}}, 0},
    {"lower_case_ids_are_known", Info({Field("inam", Text("t"))}), {{"title", "t"}}, 0},
    {"a_missing_pad_byte_is_tolerated", Info({Field("INAM", Text("odd"), false), Field("IART", Text("a"))}),
     {{"title", "odd"}, {"artist", "a"}}, 0},
    {"a_missing_last_pad_byte_is_tolerated", Info({Field("INAM", Text("odd"), false)}), {{"title", "odd"}}, 0},
    {"trailing_zeros_are_padding", Cat({Info({Field("INAM", Text("t"))}), Bytes(5, 0)}), {{"title", "t"}}, 0},
    {"a_field_over_64_kb_is_left_out",
     Info({Field("ICMT", Bytes(kMaxTagFieldBytes + 1, 'x')), Field("INAM", Text("t"))}), {{"title", "t"}}, 1},
    {"a_field_of_64_kb_is_kept", Info({Field("ICMT", Bytes(kMaxTagFieldBytes, 'x'))}),
     {{"DESCRIPTION", std::string(kMaxTagFieldBytes, 'x')}}, 0},
    {"an_id_that_cannot_name_a_comment", Info({Field("I=\x01Z", Text("v")), Field("INAM", Text("t"))}),
     {{"title", "t"}}, 1},
    {"a_field_past_the_list_drops_the_list",
     Cat({Info({Field("INAM", Text("t"))}), Text("IART"), Le32(100), Text("short")}), {}, 1},
    {"a_huge_size_drops_the_list", Cat({Info({Field("INAM", Text("t"))}), Text("IART"), Le32(0xFFFFFFFF)}), {}, 1},
    {"a_list_cut_inside_a_field_header", Cat({Info({Field("INAM", Text("t"))}), Text("IAR")}), {}, 1},
    {"another_list_type_gives_nothing", Cat({Text("adtl"), Field("labl", Text("x"))}), {}, 0},
    {"an_empty_body", {}, {}, 0},
};

class InfoList : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoList, Reads) {
  const InfoCase& c = GetParam();
  TTagFindings found;
  // Takes the LIST body as Info builds it, from the list type on, and fills `found`.
  ReadInfoList(c.body, found);
  EXPECT_EQ(found.Comments, c.comments);
  // On a count mismatch the first warning is printed to show what the reader objected to.
  EXPECT_EQ(found.Warnings.size(), c.warnings) << (found.Warnings.empty() ? "" : found.Warnings[0]);
}

// Names each instance after its case, which is why case names use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, InfoList, testing::ValuesIn(kInfoCases),
                         [](const testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------
// ID3v2

Bytes Syncsafe(std::uint32_t value) {
  // Seven bits per byte with the top bit clear, most significant group first: 1000 gives 00 00 07
  // 68.
  return {static_cast<std::uint8_t>((value >> 21) & 0x7F), static_cast<std::uint8_t>((value >> 14) & 0x7F),
          static_cast<std::uint8_t>((value >> 7) & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
}

Bytes Be32(std::uint32_t value) {
  // Plain big-endian, the frame size form used for version 2.3 here.
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

/// A frame of version `version`: id, size (syncsafe in 2.4), two flag bytes, content.
Bytes Frame(int version, const std::string& id, const Bytes& content, std::uint8_t format = 0) {
  // The size counts the content only, not the ten-byte frame header; `format` is the second flag
  // byte.
  return Cat({Text(id), version == 4 ? Syncsafe(static_cast<std::uint32_t>(content.size()))
                                     : Be32(static_cast<std::uint32_t>(content.size())),
              {0, format}, content});
}

/// A tag: header of `version` and `flags`, then `body` (frames, padding).
Bytes Tag(int version, const Bytes& body, std::uint8_t flags = 0) {
  // A ten-byte header: "ID3", major version, revision 0, flags, then the syncsafe size of the
  // body, which excludes the header.
  return Cat({Text("ID3"), {static_cast<std::uint8_t>(version), 0, flags},
              Syncsafe(static_cast<std::uint32_t>(body.size())), body});
}

/// Unsynchronisation as a writer applies it: a zero after every 0xFF.
Bytes Unsynchronise(const Bytes& bytes) {
  Bytes out;
  for (const std::uint8_t byte : bytes) {
    out.push_back(byte);
    // Every 0xFF gains a following zero, so FF E9 becomes FF 00 E9; frame sizes computed before
    // this no longer match the bytes, so the reader has to undo it before parsing frames.
    if (byte == 0xFF) out.push_back(0);
  }
  return out;
}

// Encoding byte 0 followed by the text.
Bytes Latin(const std::string& text) { return Cat({{0}, Text(text)}); }

struct Id3Case {
  const char* name;
  Bytes tag;
  Comments comments;
  std::size_t warnings;
};

void PrintTo(const Id3Case& c, std::ostream* os) { *os << c.name; }

// Rows pin down the ID3v2 reader: APIC, TSSE and zero padding give nothing; encodings 1 to 3
// decode, and NUL-separated values give one comment each; a COMM described "iTunNORM" is left out
// and an undescribed one becomes DESCRIPTION; a TXXX names its comment in capitals, and one with
// '=' in its name drops silently; of TYER and TDRC the first wins; a compressed v2.3 frame is
// skipped quietly; version 2.2, an oversized text frame, anything past its bounds, a non-syncsafe
// size, a bad frame id or encoding, or a missing header each give one warning and no comments.
const Id3Case kId3Cases[] = {
    {"v23_text_frames",
     Tag(3, Cat({Frame(3, "TIT2", Latin("Song")), Frame(3, "TPE1", Latin("Band")), Frame(3, "TALB", Latin("LP")),
                 Frame(3, "TRCK", Latin("2/9")), Frame(3, "TYER", Latin("1999")), Frame(3, "TCON", Latin("Jazz")),
                 Frame(3, "TPE2", Latin("Various")), Frame(3, "TPOS", Latin("1")), Frame(3, "TSSE", Latin("enc")),
                 Frame(3, "APIC", Bytes(20, 0xFF)), Bytes(16, 0)})),
     {{"title", "Song"}, {"artist", "Band"}, {"album", "LP"}, {"TRACKNUMBER", "2/9"}, {"date", "1999"},
      {"genre", "Jazz"}, {"ALBUMARTIST", "Various"}, {"DISCNUMBER", "1"}},
     0},
    {"v24_encodings_and_several_values",
     Tag(4, Cat({Frame(4, "TIT2", Cat({{1, 0xFF, 0xFE}, {'H', 0, 0xE9, 0}, {0, 0}})),
                 Frame(4, "TPE1", Cat({{2}, {0, 'B', 0, 'E'}})),
                 Frame(4, "TALB", Cat({{3}, Text("Caf\xC3\xA9")})),
                 Frame(4, "TCON", Cat({{3}, Text(std::string("Rock\0Pop\0", 9))})),
                 Frame(4, "TPE2", Cat({{1, 0xFE, 0xFF, 0, 'X', 0, 0, 0xFF, 0xFE, 'Y', 0}})),
                 Frame(4, "TDRC", Latin("2024-05-01"))})),
     {{"title", "H\xC3\xA9"}, {"artist", "BE"}, {"album", "Caf\xC3\xA9"}, {"genre", "Rock"}, {"genre", "Pop"},
      {"ALBUMARTIST", "X"}, {"ALBUMARTIST", "Y"}, {"date", "2024-05-01"}},
     0},
    {"comments_and_user_frames",
     Tag(3, Cat({Frame(3, "COMM", Cat({{0}, Text("eng"), Text(std::string("iTunNORM\0 0000", 14))})),
                 Frame(3, "COMM", Cat({{0}, Text("eng"), Text(std::string("\0Nice one", 9))})),
                 Frame(3, "TXXX", Cat({{0}, Text(std::string("mood\0calm", 9))})),
                 Frame(3, "TXXX", Cat({{0}, Text(std::string("a=b\0x", 5))}))})),
     {{"DESCRIPTION", "Nice one"}, {"MOOD", "calm"}}, 0},
    {"a_name_given_twice_keeps_the_first_frame",
     Tag(3, Cat({Frame(3, "TYER", Latin("1999")), Frame(3, "TDRC", Latin("2000"))})), {{"date", "1999"}}, 0},
    {"v23_unsynchronised_tag",
     Tag(3, Unsynchronise(Cat({Frame(3, "TIT2", {0, 0xFF, 0xE9}), Frame(3, "TPE1", Latin("a"))})), 0x80),
     {{"title", "\xC3\xBF\xC3\xA9"}, {"artist", "a"}}, 0},
    {"v24_unsynchronised_frame_with_length_indicator",
     Tag(4, Frame(4, "TIT2", Cat({Syncsafe(3), {0, 0xFF, 0x00, 'x'}}), 0x03)), {{"title", "\xC3\xBFx"}}, 0},
    {"v23_extended_header_skipped",
     Tag(3, Cat({Be32(6), Bytes(6, 0), Frame(3, "TIT2", Latin("t"))}), 0x40), {{"title", "t"}}, 0},
    {"v24_extended_header_skipped",
     Tag(4, Cat({Syncsafe(6), {1, 0}, Frame(4, "TIT2", Latin("t"))}), 0x40), {{"title", "t"}}, 0},
    {"v23_grouped_and_compressed_frames",
     Tag(3, Cat({Frame(3, "TIT2", Cat({{7}, Latin("t")}), 0x20), Frame(3, "TPE1", Latin("zz"), 0x80)})),
     {{"title", "t"}}, 0},
    {"a_text_frame_over_64_kb", Tag(4, Frame(4, "TIT2", Latin(std::string(kMaxTagFieldBytes, 'x')))), {}, 1},
    {"version_2_2_is_left_out", Tag(2, Cat({Text("TT2"), {0, 0, 2}, Latin("t")})), {}, 1},
    {"a_frame_past_the_tag", Tag(3, Cat({Frame(3, "TIT2", Latin("t")), Text("TPE1"), Be32(1000), {0, 0}})), {}, 1},
    {"a_size_past_the_chunk", Cat({Text("ID3"), {3, 0, 0}, Syncsafe(1000), Frame(3, "TIT2", Latin("t"))}), {}, 1},
    {"a_size_that_is_not_syncsafe", Cat({Text("ID3"), {4, 0, 0}, {0, 0, 0, 0x80}}), {}, 1},
    {"a_frame_id_that_is_not_one", Tag(3, Cat({Frame(3, "T\x01T2", Latin("t"))})), {}, 1},
    {"an_unknown_text_encoding", Tag(3, Frame(3, "TIT2", Cat({{9}, Text("t")}))), {}, 1},
    {"an_extended_header_past_the_tag", Tag(3, Cat({Be32(100), Bytes(2, 0)}), 0x40), {}, 1},
    {"no_header", Text("ID"), {}, 1},
};

class Id3 : public testing::TestWithParam<Id3Case> {};

TEST_P(Id3, Reads) {
  const Id3Case& c = GetParam();
  TTagFindings found;
  // Takes the bytes of the tag from its "ID3" header on.
  ReadId3v2(c.tag, found);
  EXPECT_EQ(found.Comments, c.comments);
  EXPECT_EQ(found.Warnings.size(), c.warnings) << (found.Warnings.empty() ? "" : found.Warnings[0]);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Id3, testing::ValuesIn(kId3Cases),
                         [](const testing::TestParamInfo<Id3Case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------
// bext

Bytes Fixed(const std::string& text, std::size_t width) {
  // resize pads with zeros or cuts to `width`, so a 256-character description fills its field with
  // no NUL.
  Bytes out = Text(text);
  out.resize(width, 0);
  return out;
}

// The fixed fields take 256 + 32 + 32 + 10 + 8 = 338 bytes and the 64-bit time reference 8 more,
// 346 in all; the default tail of zeros brings the body to 602, and a `tail` of 0 leaves only the
// fixed fields.
Bytes BextBody(const std::string& description, std::uint64_t time_reference, std::size_t tail = 602 - 346) {
  Bytes out = Cat({Fixed(description, 256), Fixed("Orig ", 32), Fixed("", 32), Fixed("2020-01-02", 10),
                   Fixed("10:11:12", 8)});
  // Written little-endian; 0x123456789 comes back as the decimal text 4886718345.
  test::PutLE64(out, time_reference);
  out.resize(out.size() + tail, 0);
  return out;
}

TEST(Bext, FieldsBecomeBwfComments) {
  struct Case {
    const char* name;
    Bytes body;
    Comments comments;
    std::size_t warnings;
  };
  // "Orig " loses its trailing space, empty description or reference fields give no comment, a
  // Windows-1252 byte in the description becomes UTF-8, the coding history after the fixed part
  // loses its closing line break, and a history over kMaxTagFieldBytes is dropped with one warning
  // while the fixed fields stay; a body one byte short of kBextFieldsBytes gives only a warning.
  const Case cases[] = {
      {"version_1", BextBody("A take \x96 two", 0x123456789ULL),
       {{"BWF_DESCRIPTION", "A take \xE2\x80\x93 two"},
        {"BWF_ORIGINATOR", "Orig"},
        {"BWF_ORIGINATION_DATE", "2020-01-02"},
        {"BWF_ORIGINATION_TIME", "10:11:12"},
        {"BWF_TIME_REFERENCE", "4886718345"}},
       0},
      {"fields_only", BextBody(std::string(256, 'd'), 0, 0),
       {{"BWF_DESCRIPTION", std::string(256, 'd')},
        {"BWF_ORIGINATOR", "Orig"},
        {"BWF_ORIGINATION_DATE", "2020-01-02"},
        {"BWF_ORIGINATION_TIME", "10:11:12"},
        {"BWF_TIME_REFERENCE", "0"}},
       0},
      {"coding_history", Cat({BextBody("", 1), Text("A=PCM,F=48000,W=24\r\nA=PCM,T=desk\r\n\0\0")}),
       {{"BWF_ORIGINATOR", "Orig"},
        {"BWF_ORIGINATION_DATE", "2020-01-02"},
        {"BWF_ORIGINATION_TIME", "10:11:12"},
        {"BWF_TIME_REFERENCE", "1"},
        {"BWF_CODING_HISTORY", "A=PCM,F=48000,W=24\r\nA=PCM,T=desk"}},
       0},
      {"coding_history_over_64_kb", Cat({BextBody("", 1), Bytes(kMaxTagFieldBytes + 1, 'h')}),
       {{"BWF_ORIGINATOR", "Orig"},
        {"BWF_ORIGINATION_DATE", "2020-01-02"},
        {"BWF_ORIGINATION_TIME", "10:11:12"},
        {"BWF_TIME_REFERENCE", "1"}},
       1},
      {"one_byte_short", Bytes(kBextFieldsBytes - 1, 'x'), {}, 1},
  };
  for (const Case& c : cases) {
    TTagFindings found;
    ReadBext(c.body, found);
    EXPECT_EQ(found.Comments, c.comments) << c.name;
    EXPECT_EQ(found.Warnings.size(), c.warnings) << c.name;
  }
}

// ---------------------------------------------------------------------------------
// The walk over a whole file

Bytes Fmt() { return test::FmtBody(1, 1, 8000, 16, 2); }

// Wraps the bytes in a TMemoryStream and runs the whole-file walk over it.
TTagFindings Read(const Bytes& file) {
  TMemoryStream stream(file);
  return ReadWaveTags(stream);
}

TEST(WaveTags, ChunksBeforeAndAfterTheAudioInEveryContainer) {
  const Bytes list = Info({Field("INAM", Text("t")), Field("IART", Text("a"))});
  const Bytes id3 = Tag(3, Cat({Frame(3, "TIT2", Latin("id3 title")), Frame(3, "TCOM", Latin("c"))}));
  const Bytes bext = BextBody("d", 7);
  // The order is fixed whatever the chunk order: INFO comments first, then ID3, then bext; the ID3
  // title is missing because the INFO title already holds that name.
  const Comments expected = {{"title", "t"},          {"artist", "a"},
                             {"COMPOSER", "c"},       {"BWF_DESCRIPTION", "d"},
                             {"BWF_ORIGINATOR", "Orig"}, {"BWF_ORIGINATION_DATE", "2020-01-02"},
                             {"BWF_ORIGINATION_TIME", "10:11:12"}, {"BWF_TIME_REFERENCE", "7"}};
  const Bytes data(64, 0);
  struct Case {
    const char* name;
    Bytes file;
  };
  // The cases vary chunk placement around "data" and the container: "id3 " and "ID3 " ids, a
  // lowercase "list" in Wave64, and an RF64 whose ds64 gives 64 data bytes as 32 samples of 16-bit
  // mono.
  const Case cases[] = {
      {"riff_before", test::Riff({{"fmt ", Fmt()}, {"bext", bext}, {"id3 ", id3}, {"LIST", list}, {"data", data}})},
      {"riff_after", test::Riff({{"fmt ", Fmt()}, {"data", data}, {"ID3 ", id3}, {"bext", bext}, {"LIST", list}})},
      {"rf64", test::Rf64({{"ds64", test::Ds64Body(0, data.size(), 32)}, {"fmt ", Fmt()}, {"LIST", list},
                           {"data", data}, {"id3 ", id3}, {"bext", bext}})},
      {"wave64", test::Wave64({{"fmt ", Fmt()}, {"list", list}, {"data", data}, {"id3 ", id3}, {"bext", bext}})},
  };
  for (const Case& c : cases) {
    const TTagFindings found = Read(c.file);
    EXPECT_EQ(found.Comments, expected) << c.name;
    // The message indexes the first warning only on failure, which is exactly when the list is not
    // empty.
    EXPECT_TRUE(found.Warnings.empty()) << c.name << ": " << found.Warnings[0];
  }
}

TEST(WaveTags, TwoListsMergeAndTheLastValueWins) {
  const Bytes file = test::Riff({{"fmt ", Fmt()},
                                 {"LIST", Info({Field("INAM", Text("one")), Field("IGNR", Text("g"))})},
                                 {"data", Bytes(4, 0)},
                                 {"LIST", Info({Field("INAM", Text("two"))})}});
  // Both lists feed one set: "two" from the second list replaces "one" in its first place, and the
  // genre from the first list stays.
  EXPECT_EQ(Read(file).Comments, (Comments{{"title", "two"}, {"genre", "g"}}));
}

TEST(WaveTags, DamageIsAWarningNeverAFailure) {
  const Bytes good = Info({Field("IART", Text("a"))});
  // An INAM field that claims 50 bytes with none after it.
  const Bytes bad = Cat({Text("INFO"), Text("INAM"), Le32(50)});
  struct Case {
    const char* name;
    Bytes file;
    Comments comments;
    std::size_t warnings;
  };
  // A damaged list costs one warning and leaves a good list beside it readable; cut-short id3 and
  // bext chunks give a warning each; a tag chunk running past the end of the file is read from
  // what is there without warning, though the RIFF size does not count it; one over
  // kMaxTagChunkBytes is skipped with a warning; a file that is not WAV gives nothing and no
  // warning; in Wave64 a trailing chunk of sixteen 'x' bytes and size 0, below its 24-byte header,
  // ends the walk quietly after the list.
  const Case cases[] = {
      {"a_damaged_list_beside_a_good_one",
       test::Riff({{"fmt ", Fmt()}, {"LIST", bad}, {"LIST", good}, {"data", Bytes(4, 0)}}), {{"artist", "a"}}, 1},
      {"a_damaged_id3_and_bext",
       test::Riff({{"fmt ", Fmt()}, {"id3 ", Text("ID3\x03")}, {"bext", Bytes(10, 0)}, {"data", Bytes(4, 0)}}),
       {},
       2},
      {"a_tag_chunk_past_the_end_of_the_file",
       Cat({test::Riff({{"fmt ", Fmt()}, {"data", Bytes(4, 0)}}), Text("LIST"), Le32(1000), good}),
       {{"artist", "a"}},
       0},
      {"a_tag_chunk_too_large_to_read",
       Cat({test::Riff({{"fmt ", Fmt()}, {"data", Bytes(4, 0)}}), Text("LIST"),
            Le32(static_cast<std::uint32_t>(kMaxTagChunkBytes + 1)), good}),
       {},
       1},
      {"not_a_wav_file", Text("hello, world"), {}, 0},
      {"a_wave64_chunk_size_below_its_header",
       Cat({test::Wave64({{"fmt ", Fmt()}, {"list", good}}), Bytes(16, 'x'), Bytes(8, 0)}),
       {{"artist", "a"}},
       0},
  };
  for (const Case& c : cases) {
    const TTagFindings found = Read(c.file);
    EXPECT_EQ(found.Comments, c.comments) << c.name;
    EXPECT_EQ(found.Warnings.size(), c.warnings) << c.name;
  }
}

TEST(WaveTags, InfoWinsOverId3AndTheTotalIsBounded) {
  // The ID3 artist is UTF-8 with two NUL-separated values.
  const Bytes id3 = Tag(4, Cat({Frame(4, "TIT2", Latin("id3")), Frame(4, "TPE1", Cat({{3}, Text(std::string("x\0y", 3))}))}));
  const Bytes file =
      test::Riff({{"fmt ", Fmt()}, {"id3 ", id3}, {"LIST", Info({Field("INAM", Text("info"))})}, {"data", {0, 0}}});
  // INFO's title takes the place of ID3's, while ID3's two artists stay because INFO gives no
  // artist.
  EXPECT_EQ(Read(file).Comments, (Comments{{"title", "info"}, {"artist", "x"}, {"artist", "y"}}));

  // Twenty fields of 60 KB each in one list: what passes 1 MB is left out.
  Bytes many = Text("INFO");
  for (int i = 0; i < 20; ++i) {
    // Distinct four-character ids IZAZ to IZTZ, each with a 61,440-byte value.
    const Bytes field = Field("IZ" + std::string(1, static_cast<char>('A' + i)) + "Z", Bytes(60 * 1024, 'v'));
    many.insert(many.end(), field.begin(), field.end());
  }
  const TTagFindings found = Read(test::Riff({{"fmt ", Fmt()}, {"LIST", many}, {"data", {0, 0}}}));
  // Counted as name, '=' and value, each field costs 4 + 1 + 61,440 = 61,445 bytes: 17 of them
  // make 1,044,565, within 1 MB (1,048,576), and an 18th would pass it.
  EXPECT_EQ(found.Comments.size(), 17u);
  ASSERT_EQ(found.Warnings.size(), 1u);
  // One warning reports how many were left out, not one per field.
  EXPECT_EQ(found.Warnings[0], "tags exceed 1 MB; 3 more were left out.");
}

TEST(WaveTags, TwoHundredThousandFieldsOfDistinctNames) {
  // Each name is looked up once, not against every name before it; and what passes
  // 1 MB (a comment of 6 bytes each: "0XYZ=v") is counted, not kept. Ids of a digit
  // and three of digits and capitals: no two alike in any letter case, none known.
  constexpr std::size_t kFields = 200000;
  const std::string kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Bytes many = Text("INFO");
  many.reserve(4 + kFields * 10);
  for (std::size_t i = 0; i < kFields; ++i) {
    // The first character, i / 36^3, is always a digit, since 200000 / 46656 is below 5; no id
    // starts with a letter.
    many.push_back(static_cast<std::uint8_t>(kChars[i / (36 * 36 * 36)]));
    // Then three base-36 digits, least significant first: i = 37 gives "0110".
    for (std::size_t n = i, k = 0; k < 3; ++k, n /= 36) many.push_back(static_cast<std::uint8_t>(kChars[n % 36]));
    // Size 1, the value 'v' and its pad byte: ten bytes a field, as reserved above.
    const Bytes size_and_value = {1, 0, 0, 0, 'v', 0};
    many.insert(many.end(), size_and_value.begin(), size_and_value.end());
  }
  const TTagFindings found = Read(test::Riff({{"fmt ", Fmt()}, {"LIST", many}, {"data", {0, 0}}}));
  // Each kept comment costs 6 bytes, so the limit divided by 6 is how many fit.
  const std::size_t kept = kMaxTagBytes / 6;
  EXPECT_EQ(found.Comments.size(), kept);
  ASSERT_EQ(found.Warnings.size(), 1u);
  EXPECT_EQ(found.Warnings[0], "tags exceed 1 MB; " + std::to_string(kFields - kept) + " more were left out.");
}

TEST(WaveTags, ManyBadFieldsGiveAFewWarnings) {
  Bytes many = Text("INFO");
  for (int i = 10; i < 100; ++i) {
    // Ids "I=10" to "I=99": ninety fields, each refused for its '='.
    const Bytes field = Field("I=" + std::to_string(i), Text("v"));
    many.insert(many.end(), field.begin(), field.end());
  }
  const TTagFindings found = Read(test::Riff({{"fmt ", Fmt()}, {"LIST", many}, {"data", {0, 0}}}));
  EXPECT_TRUE(found.Comments.empty());
  // Warnings stop at kMaxTagWarnings rather than one per bad field.
  EXPECT_EQ(found.Warnings.size(), kMaxTagWarnings);
}

}  // namespace
}  // namespace vornek
