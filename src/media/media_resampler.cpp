#include "media/media_resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kel {

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;

// The filter: 96 taps at the lower rate, the pass band to 95 % of the lower Nyquist
// frequency, a Kaiser window of beta 10. Sines up to 10 kHz at 22 050 Hz and up to 15 kHz
// at 48 and 96 kHz come out at about 90 dB of signal to noise and distortion (16-bit sines
// at half scale, bench/resample_run.sh), where the library's defaults (32 taps, cutoff
// 0.97, beta 9) leave 25 dB at 10 kHz from 22 050 Hz.
constexpr int kFilterSize = 96;
constexpr double kCutoff = 0.95;
constexpr int kKaiserBeta = 10;
// 1024 phases: exact for every rate whose reduced ratio to the output needs no more.
constexpr int kPhaseShift = 10;

} // namespace

TMediaResampler::TMediaResampler(int inRate, int outRate, int channels)
    : fInRate(inRate), fOutRate(outRate), fChannels(channels) {}

TMediaResampler::~TMediaResampler() { swr_free(&fSwr); }

bool TMediaResampler::Init() {
  if (fInRate < kMinRate || fInRate > kMaxRate || fOutRate < kMinRate || fOutRate > kMaxRate || fChannels < 1 ||
      fChannels > 2)
    return false;
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, fChannels);
  const int r = swr_alloc_set_opts2(&fSwr, &layout, AV_SAMPLE_FMT_FLT, fOutRate, &layout, AV_SAMPLE_FMT_FLT,
                                    fInRate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  if (r < 0 || !fSwr) return false;
  const int reducedOut = fOutRate / std::gcd(fInRate, fOutRate);
  fExact = reducedOut <= (1 << kPhaseShift);
  if (av_opt_set(fSwr, "resampler", "swr", 0) < 0 || av_opt_set_int(fSwr, "filter_size", kFilterSize, 0) < 0 ||
      av_opt_set_int(fSwr, "phase_shift", kPhaseShift, 0) < 0 || av_opt_set_double(fSwr, "cutoff", kCutoff, 0) < 0 ||
      av_opt_set_int(fSwr, "filter_type", SWR_FILTER_TYPE_KAISER, 0) < 0 ||
      av_opt_set_int(fSwr, "kaiser_beta", kKaiserBeta, 0) < 0 ||
      av_opt_set_int(fSwr, "exact_rational", 1, 0) < 0 ||
      av_opt_set_int(fSwr, "linear_interp", fExact ? 0 : 1, 0) < 0 ||
      av_opt_set_sample_fmt(fSwr, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0) < 0 || swr_init(fSwr) < 0) {
    swr_free(&fSwr);
    return false;
  }
  // The library's filter spans filter_size / factor input frames, factor being the output
  // rate over the input rate (at most 1) times the cutoff.
  const double factor = std::min(1.0, static_cast<double>(fOutRate) * kCutoff / fInRate);
  fReach = static_cast<int>(std::ceil(kFilterSize / factor)) / 2 + 2;
  return true;
}

bool TMediaResampler::Reset() {
  // Initialising again keeps the filter and clears the history.
  if (fSwr && swr_init(fSwr) < 0) swr_free(&fSwr);
  return fSwr != nullptr;
}

bool TMediaResampler::Convert(const float *input, int frames, std::vector<float> &out) {
  if (!fSwr || frames < 0 || (frames > 0 && !input)) return false;
  if (frames == 0) return true;
  const int room = swr_get_out_samples(fSwr, frames);
  if (room < 0) return false;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(room) * fChannels);
  auto *dst = reinterpret_cast<uint8_t *>(out.data() + at);
  const auto *src = reinterpret_cast<const uint8_t *>(input);
  const int got = swr_convert(fSwr, &dst, room, &src, frames);
  out.resize(at + static_cast<size_t>(std::max(got, 0)) * fChannels);
  if (got < 0) {
    swr_free(&fSwr);
    return false;
  }
  return true;
}

} // namespace kel
