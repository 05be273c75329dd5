/*
 * Decodes a video clip's frames through the media library and hands them out by frame index as YUV
 * planes, grey, BGRA or 24-bit rows. Create opens the file over the owned stream and Describe
 * fills the clip parameters, probes interlacing and must decode a first picture. DecodeOne decodes
 * into fDecode and swaps it into fShown, bumping fSerial so the converted YUV and BGRA buffers
 * know when they are stale. Position serves an index from the shown picture when it lies in
 * [Current, Next], decodes forward for short steps and otherwise calls SeekTo. GetFrame and
 * GetFrameRGB position first, then copy rows.
 */
#include "video/clip_video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/log.h"
#include "image/bitmap.h"

namespace kel {

namespace {

using int128 = __int128;

// n / d rounded half to even, d > 0.
int128 RoundDiv(int128 n, int128 d) {
  // Division truncates toward zero; the branch makes it floor, so r lies in [0, d). Example: −7 /
  // 2 becomes q −4, r 1; twice equals d and q is even, so −4 stays. 7 / 2 gives q 3, odd, so 4.
  int128 q = n / d, r = n % d;
  if (r < 0) { // floor division
    q -= 1;
    r += d;
  }
  const int128 twice = 2 * r;
  if (twice > d || (twice == d && (q & 1) != 0)) ++q;
  return q;
}

// The display aspect's class: 16:9 → 2, 4:3 → 1, else by the typical television sample
// aspects, else 0.
uint8_t AspectClassOf(int32_t width, int32_t height, int32_t sarNum, int32_t sarDen) {
  double dar = 0;
  // 1440×1080 with no sample aspect is taken as 16:9. Otherwise dar is width·sarNum /
  // (height·sarDen); example 720×576 at 16:15 gives 1.333, class 1. When dar matches neither
  // ratio, the numerator alone decides and the denominator is ignored.
  if (width == 1440 && height == 1080 && sarNum == 0)
    dar = 16.0 / 9;
  else if (sarNum > 0 && sarDen > 0 && width > 0 && height > 0)
    dar = (static_cast<double>(width) * sarNum) / (static_cast<double>(height) * sarDen);
  if (dar > 0) {
    if (std::fabs(dar - 16.0 / 9) < 0.001) return 2;
    if (std::fabs(dar - 4.0 / 3) < 0.001) return 1;
  }
  switch (sarNum) {
  case 8: case 10: case 16: case 59: case 256: return 1;
  case 32: case 40: case 64: case 118: return 2;
  default: return 0;
  }
}

UString CodecNameOf(int32_t codec, uint32_t tag) {
  switch (codec) {
  case AV_CODEC_ID_MPEG2VIDEO: return u"MPEG2";
  case AV_CODEC_ID_H264: return u"H264";
  case AV_CODEC_ID_MPEG4: {
    // The tag's bytes from lowest to highest, upper-cased, so the tag matches XVID in any letter
    // case; other MPEG-4 tags give MPEG4.
    char fourcc[5] = {char(tag & 0xFF), char((tag >> 8) & 0xFF), char((tag >> 16) & 0xFF), char(tag >> 24), 0};
    for (char &c : fourcc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::strcmp(fourcc, "XVID") == 0 ? u"XVID" : u"MPEG4";
  }
  default: return u"OTHER";
  }
}

bool IsRgbOrAlpha(int32_t format) {
  const AVPixFmtDescriptor *d = format >= 0 ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
  return d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA)) != 0;
}

// Copies `rows` rows of `bytes` bytes.
void CopyRows(uint8_t *dest, int destPitch, const uint8_t *src, int srcPitch, int bytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(dest + static_cast<size_t>(y) * destPitch, src + static_cast<ptrdiff_t>(y) * srcPitch, bytes);
}

} // namespace

