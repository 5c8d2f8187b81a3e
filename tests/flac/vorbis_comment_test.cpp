// SPDX-License-Identifier: BSD-3-Clause
// The comment block the writer puts in place of libFLAC's.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "flac/vorbis_comment.h"
#include "base/au_exception.h"
#include "tags/vorbis_tags.h"

namespace vornek {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the string's bytes as they are, with no terminator, so a length prefix counts only the
// visible characters.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in the order given. The tests use it to build the expected block from its length
// fields and texts.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes the value low byte first, as Vorbis comment lengths are stored: 13 becomes {0x0D, 0, 0,
// 0}.
Bytes LE32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The body is the vendor length (4), "VENDOR=Duzode" (13) and a zero comment count (4), which
// makes 21 = 0x15 bytes. The header is four bytes: a first byte, then that length in three bytes,
// high byte first. So the block is 25 bytes. With false the first byte has its top bit set (0x84);
// with true it is 0x04.
TEST(VorbisComment, EmptyTagsGiveTheExact25Bytes) {
  TVorbisTags tags;
  tags.Clear();
  const TVComments record = FillVComments(tags);
  const Bytes body = Concat({{0x0D, 0, 0, 0}, Text("VENDOR=Duzode"), {0, 0, 0, 0}});
  EXPECT_EQ(BuildVorbisComment(record, false), Concat({{0x84, 0x00, 0x00, 0x15}, body}));
  EXPECT_EQ(BuildVorbisComment(record, true), Concat({{0x04, 0x00, 0x00, 0x15}, body}));
}

// Both setting orders must give the same bytes, so the block order comes from the builder, not
// from the calls. The body is 4 + 13 + 4 + (4 + 8) + (4 + 8) = 45, and the 4-byte header makes 49.
TEST(VorbisComment, TitleThenArtistWhateverOrderTheyWereSet) {
  for (bool title_first : {true, false}) {
    TVorbisTags tags;
    if (title_first) {
      tags.SetTitle(u"Ab");
      tags.SetArtist(u"X");
    } else {
      tags.SetArtist(u"X");
      tags.SetTitle(u"Ab");
    }
    const Bytes block = BuildVorbisComment(FillVComments(tags), true);
    const Bytes expected =
        Concat({{0x04, 0x00, 0x00, 45}, LE32(13), Text("VENDOR=Duzode"), LE32(2), LE32(8),
                Text("title=Ab"), LE32(8), Text("artist=X")});
    EXPECT_EQ(block.size(), 49u);
    EXPECT_EQ(block, expected) << "title first: " << title_first;
  }
}

// The further pairs come after title in the order given, and the two "genre" entries are both
// kept. The body is 21 + 11 + 10 + 11 + 11 = 64.
TEST(VorbisComment, FurtherCommentsFollowTheTwelveAsGivenAndCopyAndClearWithThem) {
  TVorbisTags tags;
  tags.SetTitle(u"T");
  tags.SetFurther({{"IENG", "E"}, {"genre", "a"}, {"genre", "b"}});
  const Bytes expected =
      Concat({{0x04, 0x00, 0x00, 64}, LE32(13), Text("VENDOR=Duzode"), LE32(4), LE32(7), Text("title=T"), LE32(6),
              Text("IENG=E"), LE32(7), Text("genre=a"), LE32(7), Text("genre=b")});
  const TVComments record = FillVComments(tags);
  EXPECT_EQ(VorbisCommentBodyLength(record), 64u);
  EXPECT_EQ(BuildVorbisComment(record, true), expected);

  TVorbisTags copy;
  copy.Assign(&tags);
  EXPECT_EQ(BuildVorbisComment(FillVComments(copy), true), expected);
  // Assigning an object to itself must not empty it, so the three further pairs are still there.
  copy.Assign(&copy);  // onto itself: kept
  EXPECT_EQ(copy.GetFurther().size(), 3u);
  copy.Clear();
  EXPECT_TRUE(copy.GetFurther().empty());
  // Clear also drops the further pairs, so the block falls back to the 25 bytes of an empty
  // record.
  EXPECT_EQ(BuildVorbisComment(FillVComments(copy), true).size(), 25u);
}

TEST(VorbisComment, AllTwelveFieldsInBlockOrder) {
  TVorbisTags tags;
  // Set in property order, which is not the block order.
  tags.SetAlbum(u"a");
  tags.SetArtist(u"b");
  tags.SetDate(u"c");
  tags.SetGenre(u"d");
  tags.SetTitle(u"e");
  tags.SetTrack(u"f");
  tags.SetDisc(u"g");
  tags.SetReference(u"h");
  tags.SetTrackGain(u"i");
  tags.SetTrackPeak(u"j");
  tags.SetAlbumGain(u"k");
  tags.SetAlbumPeak(u"l");
  const std::vector<std::string> order = {
      "title=e", "artist=b", "album=a", "date=c", "genre=d", "tracknumber=f", "discnumber=g",
      "replaygain_reference_loudness=h", "replaygain_track_gain=i", "replaygain_track_peak=j",
      "replaygain_album_gain=k", "replaygain_album_peak=l"};
  // The count is 12 because each of the twelve fields has a value here.
  Bytes body = Concat({LE32(13), Text("VENDOR=Duzode"), LE32(12)});
  for (const std::string& c : order) body = Concat({body, LE32(static_cast<std::uint32_t>(c.size())), Text(c)});
  const auto L = static_cast<std::uint32_t>(body.size());
  // The 24-bit length is stored high byte first, the opposite of the little-endian lengths inside
  // the body.
  const Bytes expected = Concat({{0x84, static_cast<std::uint8_t>(L >> 16),
                                  static_cast<std::uint8_t>(L >> 8), static_cast<std::uint8_t>(L)},
                                 body});
  EXPECT_EQ(BuildVorbisComment(FillVComments(tags), false), expected);
}

// Only name is printed, and it also becomes the instantiated test's name.
struct Utf8Case {
  const char* name;
  std::u16string value;
  std::string utf8;
  friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class CommentUtf8 : public ::testing::TestWithParam<Utf8Case> {};

// Length fields count UTF-8 bytes, not UTF-16 units. For example, "genre=" plus é (2 bytes) has
// length 8. U+1F600 is two UTF-16 units but four UTF-8 bytes.
TEST_P(CommentUtf8, LengthsCountUtf8Bytes) {
  TVorbisTags tags;
  tags.SetGenre(GetParam().value);
  const Bytes block = BuildVorbisComment(FillVComments(tags), true);
  const std::string comment = "genre=" + GetParam().utf8;
  const Bytes expected = Concat({LE32(13), Text("VENDOR=Duzode"), LE32(1),
                                 LE32(static_cast<std::uint32_t>(comment.size())), Text(comment)});
  ASSERT_EQ(block.size(), expected.size() + 4);
  EXPECT_EQ(Bytes(block.begin() + 4, block.end()), expected);
  // Rebuilds the 24-bit body length from header bytes 1 to 3.
  const std::uint32_t L = (std::uint32_t{block[1]} << 16) | (std::uint32_t{block[2]} << 8) | block[3];
  EXPECT_EQ(L, expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    VorbisComment, CommentUtf8,
    ::testing::Values(Utf8Case{"Space", u" ", " "},
                      Utf8Case{"TwoByte", u"\u00e9", "\xC3\xA9"},
                      Utf8Case{"ThreeByte", u"\u20ac", "\xE2\x82\xAC"},
                      Utf8Case{"OutsideBmp", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      Utf8Case{"Mixed", u"a\u00e9\U0001F600z", "a\xC3\xA9\xF0\x9F\x98\x80z"}),
    [](const ::testing::TestParamInfo<Utf8Case>& p) { return p.param.name; });

TEST(VorbisComment, AppendCommentStringWritesLengthThenBytes) {
  // The buffer is prefilled with 0xEE, so any byte left unwritten would show in the comparison.
  Bytes out(4 + 3 + 4, 0xEE);
  std::uint8_t* position = out.data();
  // Each call advances position past what it wrote. The empty string writes only its zero length.
  AppendCommentString(position, "abc");
  AppendCommentString(position, "");
  EXPECT_EQ(position, out.data() + out.size());
  EXPECT_EQ(out, Concat({LE32(3), Text("abc"), LE32(0)}));
}

TEST(VorbisComment, LargestStatableBlockIsBuiltAndOneByteMoreIsRefused) {
  // L = 4 + 13 + 4 + (4 + comment) = 0xFFFFFF at the limit.
  const std::size_t limit_comment = 0xFFFFFF - (4 + 13 + 4 + 4);
  TVComments record;
  record.Vendor = kVorbisVendor;
  record.Title = std::string(limit_comment, 'x');
  EXPECT_EQ(VorbisCommentBodyLength(record), 0xFFFFFFu);
  const Bytes block = BuildVorbisComment(record, true);
  ASSERT_EQ(block.size(), 0xFFFFFFu + 4);
  EXPECT_EQ(block[1], 0xFF);
  EXPECT_EQ(block[2], 0xFF);
  EXPECT_EQ(block[3], 0xFF);

  record.Title.push_back('y');
  // One more byte gives 0x1000000, which needs a 25th bit, so the build must throw instead of
  // truncating the length.
  EXPECT_EQ(VorbisCommentBodyLength(record), 0x1000000u);
  try {
    BuildVorbisComment(record, true);
    FAIL() << "a block whose length does not fit 24 bits was built";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "The tags are too large for a FLAC comment block.");
  }
}

}  // namespace
}  // namespace vornek
