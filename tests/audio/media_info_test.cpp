// The probes: RIFF chunk walks and format checks, MPEG files with tags and VBR headers,
// the fallback to the Ogg reader and the media library, and malformed files refused
// without a crash or a runaway.
#include "audio/media_info_extractor.h"

#include <gtest/gtest.h>

#include <random>

#include "audio/mpeg_info.h"
#include "audio/riff_info.h"
#include "sound_fixtures.h"

namespace kel {
namespace {

using namespace test;

// Runs the full extractor on an in-memory copy of the bytes, with the name converted from UTF-8
// for the extension checks. The outcome goes to *ok and the info comes back either way, so refusal
// tests can still look at CodecType.
TMediaInfo Probe(const TBytes &bytes, const std::string &name, bool *ok) {
  TMemoryStream stream(bytes);
  TMediaInfo info;
  *ok = TMediaInfoExtractor::Extract(&stream, FromUtf8(name), info);
  return info;
}

// Each case writes a WAV holding a quarter second of silence and expects the probe to report the
// fields back as written. Tag 3 is IEEE float and is expected as its own codec; every other case
// is expected as PCM.
TEST(RiffInfo, PcmFormatsOfEveryWidth) {
  const struct {
    uint16_t Tag, Channels;
    uint32_t Rate;
    uint16_t Bits;
    uint8_t Codec;
  } cases[] = {{1, 1, 8000, 8, kCodecPcm},       {1, 2, 11025, 16, kCodecPcm}, {1, 2, 44100, 24, kCodecPcm},
               {1, 1, 96000, 32, kCodecPcm},      {3, 2, 48000, 32, kCodecFloat}, {1, 6, 48000, 16, kCodecPcm},
               {1, 2, 192000, 16, kCodecPcm},     {1, 1, 1000, 8, kCodecPcm}};
  for (const auto &c : cases) {
    // Packs rate and width into one trace number, e.g. 44100 × 100 + 24 = 4410024.
    SCOPED_TRACE(c.Rate * 100 + c.Bits);
    // Bytes per frame, e.g. 6 channels × 16 / 8 = 12.
    const uint32_t block = c.Channels * c.Bits / 8;
    // Each product here divides by 4 exactly, e.g. 12 × 48000 / 4 = 144000 bytes, so every case
    // lasts exactly 250 ms.
    const TBytes data(block * c.Rate / 4, 0); // a quarter of a second
    bool ok = false;
    const TMediaInfo info = Probe(MakeWav(c.Tag, c.Channels, c.Rate, c.Bits, data), "a.wav", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.CodecType, c.Codec);
    // 12 bytes of RIFF header, 8 + 16 for a fmt chunk with no extra bytes, and 8 for the data
    // chunk header.
    EXPECT_EQ(info.DataOffset, 44u);
    EXPECT_EQ(info.DataSize, data.size());
    EXPECT_EQ(info.Duration, 250);
    // The unary plus lifts the field to an integer type, so the comparison and any failure message
    // show numbers.
    EXPECT_EQ(+info.Format.Channels, c.Channels);
    EXPECT_EQ(+info.Format.SamplesPerSec, c.Rate);
    EXPECT_EQ(+info.Format.BitsPerSample, c.Bits);
    // Plain PCM and float carry no extra format bytes.
    EXPECT_EQ(+info.Format.ExtraSize, 0);
  }
}

TEST(RiffInfo, ChunkWalk) {
  // A 16-byte fmt body, as the offsets below count it: stereo, 16 bits, 44.1 kHz, 176400 bytes a
  // second, block 4.
  const TBytes fmt = FmtBody(1, 2, 44100, 176400, 4, 16, {}, false);
  // 44100 frames × 4 bytes / 10 = 17640.
  const TBytes data(17640, 0); // 100 ms
  // Five bytes is an odd size, so the walk must step over a pad byte to reach the next chunk.
  const TBytes odd(5, 'x');
  struct TCase {
    const char *Case;
    std::vector<TChunk> Chunks;
    bool Ok;
    uint32_t Offset, Size;
  };
  // Offsets add the header and padded body of every chunk before the data body. In the first case
  // that is 12 + LIST 8 + 6 + junk 8 + 4 + fmt 8 + 16 + data header 8 = 70. A third value in a
  // chunk is the size written in its header, in place of the bytes it carries. A size past the
  // file is cut to what is there, a size of 0 is taken as the rest of the file, and a jump past
  // the end refuses the file.
  const TCase cases[] = {
      {"fmt after other chunks, odd ones padded", {{"LIST", odd}, {"junk", TBytes(3, 0)}, {"fmt ", fmt}, {"data", data}},
       true, 12 + 8 + 6 + 8 + 4 + 8 + 16 + 8, 17640},
      {"chunk between fmt and data", {{"fmt ", fmt}, {"fact", TBytes(4, 0)}, {"data", data}}, true, 12 + 24 + 12 + 8,
       17640},
      {"no data chunk", {{"fmt ", fmt}, {"LIST", odd}}, false, 0, 0},
      {"no fmt chunk", {{"data", data}}, false, 0, 0},
      {"data before fmt is not taken", {{"data", data}, {"fmt ", fmt}}, false, 0, 0},
      {"data claims more than the file", {{"fmt ", fmt}, {"data", data, 0x7FFFFFF0}}, true, 44, 17640},
      {"streamed data of size 0", {{"fmt ", fmt}, {"data", data, 0}}, true, 44, 17640},
      {"huge chunk jumps past the end", {{"fmt ", fmt}, {"LIST", odd, 0xFFFFFFFF}, {"data", data}}, false, 0, 0},
      {"short fmt chunk", {{"fmt ", TBytes(fmt.begin(), fmt.begin() + 12)}, {"data", data}}, false, 0, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryStream stream(MakeRiff(c.Chunks));
    TMediaInfo info;
    // Calls the RIFF probe directly, so no fallback reader can accept a file it refuses.
    const bool ok = TRiffInfo::Probe(&stream, info);
    EXPECT_EQ(ok, c.Ok);
    // Refused cases have no offsets to check.
    if (!ok) continue;
    EXPECT_EQ(info.DataOffset, c.Offset);
    EXPECT_EQ(info.DataSize, c.Size);
    // Every accepted case ends with the same 17640 data bytes, hence 100 ms.
    EXPECT_EQ(info.Duration, 100);
  }
}

// Each fmt body is wrong in one field, and all share the same data. For example, a block of 6
// where 2 channels × 2 bytes give 4, or an average of 1 where 4 × 8000 give 32000. Six channels
// pass at 16 bits in the first test but are refused here at 8 bits.
TEST(RiffInfo, RefusesUnplayableFormats) {
  const TBytes data(4000, 0);
  const struct {
    const char *Case;
    TBytes Fmt;
  } cases[] = {
      {"three channels", FmtBody(1, 3, 44100, 264600, 6, 16)},
      {"six channels at 8 bits", FmtBody(1, 6, 44100, 264600, 6, 8)},
      {"rate below 1000", FmtBody(1, 1, 999, 1998, 2, 16)},
      {"rate above 192000", FmtBody(1, 1, 192001, 384002, 2, 16)},
      {"12 bits", FmtBody(1, 1, 8000, 16000, 2, 12)},
      {"block not channels x bytes", FmtBody(1, 2, 8000, 48000, 6, 16)},
      {"average not block x rate", FmtBody(1, 2, 8000, 1, 4, 16)},
      {"float of 64 bits", FmtBody(3, 1, 8000, 64000, 8, 64)},
      {"no channels", FmtBody(1, 0, 8000, 0, 0, 16)},
      {"unknown tag", FmtBody(7, 1, 8000, 8000, 1, 8)},
      {"ADPCM without coefficients", FmtBody(2, 1, 8000, 4096, 256, 4)},
      {"ADPCM with 3 channels", FmtBody(2, 3, 8000, 4096, 256, 4, TBytes(32, 1))},
      {"ADPCM of 8 bits", FmtBody(2, 1, 8000, 4096, 256, 8, EncodeMsAdpcm({0, 0}, 1, 256).Extra)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TMemoryStream stream(MakeRiff({{"fmt ", c.Fmt}, {"data", data}}));
    TMediaInfo info;
    // Probes with TRiffInfo alone; through the extractor a refused RIFF file can still reach the
    // media library, as the last test shows.
    EXPECT_FALSE(TRiffInfo::Probe(&stream, info));
  }
}

TEST(RiffInfo, WalkEndsOnManyTinyChunks) {
  // 100 000 empty chunks before "data": the walk gives up instead of crawling on.
  std::vector<TChunk> chunks = {{"fmt ", FmtBody(1, 1, 8000, 16000, 2, 16, {}, false)}};
  // Each empty chunk is just an 8-byte header, so 800000 bytes of them lie between fmt and data.
  for (int i = 0; i < 100000; ++i) chunks.push_back({"pad ", {}});
  chunks.push_back({"data", TBytes(100, 0)});
  TMemoryStream stream(MakeRiff(chunks));
  TMediaInfo info;
  // fmt and data are both valid, so the refusal comes only from the number of chunks walked.
  EXPECT_FALSE(TRiffInfo::Probe(&stream, info));
}

TEST(RiffInfo, AdpcmAndExtensible) {
  const auto e = EncodeMsAdpcm(Sine(22050, 2, 22050, 440, 8000), 2, 1024);
  bool ok = false;
  // Stereo, 22050 Hz, blocks of 1024 bytes.
  TMediaInfo info = Probe(MakeAdpcmWav(e, 2, 22050, 1024), "a.wav", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.CodecType, kCodecAdpcm);
  EXPECT_EQ(+info.Format.FormatTag, 2);
  EXPECT_EQ(+info.Format.ExtraSize, 32);
  // The coefficient bytes from the fmt chunk are passed on unchanged in info.Extra.
  EXPECT_TRUE(std::equal(e.Extra.begin(), e.Extra.end(), info.Extra));
  const size_t blocks = e.Data.size() / 1024;
  // Only whole blocks count, because the integer division drops a trailing part block. The
  // duration is then blocks × samples per block × 1000 / 22050, rounded to milliseconds.
  EXPECT_EQ(info.Duration, std::lround(blocks * e.SamplesPerBlock * 1000.0 / 22050));

  // Extensible extra bytes: valid bits, channel mask, then a 16-byte sub-format GUID.
  TBytes extensible;
  PutLe16(extensible, 24); // valid bits
  PutLe32(extensible, 3);  // channel mask
  const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  extensible.insert(extensible.end(), guid, guid + 16);
  // 0xFFFE is the extensible tag. 2 channels × 3 bytes give a block of 6, and 6 × 48000 = 288000
  // bytes a second, so 2880 data bytes are 10 ms.
  const TBytes wav = MakeRiff({{"fmt ", FmtBody(0xFFFE, 2, 48000, 288000, 6, 24, extensible)}, {"data", TBytes(2880, 0)}});
  info = Probe(wav, "b.wav", &ok);
  ASSERT_TRUE(ok);
  // The extensible wrapper is reported as its sub-format: PCM with tag 1, keeping the 24 bits.
  EXPECT_EQ(info.CodecType, kCodecPcm);
  EXPECT_EQ(+info.Format.FormatTag, 1);
  EXPECT_EQ(+info.Format.BitsPerSample, 24);
}

// Builds count frames of one constant-bit-rate stream, each being the header followed by zeros up
// to the size that header gives. With padEvenOnes, frames 0, 2, 4 and so on get the padding bit,
// which adds one slot: 418 instead of 417 bytes at 128 kbit/s and 44.1 kHz.
TBytes CbrFrames(int count, const TBytes &header, bool padEvenOnes = false) {
  TBytes out;
  for (int i = 0; i < count; ++i) {
    TBytes h = header;
    // Bit 1 of the third header byte is the MPEG padding bit.
    if (padEvenOnes && i % 2 == 0) h[2] |= 2;
    // The header must parse. FrameSize includes the 4 header bytes, hence only size - 4 zeros
    // follow.
    const int size = ParseMpegHeader(h.data())->FrameSize();
    out.insert(out.end(), h.begin(), h.end());
    out.resize(out.size() + size - 4, 0);
  }
  return out;
}

TEST(MpegInfo, TagsAndBitRates) {
  const TBytes h = MpegHeader(3, 1, 9, 0, false, 0); // 128 kbit/s, 44.1 kHz, stereo
  // 50 padded frames of 418 bytes plus 50 of 417 make 41750 bytes.
  const TBytes frames = CbrFrames(100, h, true);
  TBytes file = Id3v2(5000);
  file.insert(file.end(), {0xFF, 0x00, 0xFF}); // junk with a stray sync byte
  // Frames start after the tag and the junk, so the stray 0xFF must not be taken as the first
  // frame.
  const size_t first = file.size();
  file.insert(file.end(), frames.begin(), frames.end());
  // The ID3v1 trailer follows the frames and must stay out of DataSize.
  const TBytes tag = Id3v1();
  file.insert(file.end(), tag.begin(), tag.end());
  bool ok = false;
  TMediaInfo info = Probe(file, "song.MP3", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.CodecType, kCodecMpeg);
  EXPECT_EQ(info.DataOffset, first);
  EXPECT_EQ(info.DataSize, frames.size());
  // Frame 0 is one of the padded ones, so the reported size is 418.
  EXPECT_EQ(info.FrameSize, 418u);
  EXPECT_EQ(+info.Mpeg.Vbr, 0);
  // 41750 bytes × 8 / 128 kbit/s = 2609.375, rounded to 2609 ms.
  EXPECT_EQ(info.Duration, std::lround(frames.size() * 8 / 128.0));
  // 1152 samples / 44100 Hz ≈ 26.12 ms.
  EXPECT_NEAR(info.MsPerFrame, 1152 * 1000.0 / 44100, 0.05);
  // The format is reported as 16-bit PCM with the stream's channels and rate.
  EXPECT_EQ(info.Format, MakePcmFormat(2, 44100, 16));

  // A Xing header gives the duration from its frame count; mono MPEG-2 puts it at 13.
  const TBytes m = MpegHeader(2, 1, 8, 0, false, 3);
  // 50 mono MPEG-2 layer III frames at 64 kbit/s and 22.05 kHz, 208 bytes each.
  TBytes vbr = CbrFrames(50, m);
  std::memcpy(vbr.data() + 13, "Xing\0\0\0\x01\0\0\x03\xe8", 12); // 1000 frames
  info = Probe(vbr, "v.mp2", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(+info.Mpeg.Vbr, -1);
  // 1000 frames × 576 samples / 22050 Hz = 26122.4 ms, rounded to 26122. The 50 frames actually
  // present do not count.
  EXPECT_EQ(info.Duration, std::lround(576 * 1000 * 1000.0 / 22050));
  // Ms per frame follows the rounded duration: 26122 / 1000 = 26.122, not 26.1224.
  EXPECT_NEAR(info.MsPerFrame, info.Duration / 1000.0, 1e-9);
  EXPECT_EQ(info.Format, MakePcmFormat(1, 22050, 16));

  // MPEG layer 3 inside RIFF: the data chunk's frames, the RIFF bit rate.
  TBytes fmt = FmtBody(85, 2, 44100, 16000, 1, 0, TBytes(12, 0));
  // The LIST chunk of 0xFF bytes after data must not be read as frames.
  const TBytes riff = MakeRiff({{"fmt ", fmt}, {"data", frames}, {"LIST", TBytes(40, 0xFF)}});
  info = Probe(riff, "r.wav", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.CodecType, kCodecMpeg);
  EXPECT_EQ(info.RiffWrapped, 1u);
  EXPECT_EQ(info.DataSize, frames.size());
  // 41750 bytes / 16000 bytes a second = 2609.375 ms, the same 2609 as the frames' own bit rate
  // gives.
  EXPECT_EQ(info.Duration, std::lround(frames.size() * 8 / 128.0));
}

TEST(MediaInfo, MalformedFilesAreRefused) {
  std::mt19937 rng(11);
  // 2 MiB of seeded random bytes, the same on every run.
  TBytes junk(2 << 20);
  for (auto &b : junk) b = static_cast<uint8_t>(rng());
  TBytes lonely = Id3v2(100);
  const TBytes h = MpegHeader(3, 1, 9, 0, false, 0);
  // One valid header that nothing confirms, since 3000 spaces follow it.
  lonely.insert(lonely.end(), h.begin(), h.end()); // one header, then junk
  lonely.resize(lonely.size() + 3000, 0x20);
  TBytes badId3 = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}; // claims 256 MB
  // The file itself is only 1000 bytes.
  badId3.resize(1000, 0);
  const struct {
    const char *Name;
    TBytes Bytes;
  } cases[] = {
      {"empty.wav", {}},
      {"short.wav", {'R', 'I', 'F', 'F'}},
      {"riff.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"avi.wav", MakeRiff({{"LIST", TBytes(100, 0)}})},
      {"junk.mp3", junk},
      {"lonely.mp3", lonely},
      {"tag.mp3", badId3},
      {"junk.ogg", junk},
      {"junk.wma", junk},
      {"junk.xyz", junk},
      {"noext", junk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts true, so a pass shows that Extract itself reported the failure.
    bool ok = true;
    const TMediaInfo info = Probe(c.Bytes, c.Name, &ok);
    EXPECT_FALSE(ok);
    // A refused file leaves the info with no codec, whichever reader the name led to.
    EXPECT_EQ(info.CodecType, kCodecUnknown);
  }
}

TEST(MediaInfo, FallbackToTheOggReaderAndTheMediaLibrary) {
  const auto pcm = Sine(44100, 2, 44100, 440, 8000);
  // The Ogg part runs only when the libvorbis encoder is available.
  if (HasEncoder("libvorbis")) {
    bool ok = false;
    const TBytes ogg = EncodeMedia("ogg", {{"libvorbis", 44100, 2, pcm}});
    TMediaInfo info = Probe(ogg, "a.ogg", &ok);
    ASSERT_TRUE(ok);
    // The .ogg extension sends the file to the Ogg reader, which reports 16-bit PCM of the stream.
    EXPECT_EQ(info.CodecType, kCodecOgg);
    EXPECT_EQ(info.Format, MakePcmFormat(2, 44100, 16));
    EXPECT_EQ(info.Duration, 1000);
    // Without the extension the media library takes it.
    info = Probe(ogg, "a.oga", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.CodecType, kCodecMediaLibrary);
  }
  // A Matroska file holding two audio streams, one PCM and one FLAC.
  const TBytes mkv = EncodeMedia("matroska", {{"pcm_s16le", 44100, 2, pcm}, {"flac", 22050, 1, Sine(22050, 1, 11025, 300, 5000)}});
  ASSERT_FALSE(mkv.empty());
  // A "?1" suffix picks a stream by zero-based index, as "?2" below finds no third stream. The
  // .wma and .ape names also end up in the media library.
  for (const char *name : {"a.mkv", "a.mkv?1", "a.wma", "a.ape"}) {
    SCOPED_TRACE(name);
    bool ok = false;
    const TMediaInfo info = Probe(mkv, name, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.CodecType, kCodecMediaLibrary);
    // The media library reports kOutputFormat, not the stream's own format.
    EXPECT_EQ(info.Format, kOutputFormat);
    EXPECT_EQ(info.Duration, 1000);
  }
  bool ok = true;
  Probe(mkv, "a.mkv?2", &ok); // there is no third audio stream
  EXPECT_FALSE(ok);
  // A RIFF file the RIFF probe refuses still reaches the media library.
  const TBytes adpcmIma = MakeRiff({{"fmt ", FmtBody(0x11, 1, 8000, 4055, 256, 4, {0xF9, 0x01})}, {"data", TBytes(2560, 0)}});
  const TMediaInfo ima = Probe(adpcmIma, "ima.wav", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ima.CodecType, kCodecMediaLibrary);
}

} // namespace
} // namespace kel