TClipVideoSource::TClipVideoSource(std::unique_ptr<TStream> stream, std::string name)
    : fStream(std::move(stream)), fName(std::move(name)) {
  // A device without shaders shows the luminance alone: studio-range Y stretched to full.
  for (int i = 0; i < 256; ++i)
    fGrey[i] = static_cast<uint8_t>(std::clamp(std::lrint((i - 16) * 255.0 / 219.0), 0L, 255L));
}

TClipVideoSource::~TClipVideoSource() {
  // The handle reads the stream: it goes first.
  fShown.reset();
  // The frame buffers go before the file handle; fStream is only destroyed by the member
  // destructors after this body, so the handle closes while its stream still exists.
  fDecode.reset();
  fYuv.reset();
  fBgra.reset();
  fRgb.reset();
  fFile.reset();
}

std::unique_ptr<TClipVideoSource> TClipVideoSource::Create(std::unique_ptr<TStream> stream, UStringView name) {
  // Each failure returns nullptr and the source, with the stream it took, is destroyed.
  if (!stream) return nullptr;
  std::unique_ptr<TClipVideoSource> source(new TClipVideoSource(std::move(stream), ToUtf8(name)));
  TMediaLibrary &lib = TMediaLibrary::Instance();
  source->fFile.reset(lib.OpenMediaFile(source->fName, *source->fStream));
  if (!source->fFile) return nullptr;
  if (source->fFile->VideoStreamIndex < 0) {
    KelLog("Video source: no video stream in ", source->fName);
    return nullptr;
  }
  if (!source->Describe()) return nullptr;
  return source;
}

int32_t TClipVideoSource::ContainerClassOf(const std::string &f) {
  // Demuxer format names must match exactly; anything else is 0. Classes 1 and 2 skip the
  // interlace probe.
  if (f == "avi") return 1;
  if (f == "matroska,webm") return 2;
  if (f == "mov,mp4,m4a,3gp,3g2,mj2") return 3;
  if (f == "mpeg" || f == "mpegvideo") return 4;
  if (f == "flv") return 5;
  if (f == "mpegts") return 6;
  if (f == "asf") return 7;
  return 0;
}

bool TClipVideoSource::Describe() {
  TMediaLibrary &lib = TMediaLibrary::Instance();
  TMediaFile &f = *fFile;
  if (f.Height == 1088) f.Height = 1080; // the coded height of 1080-line video
  fData.ContainerClass = ContainerClassOf(lib.GetFormatName(fFile.get()));
  fData.ReliableFrameRate = f.FrameRateNum > 0 && f.FrameRateDen > 0;
  fParams.Width = f.Width;
  fParams.Height = f.Height;
  fParams.FramesPerSecond = f.FrameRateDen > 0 ? static_cast<double>(f.FrameRateNum) / f.FrameRateDen : 0;
  // Frame count clamped to 0 ... INT32_MAX before the playability check.
  fParams.FrameCount = static_cast<int32_t>(std::clamp<int64_t>(f.FrameCount, 0, INT32_MAX));
  fParams.SpecialPixelFormat = IsRgbOrAlpha(f.PixelFormat);
  fParams.CodecName = CodecNameOf(f.VideoCodec, f.VideoCodecTag);
  fParams.AspectClass = AspectClassOf(f.Width, f.Height, f.SampleAspectNum, f.SampleAspectDen);
  // A rate or count that is missing, zero or absurd makes the clip unplayable here, before
  // anything divides by it.
  if (!fParams.Playable()) {
    KelLog("Video source: no usable frame rate or frame count in ", fName, " (fps ", fParams.FramesPerSecond,
           ", frames ", fParams.FrameCount, ")");
    return false;
  }
  fShown = lib.AllocBuffer(fFile.get(), f.PixelFormat);
  fDecode = lib.AllocBuffer(fFile.get(), f.PixelFormat);
  if (!fShown || !fDecode) return false;
  // ProbeInterlace may already have decoded frame 0; SeekTo(0) runs only when it did not.
  ProbeInterlace();
  if (!fShownValid) SeekTo(0);
  // A clip whose first picture cannot be decoded (no decoder, broken data) is not playable:
  // it shows its error picture rather than nothing.
  if (!fShownValid) {
    KelLog("Video source: no picture can be decoded from ", fName);
    return false;
  }
  if (fParams.SpecialPixelFormat != IsRgbOrAlpha(fShown->Format))
    fParams.SpecialPixelFormat = !fParams.SpecialPixelFormat; // the decoder's real output decides
  return true;
}

