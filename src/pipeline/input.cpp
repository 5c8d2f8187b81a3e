// SPDX-License-Identifier: BSD-3-Clause
#include "pipeline/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#include "base/au_exception.h"
#include "base/failures.h"
#include "platform/text.h"

namespace vornek {

// ---------------------------------------------------------------------------------
// TAuInput

TAuInput::TAuInput() = default;
TAuInput::~TAuInput() = default;

// EndOfData is cleared for the new run. The Opened guard clears Opening on every exit, so
// StopRequested is false again once Open returns or throws. A std::exception sets EndOfData, and
// its text is thrown as EAuException after InputLock is released.
void TAuInput::Open() {
  std::string failure;
  {
    std::lock_guard lock(InputLock);
    EndOfData = false;
    Opening = true;
    struct Opened {
      std::atomic<bool>& opening;
      ~Opened() { opening = false; }
    } opened{Opening};
    try {
      OpenInternal();
      return;
    } catch (const std::exception& e) {
      EndOfData = true;
      failure = e.what();
    }
  }
  throw EAuException(failure);
}

void TAuInput::Close() {
  std::lock_guard lock(InputLock);
  // Drops held read-ahead bytes, so a later Open does not serve bytes from this run.
  ReadAheadCount = 0;
  ReadAheadOffset = 0;
  CloseInternal();
}

bool TAuInput::ServeReadAhead(const std::uint8_t*& buffer, std::uint32_t& count) {
  if (ReadAheadCount == 0) return false;
  // With 100 bytes held, offset 60 and count 64, it hands out 40, and reaching the end empties the
  // buffer. Position grows here because FillReadAhead took these bytes back off it.
  const std::uint32_t n = std::min(count, ReadAheadCount - ReadAheadOffset);
  buffer = ReadAheadBuffer.data() + ReadAheadOffset;
  count = n;
  ReadAheadOffset += n;
  Position += n;
  if (ReadAheadOffset >= ReadAheadCount) ReadAheadCount = ReadAheadOffset = 0;
  return true;
}

void TAuInput::Read(const std::uint8_t*& buffer, std::uint32_t& count) {
  std::lock_guard lock(InputLock);
  if (!ServeReadAhead(buffer, count)) ReadInternal(buffer, count);
}

std::uint32_t TAuInput::ReadInto(void* destination, std::uint32_t count) {
  const std::uint8_t* source = nullptr;
  std::uint32_t got = count;
  Read(source, got);
  // The plain copy: measured against an aligned 16-byte copier on the reader's own
  // sizes, it was the faster (bench/README.md).
  if (got > 0) std::memcpy(destination, source, got);
  return got;
}

std::uint32_t TAuInput::ReadFully(void* destination, std::uint32_t count, bool& end_reached) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t total = 0;
  std::uint32_t last = count;
  // Stops once count bytes are copied or a read returns nothing. With count 0 the loop never runs
  // and end_reached is true.
  while (total != count && last != 0) {
    last = ReadInto(out + total, count - total);
    total += last;
  }
  end_reached = last == 0;
  return total;
}

// ---------------------------------------------------------------------------------
// TAuStreamedInput

void TAuStreamedInput::SetStream(TStream* stream) {
  Stream = stream;
  // Lets OpenInternal accept the stream in place of a file name.
  StreamAssigned = stream != nullptr;
}

void TAuStreamedInput::AccountFor(std::uint32_t& count) {
  // A read of nothing ends the data without touching Position. With Size 1000, Position 900 and
  // 256 bytes read, Position reaches 1156, so count is cut to 100 and Position set back to 1000.
  if (count == 0) {
    EndOfData = true;
    return;
  }
  Position += count;
  if (Size > 0 && Position >= Size) {
    EndOfData = true;
    if (Position > Size) {
      count -= static_cast<std::uint32_t>(Position - Size);
      Position = Size;
    }
  }
}

void TAuStreamedInput::RestartRange() {
  EndOfData = false;
  // SeekInternal counts frames from the start of the data, so StartSample puts the next read at
  // the range start. A source that cannot seek is reopened instead.
  if (Seekable) {
    SeekInternal(StartSample);
  } else {
    Close();
    Open();
  }
  Position = 0;
}

void TAuStreamedInput::Read(const std::uint8_t*& buffer, std::uint32_t& count) {
  std::lock_guard lock(InputLock);
  if (ServeReadAhead(buffer, count)) return;
  // ReadInternal overwrites count, so the original request is kept for the retry below.
  const std::uint32_t requested = count;
  bool restarted = false;
  if (EndOfData) {
    if (!Loop) {
      buffer = nullptr;
      count = 0;
      return;
    }
    // The previous read handed out the last bytes of the range.
    RestartRange();
    restarted = true;
  }
  ReadInternal(buffer, count);
  AccountFor(count);
  // restarted limits a call to one restart, so a range that yields nothing right after restarting
  // returns 0 instead of restarting again.
  if (count == 0 && Loop && !restarted) {
    // The data ran out before any stated size was reached (or none is stated): start
    // the range over in this same read.
    RestartRange();
    count = requested;
    ReadInternal(buffer, count);
    AccountFor(count);
  }
}

// ---------------------------------------------------------------------------------
// TAuFileIn

std::int32_t TAuFileIn::GetBitsPerSample() {
  OpenFile();
  return BitsPerSample;
}

std::int32_t TAuFileIn::GetChannels() {
  OpenFile();
  return Channels;
}

std::uint32_t TAuFileIn::GetChannelMask() {
  OpenFile();
  return ChannelMask;
}

std::int32_t TAuFileIn::GetSampleRate() {
  OpenFile();
  return SampleRate;
}

