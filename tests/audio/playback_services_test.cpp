#include "audio/music_registry.h"

#include <gtest/gtest.h>

#include "audio/wav_converter.h"
#include "audio_fixtures.h"
#include "core/stream.h"

namespace kel {
namespace {

TEST(MusicRegistry, DefaultConverterPlaysOnlyPcmAndARegisteredFactoryReplacesIt) {
  TMemoryStream stream;
  TMediaInfo info = testaudio::RawPcmInfo(MakePcmFormat(2, 44100, 16), 0);
  for (uint8_t codec : {kCodecPcm, kCodecFloat}) {
    info.CodecType = codec;
    EXPECT_NE(CreateConverter(&stream, u"a.wav", info), nullptr);
  }
  for (uint8_t codec : {kCodecUnknown, kCodecAdpcm, kCodecMpeg, kCodecOgg, kCodecMediaLibrary}) {
    info.CodecType = codec;
    EXPECT_EQ(CreateConverter(&stream, u"a.wav", info), nullptr);
  }
  UString seen;
  {
    TScopedAudioHook<TConverterFactory> hook(
        &SetConverterFactory,
        [&](TStream *s, UStringView name, const TMediaInfo &) -> std::unique_ptr<TWavConverter> {
          seen = UString(name);
          return std::make_unique<TWavConverter>(s);
        });
    EXPECT_NE(CreateConverter(&stream, u"b.ogg", info), nullptr);
    EXPECT_EQ(seen, u"b.ogg");
  }
  EXPECT_FALSE(GetConverterFactory()); // put back
  EXPECT_EQ(CreateConverter(&stream, u"b.ogg", info), nullptr);
}

TEST(MusicRegistry, ExtractionZeroesTheRecordAndFailsWithoutAnExtractor) {
  TMediaInfo info;
  info.CodecType = kCodecPcm;
  info.Duration = 5;
  EXPECT_FALSE(ExtractMediaInfo(nullptr, u"x.wav", info));
  EXPECT_EQ(info.CodecType, kCodecUnknown);
  EXPECT_EQ(info.Duration, 0);
  TScopedAudioHook<TMediaInfoProbe> hook(&SetMediaInfoExtractor,
                                         [](TStream *, UStringView, TMediaInfo &i) {
                                           i.CodecType = kCodecMpeg;
                                           return true;
                                         });
  EXPECT_TRUE(ExtractMediaInfo(nullptr, u"x.mp3", info));
  EXPECT_EQ(info.CodecType, kCodecMpeg);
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
  info.Mpeg.Vbr = -1;
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&info)[56], 0xFF);
  EXPECT_EQ(info.Extra[1], 0xFF);
}

} // namespace
} // namespace kel