void TClipVideoSource::ProbeInterlace() {
  const std::string &comment = fFile->Comment;
  // Order of precedence: the file comment, then the container's field order (1 progressive, 2 top
  // first, 3 bottom first), then decoding.
  if (comment == "Brisel_ITFA" || comment == "Brisel_ITFB") {
    fParams.Interlaced = true;
    fParams.BottomFieldFirst = comment == "Brisel_ITFB";
    return;
  }
  // A container that states its field order needs no probe.
  if (fFile->FieldOrder >= 1) {
    fParams.Interlaced = fFile->FieldOrder >= 2;
    fParams.BottomFieldFirst = fFile->FieldOrder == 3;
    return;
  }
  const bool probe = fData.ContainerClass != 1 && fData.ContainerClass != 2;
  // The first pictures are decoded anyway (frame 0 is what a clip shows first); their field
  // flags tell whether the file is interlaced.
  if (!SeekTo(0) && !fShownValid) return;
  if (!probe) return;
  TMediaLibrary &lib = TMediaLibrary::Instance();
  // Up to three pictures are inspected; the first flagged interlaced decides, and none flagged
  // leaves the clip progressive.
  for (int i = 0; i < 3 && fShownValid; ++i) {
    lib.GetFrameInfo(*fShown);
    if (fShown->Interlaced) {
      fParams.Interlaced = true;
      fParams.BottomFieldFirst = !fShown->TopFieldFirst;
      break;
    }
    if (i == 2) break;
    const int64_t d = DecodeOne();
    // A picture with no usable index (−2) also ends the probe through d < 0.
    if (d < 0) break;
    // The buffer now holds a later picture: it stands for its own index only.
    fData.Current = fData.Next = static_cast<int32_t>(d);
  }
}

int64_t TClipVideoSource::FrameIndexOfPts(int64_t pts) const {
  const TMediaFile &f = *fFile;
  if (pts == kNoPts || f.TimeBaseNum <= 0 || f.TimeBaseDen <= 0 || f.FrameRateNum <= 0 || f.FrameRateDen <= 0)
    return -1;
  // index = (pts − start)·tbNum·frNum / (tbDen·frDen), in 128 bits so the products cannot
  // overflow. Example: time base 1/90000, 25 fps, start 0, pts 7200: 2. −1 for a missing stamp, a
  // non-positive rate, or an index outside 0 ... INT32_MAX.
  const int128 n = (int128(pts) - f.VideoStartTime) * f.TimeBaseNum * f.FrameRateNum;
  const int128 d = int128(f.TimeBaseDen) * f.FrameRateDen;
  const int128 index = RoundDiv(n, d);
  if (index < 0 || index > INT32_MAX) return -1;
  return static_cast<int64_t>(index);
}

int64_t TClipVideoSource::SeekTimestamp(int32_t index) const {
  const TMediaFile &f = *fFile;
  if (index <= 0 || f.TimeBaseNum <= 0 || f.FrameRateNum <= 0) return f.VideoStartTime;
  // Aims half a frame before the frame: (index − ½) / fps in time-base units. Example: index 2, 25
  // fps, 1/90000: 3·90000 / 50 = 5400, halfway between frames 1 and 2 at 3600 and 7200. Index 0 or
  // less gives the start time.
  const int128 n = (2 * int128(index) - 1) * f.FrameRateDen * f.TimeBaseDen;
  const int128 d = 2 * int128(f.FrameRateNum) * f.TimeBaseNum;
  const int128 ts = RoundDiv(n, d) + f.VideoStartTime;
  return static_cast<int64_t>(std::clamp<int128>(ts, INT64_MIN + 1, INT64_MAX));
}

