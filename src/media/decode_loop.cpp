/*
 * Gets the next decoded frame of one stream by alternating avcodec_receive_frame with reading and
 * sending packets, and switches the decoder to draining once the file has no more packets.
 */
#include "media/decode_loop.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kel {

bool ReceiveNextFrame(AVFormatContext *format, AVCodecContext *codec, AVPacket *packet, int streamIndex,
                      AVFrame *frame, bool &draining, bool &ended, int &errors) {
  while (!ended) {
    int r = avcodec_receive_frame(codec, frame);
    if (r == 0) return true;
    if (r == AVERROR_EOF) {
      ended = true;
      break;
    }
    if (r != AVERROR(EAGAIN)) {
      if (++errors > kMaxDecodeErrors) ended = true;
      continue;
    }
    if (draining) { // a drained decoder asking for more input has nothing left
      ended = true;
      break;
    }
    r = av_read_frame(format, packet);
    if (r < 0) {
      // A null packet puts the decoder into draining mode, so the frames it still holds come out
      // on the following receives.
      avcodec_send_packet(codec, nullptr);
      draining = true;
      continue;
    }
    if (packet->stream_index == streamIndex) {
      r = avcodec_send_packet(codec, packet);
      if (r < 0 && r != AVERROR(EAGAIN) && ++errors > kMaxDecodeErrors) ended = true;
    }
    av_packet_unref(packet);
  }
  return false;
}

} // namespace kel
