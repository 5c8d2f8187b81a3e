// SPDX-License-Identifier: BSD-3-Clause
// The SEEKTABLE block a stream may carry (the command's --seekpoint), built by the
// stream head for every run alike: the points asked for are laid down as a template of
// target samples when the stream starts, each is filled with the frame that holds its
// target as the frames are written, and the block is written again at the end.
//
// A point is filled as libFLAC fills it for a stream it writes itself: the first sample
// of the frame holding the target, the frame's offset from the first frame, its samples.
// Two targets in one frame give one point; a target the stream never reached (an input
// shorter than its header said) gives none. What is not filled becomes a placeholder at
// the end of the table, so the block keeps the length it was written with.
//
// Pure data; the owner's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vornek {

/// One form of flac's -S: a point at a sample, a number of evenly spaced points (the
/// first at sample 0), or a point every so many seconds.
struct TSeekPointRule {
  enum class TKind { skSample, skCount, skSeconds };
  TKind Kind = TKind::skSeconds;
  std::uint64_t Value = 0;  ///< the sample (skSample) or the number of points (skCount)
  double Seconds = 0;       ///< skSeconds: the spacing, above 0
};

/// The most points a SEEKTABLE block can hold (18 bytes each, 24-bit block length).
inline constexpr std::size_t kMaxSeekPoints = 0xFFFFFF / 18;

/// The most points a spacing in seconds lays down (flac's bound); a longer stream gets
/// its points further apart.
inline constexpr std::uint64_t kMaxSpacedPoints = 32768;

/// The target samples `rules` ask for in a stream of `rate` Hz and `total` samples
/// (nothing: not known; then only points at a sample are laid down, as flac does),
/// ascending and each once; a target at or past `total` is left out. Returns nothing
/// when they would be more than kMaxSeekPoints.
std::optional<std::vector<std::uint64_t>> SeekTargets(const std::vector<TSeekPointRule>& rules, std::uint32_t rate,
                                                      std::optional<std::uint64_t> total);

class TSeekTable {
 public:
  /// A table of one point for each of `targets` (ascending, each once).
  explicit TSeekTable(std::vector<std::uint64_t> targets);

  /// The number of points.
  std::size_t Points() const { return targets_.size(); }
  /// Takes the next frame of the stream: `samples` sample frames in `bytes` bytes.
  void NoteFrame(std::uint32_t samples, std::size_t bytes);
  /// The block's body: the points filled so far, then placeholders.
  std::vector<std::uint8_t> Body() const;

 private:
  struct TPoint {
    std::uint64_t Sample;
    std::uint64_t Offset;
    std::uint32_t FrameSamples;
  };
  std::vector<std::uint64_t> targets_;
  std::vector<TPoint> filled_;
  std::size_t next_ = 0;            ///< the first target not yet passed
  std::uint64_t samples_ = 0;       ///< samples of the frames taken
  std::uint64_t bytes_ = 0;         ///< bytes of the frames taken
};

}  // namespace vornek