int64_t TClipVideoSource::DecodeOne() {
  const int64_t pts = TMediaLibrary::Instance().GetNextVideoFrame(fFile.get(), *fDecode);
  // At the end the shown picture is kept, fEnded is set and −1 is returned.
  if (!fDecode->HasData()) {
    fEnded = true;
    return -1;
  }
  ++fDecodes;
  ++fSerial;
  // Swapped before the index is checked, so a picture with no index (−2) is still shown;
  // fLastIndex then becomes −1, so stamp-less pictures after it also give −2.
  std::swap(fShown, fDecode);
  fShownValid = true;
  // A picture without a time stamp follows the one before it.
  const int64_t index = pts != kNoPts ? FrameIndexOfPts(pts) : (fLastIndex >= 0 ? fLastIndex + 1 : -1);
  if (index < 0 || index > INT32_MAX) {
    fLastIndex = -1;
    return -2;
  }
  fLastIndex = index;
  // Records the first index ever decoded.
  if (fData.FirstFrameIndex < 0) fData.FirstFrameIndex = static_cast<int32_t>(index);
  return index;
}

bool TClipVideoSource::SeekTo(int32_t a) {
  TMediaLibrary &lib = TMediaLibrary::Instance();
  const int32_t second = static_cast<int32_t>(std::ceil(fParams.FramesPerSecond));
  // A seek that lands past the frame (an index that misplaces key frames) goes back
  // further: one second, then five.
  const int32_t backs[3] = {0, second, 5 * second};
  // Seek targets are a, a minus one second, a minus five seconds (never below 0), then a rewind to
  // the first byte. Example at 25 fps, a 20: targets 20 and 0, the third is skipped because the
  // second already started at 0, then the rewind.
  bool rewound = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int32_t target = 0;
    if (attempt < 3) {
      target = std::max(0, a - backs[attempt]);
      if (attempt > 0 && target == 0 && backs[attempt - 1] >= a) continue; // already tried from the start
    } else if (rewound) {
      break;
    }
    // From the start: by time stamp first (byte positions lose the time stamps of some
    // formats), then from the first byte when that landed late.
    const bool rewind = target == 0 && attempt == 3;
    rewound = rewound || rewind;
    ++fSeeks;
    if (!lib.SeekFile(fFile.get(), -1, rewind ? kNoPts : SeekTimestamp(target), true)) {
      KelLog("Video source: cannot seek ", fName, " to frame ", target);
      return false;
    }
    fEnded = false;
    fLastIndex = -1;
    int64_t previous = -1;
    int steady = 0;
    bool first = true, retry = false;
    // Decodes until an index reaches a: Current is a, Next the index reached, so one picture
    // covers a ... Next. A −2 aborts the whole seek.
    for (int32_t n = 0; n < kMaxDecodeAfterSeek; ++n) {
      const int64_t d = DecodeOne();
      if (d == -2) return false;
      if (d == -1) { // the end: the last picture decoded stands for the frame
        if (first) { // nothing after the seek: it landed past the last key frame
          retry = !rewound;
          break;
        }
        fData.Current = a;
        fData.Next = std::max<int32_t>(a, static_cast<int32_t>(previous));
        return true;
      }
      // The first picture after the seek already lies past a: its key frame was too late, so the
      // next attempt starts earlier; after the rewind it is accepted.
      if (first && d > a && !rewound) {
        retry = true;
        break;
      }
      first = false;
      if (d >= a) {
        fData.Current = a;
        fData.Next = static_cast<int32_t>(d);
        return true;
      }
      // Time stamps that stop moving never reach the frame: take what came.
      steady = d <= previous ? steady + 1 : 0;
      previous = std::max(previous, d);
      // Sixteen pictures in a row whose index does not rise end the decoding.
      if (steady >= 16) break;
    }
    // Decoding budget spent or stamps stuck: the picture shown stands for a.
    if (!retry) {
      if (!fShownValid) return false;
      fData.Current = fData.Next = a;
      return true;
    }
  }
  // Every seek landed past the frame: the earliest picture reached stands for it.
  if (!fShownValid) return false;
  fData.Current = fData.Next = a;
  return true;
}

