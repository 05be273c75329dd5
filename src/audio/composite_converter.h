// TCompositeConverter plays a composite sound (composite_params.h) like a file: it opens
// the pieces as their time comes (up to 5 s ahead), decodes them through their own
// converters, brings them to the fixed output format and mixes them in blocks of 2500
// frames (10 000 bytes) with their envelopes and the master envelopes, in 64-bit sums
// clamped to 16 bits.
//
// It belongs to one playback instance and runs on that instance's thread (the positioning
// caller, then the refill). Pieces are opened through the player's stream hooks and the
// stream access, and probed and decoded with the playback services it is given. Bad pieces never stop the composite: a piece that cannot be opened,
// probed or decoded, or whose decoder throws, is finished (logged once) and the composite
// plays on with silence in its place until its own duration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/composite_params.h"
#include "audio/playback_services.h"
#include "audio/stream_wrapper.h"
#include "audio/wav_converter.h"

namespace kel {

// A piece with its playback state.
struct TCompositePiece : TCompositeItem {
  enum class TState { Waiting, Opened, Active, Finished };

  explicit TCompositePiece(const TCompositeItem &item) : TCompositeItem(item) {}
  ~TCompositePiece();
  TCompositePiece(const TCompositePiece &) = delete;
  TCompositePiece &operator=(const TCompositePiece &) = delete;

  TState State = TState::Waiting;
  int64_t StartFrame = 0;  // on the composite's time line
  double LengthMs = 0;     // how long it sounds: its duration within the composite
  bool Open = false;       // stream and decoder ready
  bool Failed = false;     // could not be opened in this pass
  bool DecoderEnded = false;
  int64_t BlockOffset = -1; // frame inside the current block where it starts (-1: none)

  TStreamHandlers Handlers;
  std::unique_ptr<TStream> Stream;
  std::unique_ptr<TWavConverter> Converter;
  std::unique_ptr<TRateConverter> Resampler;
  std::vector<int16_t> Resampled; // the resampler's output before it is staged
  TMediaInfo Info;
  TLocalBuffer Staging; // fixed-format bytes ready to mix

  // Returns the decoder and the stream (through the close hook).
  void Close();
};

class TCompositeConverter : public TWavConverter {
public:
  static constexpr uint32_t kBlockFrames = 2500;
  static constexpr double kOpenAheadMs = 5000;
  static constexpr double kUnknownLengthExtraMs = 10000;

  // Pieces are opened through `handlers` (empty: as plain files) and probed and decoded
  // with `services`.
  TCompositeConverter(TStreamHandlers handlers, TPlaybackServices services, UStringView descriptor);
  ~TCompositeConverter() override;

  // Reads the descriptor (false when it is not a valid composite), prepares the envelopes
  // and positions at 0.
  bool Open(const TMediaInfo &info) override;
  void Seek(double ms) override;
  bool ReadInput() override { return true; }
  // Mixes the next block into the output buffer. The last block is delivered up to the
  // composite's duration; the call after it returns false.
  bool ConvertInput(TLocalBuffer &input) override;

  const TCompositeParams &Params() const { return fParams; }
  // Pieces by state (tests).
  size_t CountIn(TCompositePiece::TState state) const;
  int64_t PositionFrames() const { return fFrame; }

private:
  void OpenItem(TCompositePiece &item);
  void PositionItem(TCompositePiece &item, double intoItemMs);
  void FinishItem(TCompositePiece &item);
  // Makes `bytes` fixed-format bytes ready in the piece's staging buffer (silence after the
  // end of its sound).
  void FillStaging(TCompositePiece &item, uint32_t bytes);
  void MixItem(TCompositePiece &item);
  void OpenAhead();

  TStreamHandlers fHandlers;
  const TPlaybackServices fServices;
  UString fDescriptor;
  TCompositeParams fParams;
  std::vector<std::unique_ptr<TCompositePiece>> fItems; // sorted by time line
  int64_t fFrame = 0;      // mixing position
  int64_t fTotalFrames = 0;
  bool fSought = false;
  std::vector<int64_t> fAcc;
  std::vector<int16_t> fBlock;
};

} // namespace kel
