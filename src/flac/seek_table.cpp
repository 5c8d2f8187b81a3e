// SPDX-License-Identifier: BSD-3-Clause
#include "flac/seek_table.h"

#include <algorithm>
#include <cmath>

namespace vornek {

namespace {
// An all-ones sample number marks a point the stream never filled.
constexpr std::uint64_t kPlaceholder = ~std::uint64_t{0};

// Writes the low `bytes` bytes of value, most significant first; 0x0102 in 2 bytes gives 01 02.
void PutBe(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}
}  // namespace

std::optional<std::vector<std::uint64_t>> SeekTargets(const std::vector<TSeekPointRule>& rules, std::uint32_t rate,
                                                      std::optional<std::uint64_t> total) {
  std::vector<std::uint64_t> targets;
  const auto add = [&](std::uint64_t sample) {
    // Refuses only once more than kMaxSeekPoints are already held, which the final check at 400
    // also catches. A target at or past a known total is dropped but still counts as accepted.
    if (targets.size() > kMaxSeekPoints) return false;
    if (!total || sample < *total) targets.push_back(sample);
    return true;
  };
  for (const TSeekPointRule& rule : rules) {
    switch (rule.Kind) {
      case TSeekPointRule::TKind::skSample:
        add(rule.Value);
        break;
      case TSeekPointRule::TKind::skCount: {
        // As flac lays them: sample i * total / count, for a known total only.
        if (!total || *total == 0 || rule.Value == 0) break;
        if (rule.Value > kMaxSeekPoints) return std::nullopt;
        // With a total of 1000 and 4 points, the targets are 0, 250, 500 and 750.
        for (std::uint64_t i = 0; i < rule.Value; ++i)
          if (!add(*total * i / rule.Value)) return std::nullopt;
        break;
      }
      case TSeekPointRule::TKind::skSeconds: {
        // As flac lays them: every so many whole samples from 0, for a known total
        // only, and no more than kMaxSpacedPoints (the spacing grows instead).
        if (!total || *total == 0) break;
        // The spacing is truncated to whole samples: 10 seconds at 44100 Hz gives 441000.
        std::uint64_t spacing = static_cast<std::uint64_t>(rule.Seconds * static_cast<double>(rate));
        if (spacing == 0) break;
        // The points needed to cover samples 0 to total-1: a total of 1000000 at a spacing of
        // 441000 gives 3 points, at 0, 441000 and 882000.
        std::uint64_t points = (*total - 1) / spacing + 1;
        if (points > kMaxSpacedPoints) {
          points = kMaxSpacedPoints;
          // Past the bound the spacing is widened to total/32768, so the points still start at 0
          // and span the stream.
          spacing = *total / points;
        }
        for (std::uint64_t i = 0; i < points; ++i)
          if (!add(i * spacing)) return std::nullopt;
        break;
      }
    }
  }
  // Rules may overlap. TSeekTable needs ascending targets, each once.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  if (targets.size() > kMaxSeekPoints) return std::nullopt;
  return targets;
}

TSeekTable::TSeekTable(std::vector<std::uint64_t> targets) : targets_(std::move(targets)) {
  filled_.reserve(targets_.size());
}

void TSeekTable::NoteFrame(std::uint32_t samples, std::size_t bytes) {
  const std::uint64_t first = samples_;
  const std::uint64_t end = first + samples;
  // Passes every target inside this frame's samples [first, end). A point records where the frame
  // starts in samples and bytes.
  for (; next_ < targets_.size() && targets_[next_] < end; ++next_) {
    if (targets_[next_] < first) continue;  // not reached: never, with ascending targets
    // Two targets in one frame give a single point.
    if (!filled_.empty() && filled_.back().Sample == first) continue;
    filled_.push_back({first, bytes_, samples});
  }
  samples_ = end;
  bytes_ += bytes;
}

std::vector<std::uint8_t> TSeekTable::Body() const {
  // Each point takes 18 bytes: 8 for the sample, 8 for the offset, 2 for the frame samples. The
  // size follows the targets, not the filled points, so the body keeps the length it was first
  // written with.
  std::vector<std::uint8_t> body(18 * targets_.size());
  std::uint8_t* at = body.data();
  for (std::size_t i = 0; i < targets_.size(); ++i, at += 18) {
    if (i < filled_.size()) {
      PutBe(at, filled_[i].Sample, 8);
      PutBe(at + 8, filled_[i].Offset, 8);
      PutBe(at + 16, filled_[i].FrameSamples, 2);
    } else {
      PutBe(at, kPlaceholder, 8);  // offset and frame samples stay 0
    }
  }
  return body;
}

}  // namespace vornek