bool TClipVideoSource::Position(int32_t a) {
  if (a < 0) a = 0;
  // Within [Current, Next] the shown picture already stands for a: nothing is decoded.
  if (fShownValid && fData.Current >= 0 && a >= fData.Current && a <= fData.Next) return true;
  if (fShownValid && fData.Next >= 0 && a > fData.Next && a < fData.Next + kForwardStep) {
    if (!fEnded) {
      // Decode on; pictures that share an index (rounded time stamps) get a little slack.
      int budget = 2 * (a - fData.Next) + 4;
      int64_t d = fData.Next;
      while (budget-- > 0 && d < a) {
        d = DecodeOne();
        if (d == -2) return false;
        if (d == -1) break;
      }
      if (d >= 0) {
        fData.Current = a;
        fData.Next = static_cast<int32_t>(std::max<int64_t>(d, a));
        return true;
      }
    }
    // Past the end: the last picture stays.
    fData.Next = a;
    return true;
  }
  return SeekTo(a);
}

const TMediaFrame *TClipVideoSource::Yuv() {
  if (!fShownValid) return nullptr;
  // A YUV 4:2:0 picture is returned as is; otherwise it is converted once per decoded picture,
  // fYuvOf recording the serial. A failed conversion returns nullptr and leaves fYuvOf, so the
  // next call retries.
  if (fShown->Format == kPixYUV420) return fShown.get();
  if (!fYuv) fYuv = TMediaLibrary::Instance().AllocBufferWithData(fFile.get(), kPixYUV420);
  if (!fYuv) return nullptr;
  if (fYuvOf != fSerial) {
    if (!TMediaLibrary::Instance().ConvertFrame(fFile.get(), *fShown, *fYuv)) return nullptr;
    fYuvOf = fSerial;
  }
  return fYuv.get();
}

const TMediaFrame *TClipVideoSource::Bgra() {
  if (!fShownValid) return nullptr;
  // Same scheme as Yuv for BGRA, keyed by fBgraOf.
  if (fShown->Format == kPixBGRA) return fShown.get();
  if (!fBgra) fBgra = TMediaLibrary::Instance().AllocBufferWithData(fFile.get(), kPixBGRA);
  if (!fBgra) return nullptr;
  if (fBgraOf != fSerial) {
    if (!TMediaLibrary::Instance().ConvertFrame(fFile.get(), *fShown, *fBgra)) return nullptr;
    fBgraOf = fSerial;
  }
  return fBgra.get();
}

