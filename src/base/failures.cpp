// SPDX-License-Identifier: BSD-3-Clause
#include "base/failures.h"

namespace vornek {

// Returns a view of a string literal, so the view stays valid for the whole run and callers may
// keep it without copying; the switch has no default, so a code added to TFailure without a case
// of its own is left for the compiler's switch check to report instead of quietly sharing a text.
std::string_view FailureTemplate(TFailure failure) {
  using F = TFailure;
  switch (failure) {
    // Several of these keep the component framework's own words, capitals and missing
    // full stops included: hosts and tests know them by those words.
    case F::faOutputBusy: return "Component is Busy";
    case F::faInputNotAssigned: return "Input is not assigned";
    case F::faUnknown: return "Unknown failure.";
    case F::faStopped: return "The conversion was stopped.";
    // Differs from the faOutputBusy text only by its leading article and capital, so the input's
    // and the output's busy failures can still be told apart by their words.
    case F::faInputBusy: return "The component is Busy";
    case F::faInputNameNotAssigned: return "The file name is not assigned";
    case F::faNoWholeFrame: return "The audio format has no whole bytes per sample frame.";
    case F::faNoSampleRate: return "The audio format has no sample rate.";
    case F::faSeekBeforeStart: return "Stream seek before the beginning of the data.";

    case F::faOutputNameNotAssigned: return "File name is not assigned.";
    // One mark, filled with the name of the input that is a pipe, a device or a socket.
    case F::faNotRegularFile: return "{} is not a regular file.";
    // Made entirely of the two details, so FailureText(faFileFailure, {"a.wav", "No such file"})
    // gives "a.wav: No such file"; with only the name given, the second mark stays in the text as
    // a literal "{}".
    case F::faFileFailure: return "{}: {}";
    case F::faNotWritten: return "The file could not be written.";
    // Its one mark is the output name; the "-f" advice is part of the fixed words.
    case F::faOutputExists: return "{} exists (use -f to replace it)";
    case F::faAttributesNotKept: return "{}: the input's permissions and times were not copied: {}";
    case F::faDataSizePastFile:
      // Three marks filled in order: the file name, the size the data chunk states, then the
      // file's real size, both as decimal text supplied by the caller.
      return "{}: its data chunk states {} bytes, far more than the whole file holds ({} bytes); converted what is "
             "there.";

    case F::faNotWave: return "The file is not a WAV file.";
    case F::faNoFormat: return "The WAV file has no format chunk.";
    case F::faNoFact: return "The compressed WAV file has no \"fact\" chunk before its audio data.";
    case F::faNoData: return "The WAV file has no audio data chunk.";
    // The tag arrives already formatted as text, because FailureText only inserts strings and
    // formats no numbers itself.
    case F::faFormatTag: return "Unsupported WAV audio format (format tag {}).";
    case F::faSubFormat: return "Unsupported WAV extensible sub-format {}.";
    case F::faNoChannels: return "The WAV file declares no audio channels.";
    case F::faSampleRate: return "Unsupported sample rate: {} Hz.";
    case F::faPcmWidth: return "Unsupported sample format: {} bits per sample.";
    case F::faFloatWidth: return "Unsupported floating-point sample format: {} bits per sample.";
    case F::faTooManyChannels: return "Unsupported channel count: {} channels.";
    case F::faFormatTooShort: return "The WAV format chunk is damaged: it is too short for its audio format.";
    case F::faFactTooShort: return "The WAV \"fact\" chunk is damaged: it is too short.";
    case F::faChunkPastEnd: return "The WAV file is damaged: its \"{}\" chunk runs past the end of the file.";
    case F::faChunkAfterPastEnd:
      // The id is the one of the chunk before, since the chunk that runs past the end has no id
      // that can be read.
      return "The WAV file is damaged: what follows its \"{}\" chunk is no chunk that fits in the file.";
    case F::faFormatAfterData:
      return "The WAV file's format chunk comes after its audio data chunk, where it cannot be read first.";
    case F::faImaBits: return "Unsupported IMA ADPCM format: {} bits per sample (only 4 can be decoded).";
    case F::faBlockAlign:
      return "The WAV format chunk is damaged: its block align of {} bytes does not fit its channels and "
             "sample width.";
    case F::faDs64TooShort: return "The RF64 file is damaged: its \"ds64\" chunk is too short.";
    case F::faDs64Missing: return "The RF64 file is damaged: no \"ds64\" chunk gives the size of its \"{}\" chunk.";
    case F::faWave64ChunkSize: return "The Wave64 file is damaged: a chunk states a size smaller than its own header.";
    case F::faG711Width: return "Unsupported A-law or mu-law format: {} bits per sample (only 8 can be decoded).";
    case F::faNotOpened: return "The Stream is not opened";

    case F::faAdpcmChannels:
      return "The ADPCM data has an unsupported number of channels; only mono and stereo can be decoded.";
    case F::faAdpcmBlockAlignZero: return "The ADPCM block size is 0.";
    case F::faAdpcmBlockTooSmall: return "The ADPCM block size is too small for its header.";
    case F::faImaStereoGroups: return "The IMA ADPCM stereo block size does not hold whole groups of 8 code bytes.";
    case F::faAdpcmSamplesPerBlockTooSmall: return "The ADPCM samples per block is below 2.";
    case F::faAdpcmSamplesPerBlockTooLarge: return "The ADPCM samples per block is more than one block holds.";
    case F::faAdpcmSamplesPerBlockMismatch:
      return "The ADPCM samples per block differs from what one block holds.";
    // The mark takes the window size in bytes, not the size of the decoded block that did not fit.
    case F::faAdpcmDecodedBlockTooLarge: return "The decoded ADPCM block is larger than the {}-byte decoding window.";
    case F::faMsNoCoefficients: return "The MS ADPCM coefficient count is 0.";
    case F::faMsTooManyCoefficients: return "The MS ADPCM coefficient count is above 32.";
    case F::faMsCoefficientsOutsideFmt: return "The MS ADPCM coefficient table does not fit inside the \"fmt \" chunk.";

    case F::faMpegManagerFormats:
      // The 129-byte limit is part of the fixed words; only the manager's largest format size is
      // filled in.
      return "The audio compression manager uses formats of up to {} bytes, more than the 129 bytes this reader "
             "can hold; the MPEG Layer 3 data cannot be converted.";
    case F::faMpegFormatTooLong:
      return "The \"fmt \" chunk of the MPEG Layer 3 file is {} bytes long; at most 129 bytes are supported.";
    case F::faMpegFormatTooShort: return "The \"fmt \" chunk of the MPEG Layer 3 file is too short.";
    case F::faMpegNoData: return "The MPEG Layer 3 file has no \"data\" chunk with content.";
    // Like the other MPEG texts below, the first mark names the format and the second carries the
    // compression manager's own words.
    case F::faMpegNoPcmFormat: return "No PCM format is offered for the MPEG Layer 3 data of this file ({}): {}.";
    case F::faMpegCannotOpen:
      return "The MPEG Layer 3 data ({}) could not be converted to PCM: the conversion could not be started, "
             "because {}.";
    case F::faMpegConversion: return "The MPEG Layer 3 data ({}) could not be converted to PCM: {}.";
    case F::faMpegNoAudio: return "The MPEG Layer 3 data holds no audio that could be decoded.";

    case F::faFlacLoad: return "{} library could not be loaded.";
    // Two marks: first the library name that was loaded, then the missing entry.
    case F::faFlacLoadEntry: return "{} library could not be loaded: it has no entry {}.";
    case F::faFlacInit: return "Failed to initialize FLAC encoder.";
    case F::faFlacVerify:
      return "Verification failed: the encoded FLAC data does not decode to the samples that were read.";
    case F::faFlacEncode: return "Failed to encode data.";
    case F::faTagsTooLarge: return "The tags are too large for a FLAC comment block.";
    case F::faMetadataTooLarge: return "The metadata is too large for a FLAC metadata block.";
    // The mark is the largest number of points allowed, not the number that was asked for.
    case F::faSeekTableTooLarge: return "The seek table would hold more than {} points.";
    case F::faForeignNotKept: return "The input has no chunks to keep (--keep-foreign-metadata).";
    case F::faForeignCoding:
      return "--keep-foreign-metadata keeps the chunks of PCM files only, so that flac can give them back byte "
             "for byte; this file holds {}.";
    case F::faForeignLayout:
      return "--keep-foreign-metadata cannot keep this file so that flac gives it back byte for byte: {}.";
    case F::faForeignChunkTooLarge:
      return "--keep-foreign-metadata cannot keep the \"{}\" chunk: it is larger than a FLAC metadata block.";
    case F::faNoAudioChannels: return "The input has no audio channels.";
    case F::faSampleSize: return "Unsupported sample size: {} bits per sample (8, 16, 24 or 32 expected).";
    case F::faFlacChannels: return "FLAC cannot hold {} channels (at most 8).";
    case F::faFlacSampleRate: return "FLAC cannot hold a sample rate of {} Hz (1 to 655350 Hz).";

    case F::faOutputIsInput: return "The output file would overwrite the input file.";
    case F::faNotHostThread: return "The conversion must be called on the thread that loaded the library.";
    case F::faCallFailed: return "The conversion failed.";

    // The second detail is meant to be one of the finished tag texts that follow, which read on
    // after "its": name "x.wav" and the text of faBextTooShort with "12" give "x.wav: its "bext"
    // chunk is too short (12 bytes); its broadcast fields were left out."
    case F::faTagWarning: return "{}: its {}";
    case F::faInfoListDamaged: return "LIST/INFO chunk is damaged ({}); its tags were left out.";
    case F::faTagFieldTooLong: return "\"{}\" tag is longer than 64 KB; it was left out.";
    case F::faTagNameUnusable: return "INFO tag id \"{}\" cannot name a comment; the tag was left out.";
    case F::faTagChunkTooLarge: return "\"{}\" chunk of {} bytes is too large to read tags from; it was left out.";
    case F::faId3Damaged: return "ID3 tag is damaged ({}); it was left out.";
    case F::faId3Version: return "ID3v2.{} tag was left out (ID3v2.3 and ID3v2.4 are read).";
    case F::faBextTooShort: return "\"bext\" chunk is too short ({} bytes); its broadcast fields were left out.";
    case F::faTooManyTags: return "tags exceed 1 MB; {} more were left out.";

    case F::faAssignNothing: return "Cannot copy nothing into {}";
    case F::faAssign: return "Cannot copy {} into {}";
  }
  // Reached only by a value outside the enumeration cast into TFailure; such a value gets an empty
  // text, not a throw.
  return {};  // not reached: every code has its case above
}

// Copies the template and fills its marks from left to right, so the details must come in the
// order the template's marks expect.
std::string FailureText(TFailure failure, std::initializer_list<std::string_view> details) {
  std::string text(FailureTemplate(failure));
  std::size_t from = 0;
  for (const std::string_view detail : details) {
    const std::size_t at = text.find("{}", from);
    // When there are more details than marks, the extra ones are dropped; when there are fewer,
    // the marks left over stay in the text as literal "{}".
    if (at == std::string::npos) break;
    text.replace(at, 2, detail);
    // The search resumes after the inserted text, so a detail that holds "{}" of its own, such as
    // a file name, is kept as it stands: "{}: {}" with {"a{}b", "err"} first gives "a{}b: {}" with
    // `from` at 4, and the next search finds the mark at 6, giving "a{}b: err".
    from = at + detail.size();
  }
  return text;
}

// Builds the whole text before throwing, so the exception carries the finished words; every path
// throws, which keeps the [[noreturn]] promise the declarations make.
void Raise(TFailure failure, std::initializer_list<std::string_view> details) {
  throw EAuException(FailureText(failure, details));
}

}  // namespace vornek
