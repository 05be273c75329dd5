// The loop shared by the media library's audio and video decoders: receive a frame, and
// when the decoder wants input, read the file's next packet of the stream and send it; at
// the file's end the decoder is drained. Used under the media library's lock.
#pragma once

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace kel {

// Errors in a row after which a stream counts as ended (a broken file must not loop).
inline constexpr int kMaxDecodeErrors = 64;

// True with the stream's next frame in `frame`. False at the stream's end, or once
// `errors` (the caller's count of errors in a row) passes kMaxDecodeErrors; `ended` is
// then set. `draining` and `ended` are the decoder's state, cleared by the caller on a seek.
bool ReceiveNextFrame(AVFormatContext *format, AVCodecContext *codec, AVPacket *packet, int streamIndex,
                      AVFrame *frame, bool &draining, bool &ended, int &errors);

} // namespace kel
