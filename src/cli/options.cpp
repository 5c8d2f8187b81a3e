// SPDX-License-Identifier: BSD-3-Clause
#include "cli/options.h"

#include <string_view>

#include "platform/text.h"

namespace vornek::cli {

// Printed after a usage error on standard error, and for -h on standard output.
const char kUsage[] =
    "Usage: vornek [options] FILE.wav...\n"
    "Converts each WAV file into a FLAC file beside it (FILE.flac), several at once.\n"
    "\n"
    "Options:\n"
    "  -f, --force              replace a file that stands at the FLAC name\n"
    "  -V, --verify             decode every frame again as it is encoded and compare\n"
    "                           it with the samples read; a difference fails the file\n"
    "  -o, --output-name=FILE   the FLAC's name (one input only)\n"
    "      --output-prefix=P    put P before each FLAC's name (P = DIR/ for a folder)\n"
    "      --delete-input-file  delete each WAV once its verified FLAC stands at its\n"
    "                           name (implies -V)\n"
    "  -j, --jobs=N             convert N files at once (default: the processors)\n"
    "  -S, --seekpoint=POINTS   add seek points to a SEEKTABLE, as flac -S: 10s (one\n"
    "                           every 10 seconds), 100x (100 evenly spaced) or N (one\n"
    "                           at sample N); may be given more than once\n"
    "      --seekpoints=POINTS  the same as --seekpoint\n"
    "  -P, --padding=N          write a PADDING block of N bytes (0 to 16777215) after\n"
    "                           the other metadata, for tags added later\n"
    "      --keep-foreign-metadata\n"
    "                           keep the WAV's chunks around the samples as flac\n"
    "                           does, so that flac -d --keep-foreign-metadata gives\n"
    "                           the file back byte for byte (PCM files only)\n"
    "  -q, --quiet, -s, --silent\n"
    "                           print nothing but failures and warnings\n"
    "      --json               print one JSON object per input on standard output,\n"
    "                           and nothing else there\n"
    "      --tags               write the WAV's tags (LIST/INFO, ID3v2, bext) into the\n"
    "                           FLAC as Vorbis comments\n"
    "  -h, --help               show this help and exit\n"
    "  -v, --version            show the version and exit\n"
    "\n"
    "Reads PCM (8, 16, 24, 32 bits), IEEE float, extensible, IMA and Microsoft ADPCM,\n"
    "A-law, mu-law and MPEG Layer 3 data, in RIFF, RF64, BW64 and Wave64 files (past\n"
    "4 GB too). A file at the FLAC name is never replaced without -f, nor one written\n"
    "earlier in the same run. Exit status: 0 when every file converted, 1 when any\n"
    "failed or was skipped, 2 for a usage error, 130 when interrupted (143 terminated,\n"
    "129 hung up); a file whose conversion fails or is interrupted leaves nothing at\n"
    "its FLAC name, and whatever stood there stays as it was.\n";

namespace {

// Several spellings share one Id (seekpoint and seekpoints, quiet and silent), so Apply treats
// them alike.
enum class Id {
  kForce, kVerify, kOutput, kPrefix, kDeleteInput, kJobs, kSeekPoint, kPadding, kKeepForeign, kQuiet, kJson, kTags,
  kHelp,
  kVersion
};

// One spelling of an option: its letter after "-" (0 when it has none), its name after "--", and
// whether a value follows.
struct OptionDef {
  char16_t short_name;  ///< 0: none
  std::u16string_view long_name;
  Id id;
  bool takes_value;
};

// Both lookups scan this table in order and take the first match, so a letter or name listed twice
// would reach only its first entry.
constexpr OptionDef kOptionDefs[] = {
    {u'f', u"force", Id::kForce, false},
    {u'V', u"verify", Id::kVerify, false},
    {u'o', u"output-name", Id::kOutput, true},
    {0, u"output-prefix", Id::kPrefix, true},
    {0, u"delete-input-file", Id::kDeleteInput, false},
    {u'j', u"jobs", Id::kJobs, true},
    {u'S', u"seekpoint", Id::kSeekPoint, true},
    {0, u"seekpoints", Id::kSeekPoint, true},
    {u'P', u"padding", Id::kPadding, true},
    {0, u"keep-foreign-metadata", Id::kKeepForeign, false},
    {u'q', u"quiet", Id::kQuiet, false},
    {u's', u"silent", Id::kQuiet, false},
    {0, u"json", Id::kJson, false},
    {0, u"tags", Id::kTags, false},
    {u'h', u"help", Id::kHelp, false},
    {u'v', u"version", Id::kVersion, false},
};

const OptionDef* ByShort(char16_t name) {
  for (const OptionDef& option : kOptionDefs)
    if (option.short_name == name) return &option;
  return nullptr;
}

const OptionDef* ByLong(std::u16string_view name) {
  for (const OptionDef& option : kOptionDefs)
    if (option.long_name == name) return &option;
  return nullptr;
}

/// A whole number from 1 to 256, or nothing.
std::optional<unsigned> Count(const std::u16string& text) {
  // At most three digits, so "0010" is refused although it means 10; "12a" is refused at the
  // letter.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  // "0" and "999" pass the digit checks but fall outside 1 to 256 here.
  if (value < 1 || value > 256) return std::nullopt;
  return value;
}

/// A whole number of at most `most`, in decimal digits, or nothing.
std::optional<std::uint64_t> Whole(std::u16string_view text, std::uint64_t most) {
  // Twenty digits is the most a 64-bit value can have, so a longer text fails before any
  // arithmetic; leading zeros pass, so "007" gives 7.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - u'0');
    // value * 10 + digit stays within `most` exactly when value <= (most - digit) / 10: with most
    // 16777215, "16777216" stops at 1677721 > 1677720, while "16777215" passes since 1677721 is
    // not above 1677721.
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

/// One of flac's -S forms: N (a sample), Nx (N evenly spaced points), Ns (every N
/// seconds, N may have a fraction: 9.5s).
std::optional<TSeekPointRule> SeekPoint(std::u16string_view text) {
  TSeekPointRule rule;
  if (!text.empty() && text.back() == u'x') {
    // "100x" asks for 100 evenly spaced points; "0x" and counts above kMaxSeekPoints are refused.
    const std::optional<std::uint64_t> count = Whole(text.substr(0, text.size() - 1), kMaxSeekPoints);
    if (!count || *count == 0) return std::nullopt;
    rule.Kind = TSeekPointRule::TKind::skCount;
    rule.Value = *count;
    return rule;
  }
  if (!text.empty() && text.back() == u's') {
    text.remove_suffix(1);
    const std::size_t point = text.find(u'.');
    // With no point, substr(0, npos) takes the whole text, so "10s" gives 10; the whole part may
    // reach one billion seconds.
    const std::optional<std::uint64_t> whole = Whole(text.substr(0, point), 1000000000);
    if (!whole) return std::nullopt;
    double seconds = static_cast<double>(*whole);
    if (point != std::u16string_view::npos) {
      const std::u16string_view fraction = text.substr(point + 1);
      // The fraction is checked to be digits only (the largest bound just limits its length), then
      // added digit by digit with a falling scale: "9.25s" gives 9 + 0.2 + 0.05.
      if (fraction.empty() || !Whole(fraction, ~std::uint64_t{0})) return std::nullopt;
      double scale = 0.1;
      for (const char16_t c : fraction) {
        seconds += scale * (c - u'0');
        scale /= 10;
      }
    }
    // Refuses a zero interval, such as "0s" or "0.0s".
    if (!(seconds > 0)) return std::nullopt;
    rule.Kind = TSeekPointRule::TKind::skSeconds;
    rule.Seconds = seconds;
    return rule;
  }
  // A bare number is a sample: 0 is accepted, and the largest is 2^36 - 1.
  const std::optional<std::uint64_t> sample = Whole(text, (std::uint64_t{1} << 36) - 1);
  if (!sample) return std::nullopt;
  rule.Kind = TSeekPointRule::TKind::skSample;
  rule.Value = *sample;
  return rule;
}

/// Applies one option; false (with `error`) for a value it cannot take.
bool Apply(const OptionDef& option, const std::u16string& value, Options& options, std::u16string& error) {
  // Flags ignore `value`; each case only sets its field, so repeating an option changes nothing,
  // and for -o, --output-prefix and -P the last value given wins, while every -S adds a rule.
  switch (option.id) {
    case Id::kForce: options.force = true; break;
    case Id::kVerify: options.verify = true; break;
    case Id::kOutput: options.output = value; break;
    case Id::kPrefix: options.prefix = value; break;
    // Deleting implies -V, so an input goes only after its FLAC has been checked against it.
    case Id::kDeleteInput: options.delete_input = options.verify = true; break;
    case Id::kKeepForeign: options.keep_foreign = true; break;
    case Id::kQuiet: options.quiet = true; break;
    case Id::kJson: options.json = true; break;
    case Id::kTags: options.tags = true; break;
    case Id::kHelp: options.action = Options::Action::kHelp; break;
    case Id::kVersion:
      // Help wins whatever the order: both "-v -h" and "-h -v" end as kHelp.
      if (options.action != Options::Action::kHelp) options.action = Options::Action::kVersion;
      break;
    case Id::kSeekPoint: {
      const std::optional<TSeekPointRule> point = SeekPoint(value);
      if (!point) {
        error = u"-S takes seconds (10s), a number of points (100x) or a sample number, not '" + value + u"'";
        return false;
      }
      options.seek_points.push_back(*point);
      break;
    }
    case Id::kPadding: {
      const std::optional<std::uint64_t> bytes = Whole(value, 0xFFFFFF);
      if (!bytes) {
        error = u"-P takes a number of bytes from 0 to 16777215, not '" + value + u"'";
        return false;
      }
      options.padding = static_cast<std::uint32_t>(*bytes);
      break;
    }
    case Id::kJobs: {
      const std::optional<unsigned> jobs = Count(value);
      if (!jobs) {
        error = u"-j takes a number of conversions from 1 to 256, not '" + value + u"'";
        return false;
      }
      options.jobs = *jobs;
      break;
    }
  }
  // Checked after the switch, so the empty name is already stored, but Parse then returns nothing
  // and discards it.
  if ((option.id == Id::kOutput || option.id == Id::kPrefix) && value.empty()) {
    error = u"--" + std::u16string(option.long_name) + u" takes a name that is not empty";
    return false;
  }
  return true;
}

}  // namespace

// Walks the arguments once; an option taking a value may consume the next argument by advancing
// `i`, and the checks that need every file are made after the loop.
std::optional<Options> Parse(const std::vector<std::u16string>& arguments, std::u16string& error) {
  Options options;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& arg = arguments[i];
    // "-" alone, anything not starting with "-", and everything after "--" are files, so options
    // and files may come in any order.
    if (options_ended || arg.size() < 2 || arg[0] != u'-') {
      options.files.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      options_ended = true;
      continue;
    }
    // The value of an option that takes one: after "=", the rest of a short group, or
    // the next argument.
    const auto value_after = [&](const OptionDef& option, std::u16string inline_value, bool has_inline) {
      // An inline value counts even when empty: "--output-name=" reaches Apply with "" and fails
      // there; otherwise the next argument is taken and `i` moves past it.
      if (has_inline) return Apply(option, inline_value, options, error);
      if (i + 1 >= arguments.size()) {
        error = u"option '" + arg + u"' needs a value";
        return false;
      }
      return Apply(option, arguments[++i], options, error);
    };
    if (arg[1] == u'-') {
      const std::size_t equals = arg.find(u'=');
      // "--jobs=4" has equals at 6, so the name is the four characters from index 2, "jobs", and
      // the value is "4".
      const std::u16string name = arg.substr(2, equals == std::u16string::npos ? std::u16string::npos : equals - 2);
      const OptionDef* option = ByLong(name);
      if (option == nullptr) {
        error = u"unknown option '" + arg + u"'";
        return std::nullopt;
      }
      // "--force=1" is refused rather than having its value silently dropped.
      if (!option->takes_value && equals != std::u16string::npos) {
        error = u"option '--" + name + u"' takes no value";
        return std::nullopt;
      }
      const bool ok = option->takes_value
                          ? value_after(*option, equals == std::u16string::npos ? u"" : arg.substr(equals + 1),
                                        equals != std::u16string::npos)
                          : Apply(*option, {}, options, error);
      if (!ok) return std::nullopt;
      continue;
    }
    // A group of short options ("-fV"); one that takes a value ends the group.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      // Each letter is looked up in turn, so "-fV" applies force and then verify.
      const OptionDef* option = ByShort(arg[k]);
      if (option == nullptr) {
        error = u"unknown option '-" + std::u16string(1, arg[k]) + u"'";
        return std::nullopt;
      }
      if (option->takes_value) {
        // "-j4" takes "4" from the group; in "-fj 4" the j ends the group and takes the next
        // argument; the break keeps letters used as a value from being read as options.
        if (!value_after(*option, arg.substr(k + 1), k + 1 < arg.size())) return std::nullopt;
        break;
      }
      if (!Apply(*option, {}, options, error)) return std::nullopt;
    }
  }
  // Help and version return before the file checks, so "vornek -h" needs no input.
  if (options.action != Options::Action::kConvert) return options;
  if (options.files.empty()) {
    error = u"no input file";
    return std::nullopt;
  }
  // -o names a single output, so two or more inputs are refused, and the message gives how many
  // were given.
  if (!options.output.empty() && options.files.size() > 1) {
    error = u"-o names the FLAC of one input, and " + platform::Utf8ToWide(std::to_string(options.files.size())) +
            u" were given";
    return std::nullopt;
  }
  return options;
}

}  // namespace vornek::cli