bool TClipVideoSource::CopyInto(TYUVImage &image) {
  // Paths are chosen in order: Rgba copies BGRA, GreyOnly or GreyTexture copies the Y plane,
  // anything else copies three planes. Sizes are the smaller of the image's and the picture's.
  if (image.Rgba) {
    const TMediaFrame *src = Bgra();
    if (!src || !src->Planes[0]) {
      KelLog("RGBA data not found");
      return false;
    }
    int pitch = 0;
    uint8_t *dest = image.LockPlane(TYUVImage::kPlaneRGBA, pitch);
    if (!dest) return false;
    const int w = std::min(image.Width, src->Width), h = std::min(image.Height, src->Height);
    CopyRows(dest, pitch, src->Planes[0], src->LineSizes[0], w * 4, h);
    image.UnlockPlane(TYUVImage::kPlaneRGBA);
    return true;
  }
  const TMediaFrame *src = Yuv();
  if (image.GreyOnly || image.GreyTexture) {
    if (!src || !src->Planes[0]) {
      KelLog("Y data not found");
      return false;
    }
    int pitch = 0;
    uint8_t *dest = image.LockPlane(TYUVImage::kPlaneGrey, pitch);
    if (!dest) return false;
    const int w = std::min(image.Width, src->Width), h = std::min(image.Height, src->Height);
    // GreyOnly copies Y raw; GreyTexture maps it through the fGrey table.
    if (image.GreyOnly) {
      CopyRows(dest, pitch, src->Planes[0], src->LineSizes[0], w, h);
    } else {
      for (int y = 0; y < h; ++y) {
        const uint8_t *s = src->Planes[0] + static_cast<ptrdiff_t>(y) * src->LineSizes[0];
        uint8_t *d = dest + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < w; ++x) d[x] = fGrey[s[x]];
      }
    }
    image.UnlockPlane(TYUVImage::kPlaneGrey);
    return true;
  }
  if (!src || !src->Planes[0] || !src->Planes[1] || !src->Planes[2]) {
    KelLog("YUV data not found");
    return false;
  }
  const int w = std::min(image.Width, src->Width), h = std::min(image.Height, src->Height);
  // Chroma planes are half size rounded up: a 5×3 picture has 3×2 chroma.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int sizes[3][2] = {{w, h}, {cw, ch}, {cw, ch}};
  for (int plane = 0; plane < 3; ++plane) {
    int pitch = 0;
    uint8_t *dest = image.LockPlane(plane, pitch);
    if (!dest) return false;
    CopyRows(dest, pitch, src->Planes[plane], src->LineSizes[plane], sizes[plane][0], sizes[plane][1]);
    image.UnlockPlane(plane);
  }
  return true;
}

void TClipVideoSource::LogError(int32_t index, int code) const {
  // Code 1 comes from positioning, 2 from copying.
  KelLog("GetFrame ", index, " of file ", fName, " Error= ", code);
}

bool TClipVideoSource::GetFrame(int32_t index, TYUVImage &image) {
  if (!Position(index)) {
    LogError(index, 1);
    return false;
  }
  if (!CopyInto(image)) {
    LogError(index, 2);
    return false;
  }
  // Finish only runs once every plane has been copied.
  image.Finish();
  return true;
}

bool TClipVideoSource::GetFrameRGB(int32_t index, TBitmap &bitmap) {
  const int bpp = bitmap.BytesPerPixel();
  // Bitmaps must be 3 or 4 bytes per pixel and exactly the clip's size; this is checked before
  // anything is decoded.
  if ((bpp != 3 && bpp != 4) || bitmap.Width() != fParams.Width || bitmap.Height() != fParams.Height) {
    KelLog("GetFrame24 Error");
    return false;
  }
  if (!Position(index)) {
    KelLog("GetFrame24 Error");
    return false;
  }
  const TMediaFrame *src = nullptr;
  if (bpp == 4) {
    src = Bgra();
  } else {
    if (!fRgb) fRgb = TMediaLibrary::Instance().AllocBufferWithData(fFile.get(), kPixBGR24);
    // The 24-bit buffer is converted on every call, with no serial check.
    if (fRgb && TMediaLibrary::Instance().ConvertFrame(fFile.get(), *fShown, *fRgb)) src = fRgb.get();
  }
  if (!src || !src->Planes[0]) {
    KelLog("RGB data not found");
    return false;
  }
  const int h = std::min(bitmap.Height(), src->Height), bytes = std::min(bitmap.Width(), src->Width) * bpp;
  for (int y = 0; y < h; ++y) {
    uint8_t *row = bitmap.ScanLine(y);
    // A missing scan line returns false with the rows before it already copied.
    if (!row) return false;
    std::memcpy(row, src->Planes[0] + static_cast<ptrdiff_t>(y) * src->LineSizes[0], bytes);
  }
  return true;
}

} // namespace kel
