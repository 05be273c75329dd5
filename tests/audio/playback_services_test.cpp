/*
 * Checks that a services object without callbacks plays PCM and float, refuses the other codecs
 * tried, reports no media info and no streamless names, and that each callback it is given
 * (decoder, probe, streamless test, named converter) takes over its case for that object alone. It
 * also checks which PCM layouts count as playable.
 */
#include "audio/playback_services.h"

#include <gtest/gtest.h>

#include "audio/wav_converter.h"
#include "audio_fixtures.h"
#include "core/stream.h"

namespace kel {
namespace {

TEST(PlaybackServices, WithoutADecoderOnlyPcmPlaysAndAGivenDecoderReplacesIt) {
  TMemoryStream stream;
  TMediaInfo info = testaudio::RawPcmInfo(MakePcmFormat(2, 44100, 16), 0);
  const TPlaybackServices none;
  for (uint8_t codec : {kCodecPcm, kCodecFloat}) {
    info.CodecType = codec;
    EXPECT_NE(none.CreateConverter(&stream, u"a.wav", info), nullptr);
  }
  for (uint8_t codec : {kCodecUnknown, kCodecAdpcm, kCodecMpeg, kCodecOgg, kCodecMediaLibrary}) {
    info.CodecType = codec;
    EXPECT_EQ(none.CreateConverter(&stream, u"a.wav", info), nullptr);
  }
  UString seen;
  TPlaybackServices own;
  // The callback records the name it gets, so the check below shows the name reaches it unchanged.
  own.Decoder = [&](TStream *s, UStringView name, const TMediaInfo &) -> std::unique_ptr<TWavConverter> {
    seen = UString(name);
    return std::make_unique<TWavConverter>(s);
  };
  // The record still carries the media library codec from the loop, which the object without a
  // decoder refused, so a non-null result here comes from the callback.
  EXPECT_NE(own.CreateConverter(&stream, u"b.ogg", info), nullptr);
  EXPECT_EQ(seen, u"b.ogg");
  // Each object keeps its own: the one without a decoder is unchanged.
  EXPECT_EQ(none.CreateConverter(&stream, u"b.ogg", info), nullptr);
}

TEST(PlaybackServices, ExtractionZeroesTheRecordAndFailsWithoutAProbe) {
  TMediaInfo info;
  info.CodecType = kCodecPcm;
  info.Duration = 5;
  const TPlaybackServices none;
  // Extraction fails without a probe but still clears the record: the codec type and duration set
  // above read back as unknown and zero.
  EXPECT_FALSE(none.ExtractMediaInfo(nullptr, u"x.wav", info));
  EXPECT_EQ(info.CodecType, kCodecUnknown);
  EXPECT_EQ(info.Duration, 0);
  TPlaybackServices own;
  own.Probe = [](TStream *, UStringView, TMediaInfo &i) {
    i.CodecType = kCodecMpeg;
    return true;
  };
  EXPECT_TRUE(own.ExtractMediaInfo(nullptr, u"x.mp3", info));
  EXPECT_EQ(info.CodecType, kCodecMpeg);
}

TEST(PlaybackServices, StreamlessNamesAndTheirConverterComeFromTheObject) {
  const TPlaybackServices none;
  EXPECT_FALSE(none.IsStreamless(u"anything"));
  EXPECT_EQ(none.CreateNamedConverter({}, u"anything"), nullptr);
  TPlaybackServices own;
  own.Streamless = [](UStringView name) { return name == u"named"; };
  UString seen;
  own.NamedConverter = [&](const TStreamHandlers &, const TPlaybackServices &services,
                           UStringView name) -> std::unique_ptr<TWavConverter> {
    seen = UString(name);
    // The named converter receives the very services object it was created through, not a copy.
    EXPECT_EQ(&services, &own) << "the converter decodes its pieces with the same services";
    return std::make_unique<TWavConverter>(nullptr);
  };
  EXPECT_TRUE(own.IsStreamless(u"named"));
  EXPECT_FALSE(own.IsStreamless(u"other"));
  EXPECT_NE(own.CreateNamedConverter({}, u"named"), nullptr);
  EXPECT_EQ(seen, u"named");
}

TEST(MusicTypes, PlayablePcmFormats) {
  struct Case {
    TWaveFormat format;
    bool playable;
  };
  TWaveFormat floatStereo = testaudio::FloatFormat(2, 48000);
  TWaveFormat float16 = MakePcmFormat(2, 48000, 16);
  float16.FormatTag = kWaveFormatIeeeFloat;
  TWaveFormat badAverage = MakePcmFormat(2, 44100, 16);
  // Only the average byte rate is off, by one frame per second, yet that alone makes the format
  // unplayable.
  badAverage.AvgBytesPerSec += 4;
  const Case cases[] = {
      {MakePcmFormat(1, 8000, 8), true},      {MakePcmFormat(2, 192000, 24), true},
      {MakePcmFormat(2, 44100, 32), true},    {MakePcmFormat(6, 48000, 16), true},
      {floatStereo, true},                    {float16, false},
      {MakePcmFormat(6, 48000, 24), false},   {MakePcmFormat(4, 48000, 16), false},
      {MakePcmFormat(2, 999, 16), false},     {MakePcmFormat(2, 44100, 12), false},
      {badAverage, false},                    {TWaveFormat{}, false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsPlayablePcmFormat(c.format), c.playable);
  TMediaInfo info;
  // Setting Vbr to -1 must show as 0xFF at byte 56 of the record and in Extra[1], which pins where
  // the field lies in the record's bytes.
  info.Mpeg.Vbr = -1;
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&info)[56], 0xFF);
  EXPECT_EQ(info.Extra[1], 0xFF);
}

} // namespace
} // namespace kel
