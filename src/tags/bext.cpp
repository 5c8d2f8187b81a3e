// SPDX-License-Identifier: BSD-3-Clause
#include "tags/bext.h"

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/failures.h"

namespace vornek {

// The fields are read back to back, each at the sum of the widths before it, so the table's order
// must follow the chunk's layout. Every value goes in with replace, so a later bext chunk's values
// win over an earlier one's.
void ReadBext(std::span<const std::uint8_t> body, TTagFindings& found) {
  // kBextFieldsBytes is 346 (256 + 32 + 32 + 10 + 8 + 8). A 345-byte body adds nothing, not even
  // the time reference, and its size goes into the warning.
  if (body.size() < kBextFieldsBytes) {
    found.Warnings.push_back(FailureText(TFailure::faBextTooShort, std::to_string(body.size())));
    return;
  }
  struct TField {
    std::size_t Bytes;
    const char* Name;
  };
  constexpr TField kFields[] = {{256, "BWF_DESCRIPTION"},
                                {32, "BWF_ORIGINATOR"},
                                {32, "BWF_ORIGINATOR_REFERENCE"},
                                {10, "BWF_ORIGINATION_DATE"},
                                {8, "BWF_ORIGINATION_TIME"}};
  std::size_t at = 0;
  for (const TField& field : kFields) {
    const std::string_view text = TrimField({reinterpret_cast<const char*>(body.data() + at), field.Bytes});
    at += field.Bytes;
    if (!text.empty()) found.Put({field.Name, LegacyTextToUtf8(text)}, true);
  }
  // After the loop `at` is 338 (256 + 32 + 32 + 10 + 8), so the eight bytes read here end at 346,
  // within the length checked above.
  found.Put({"BWF_TIME_REFERENCE", std::to_string(Le64(body.data() + at))}, true);
  // Bytes 346 to 601 of the fixed part are never read, and only a body longer than 602 bytes has a
  // coding history.
  if (body.size() <= kBextFixedBytes) return;
  // Lines of text, each ended by CR LF; the last line's end is trimmed with the padding.
  std::string_view history(reinterpret_cast<const char*>(body.data() + kBextFixedBytes),
                           body.size() - kBextFixedBytes);
  // The text is cut at its first NUL before trailing spaces, CR and LF are trimmed. The size limit
  // below is then checked on the trimmed text, so padding never counts against it.
  history = history.substr(0, history.find('\0'));
  while (!history.empty() && (history.back() == ' ' || history.back() == '\r' || history.back() == '\n'))
    history.remove_suffix(1);
  if (history.size() > kMaxTagFieldBytes)
    found.Warnings.push_back(FailureText(TFailure::faTagFieldTooLong, "CodingHistory"));
  else if (!history.empty())
    found.Put({"BWF_CODING_HISTORY", LegacyTextToUtf8(history)}, true);
}

}  // namespace vornek
