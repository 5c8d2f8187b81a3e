// SPDX-License-Identifier: BSD-3-Clause
#include "tags/bext.h"

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/failures.h"

namespace vornek {

void ReadBext(std::span<const std::uint8_t> body, TTagFindings& found) {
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
    if (!text.empty()) PutComment(found.Comments, {field.Name, LegacyTextToUtf8(text)}, true);
  }
  PutComment(found.Comments, {"BWF_TIME_REFERENCE", std::to_string(Le64(body.data() + at))}, true);
}

}  // namespace vornek