void TAuFileIn::SetStream(TStream* stream) {
  // Closing first makes the next query or Open read the header of the new source.
  CloseFile();
  TAuStreamedInput::SetStream(stream);
}

void TAuFileIn::SetFileName(const std::string& name) {
  CloseFile();
  WideFileName = platform::AnsiToWide(name);
  FileName = name;
}

void TAuFileIn::SetWideFileName(const std::u16string& name) {
  CloseFile();
  WideFileName = name;
  FileName = platform::WideToAnsi(name);
}

void TAuFileIn::OpenInternal() {
  // Busy refuses a second Open until CloseInternal clears it.
  if (Busy) Raise(TFailure::faInputBusy);
  if (!StreamAssigned && WideFileName.empty())
    Raise(TFailure::faInputNameNotAssigned);
  Busy = true;
  Position = 0;
  OpenFile();
  // Bytes per frame, rounded down: 2 channels of 16 bits give 4. A result of 0 is refused, because
  // no frame could be counted.
  FrameSize = static_cast<std::uint16_t>(
      (static_cast<std::uint32_t>(Channels) * static_cast<std::uint32_t>(BitsPerSample)) >> 3);
  if (FrameSize == 0) Raise(TFailure::faNoWholeFrame);
  if (SampleRate <= 0) Raise(TFailure::faNoSampleRate);
  TotalSamples = Size / FrameSize;
  TotalTime = static_cast<std::int32_t>(TotalSamples / SampleRate);
  // Busy is already set, so for a seekable source Seek(0) takes its open branch and places the
  // source at frame StartSample of the data.
  if (StartSample > 0) {
    Seek(0);
    Position = 0;
  }
  if (StartSample > 0 || EndSample != -1) {
    // An end past the data counts as open-ended. With 1000 frames and StartSample 100, EndSample
    // -1 gives 900 frames and an inclusive EndSample 199 gives 100. Size shrinks to match, so
    // AccountFor stops at the range end.
    if (EndSample > TotalSamples) EndSample = -1;
    TotalSamples = EndSample == -1 ? std::max<std::int64_t>(TotalSamples - StartSample, 0)
                                   : EndSample - StartSample + 1;
    Size = TotalSamples * FrameSize;
  }
  WindowStart = 1;
  WindowEnd = 0;
}

void TAuFileIn::CloseInternal() {
  CloseFile();
  // The range goes back to the whole data, so it must be set again before the next Open.
  StartSample = 0;
  EndSample = -1;
  Busy = false;
}

bool TAuFileIn::Seek(std::int64_t sample) {
  if (!Seekable) return false;
  if (TotalSamples != 0 && sample > TotalSamples) return false;
  std::lock_guard lock(InputLock);
  if (!Busy) {
    StartSample = sample;
    Position = sample * FrameSize;
    EndSample = -1;
    return true;
  }
  ReadAheadCount = 0;
  ReadAheadOffset = 0;
  // With StartSample 100, frame 50 of the range is frame 150 of the data. SeekInternal may move
  // target to the frame reached, and Position follows from it: 200 bytes at FrameSize 4.
  std::int64_t target = sample + StartSample;
  try {
    // A refused seek leaves the source where it was, so the count of bytes handed
    // out stays what it was too.
    if (!SeekInternal(target)) return false;
    Position = (target - StartSample) * FrameSize;
    EndOfData = false;  // a seek back from the end makes the data readable again
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------------
// The rest of the component interface: nothing in Vornek calls these.

void TAuInput::ForceClose() {
  try {
    Close();
  } catch (...) {
    // Closing is best effort here: the input is left closed either way.
  }
  // Cleared even when Close failed, so the next Open is not refused as busy.
  Busy = false;
}

void TAuInput::FillReadAhead(std::uint32_t count) {
  if (ReadAheadCount > 0) return;
  std::lock_guard lock(InputLock);
  if (ReadAheadBuffer.size() < count) ReadAheadBuffer.resize(count);
  // ReadAheadCount is 0 here, so this Read goes to the source rather than to the buffer being
  // filled. The buffer only grows.
  const std::uint32_t got = ReadInto(ReadAheadBuffer.data(), count);
  if (got > 0) {
    // Read counted these bytes; they are counted again as they are handed out.
    ReadAheadCount = got;
    Position -= got;
  }
}

std::int64_t TAuFileIn::GetTotalSamples() {
  OpenFile();
  const std::uint32_t frame =
      (static_cast<std::uint32_t>(Channels) * static_cast<std::uint32_t>(BitsPerSample)) >> 3;
  // Frames of the current Size. The answer is -1 when Size or the frame size is 0 or unknown.
  TotalSamples = Size > 0 && frame > 0 ? Size / frame : -1;
  return TotalSamples;
}

std::int32_t TAuFileIn::GetTotalTime() {
  OpenFile();
  if (GetSampleRate() == 0 || GetChannels() == 0 || GetBitsPerSample() == 0) return 0;
  const std::uint32_t bytes_per_second = static_cast<std::uint32_t>(SampleRate) *
                                         static_cast<std::uint32_t>(Channels) *
                                         static_cast<std::uint32_t>(BitsPerSample / 8);
  if (bytes_per_second == 0) return 0;
  // Rounded to the nearest second, where TotalTime is truncated. 17640000 bytes at 44100 Hz with 2
  // channels of 16 bits (176400 bytes a second) give 100.
  return static_cast<std::int32_t>(
      std::nearbyint(static_cast<double>(Size) / static_cast<double>(bytes_per_second)));
}

void TAuFileIn::ForceClose() {
  TAuInput::ForceClose();
  // OpenCount 0 makes the next OpenFile read the header again.
  OpenCount = 0;
}

}  // namespace vornek
