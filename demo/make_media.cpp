// Makes the demo show's media: a JPEG sunrise, a PNG meadow with a transparent sky, a
// BMP evening, a button theme (buttons/glass) and a short video clip (MPEG-4 in MP4,
// encoded with the FFmpeg libraries), all drawn from formulas so the demo carries no
// binary files; and its sound: two pieces of music (Ogg Vorbis) and a chime for the third
// slide's sound comment (WAV), synthesised from sine tones.
// Usage: make_media OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio> // before jpeglib.h, which needs FILE
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// One pixel with a byte per channel; WritePng hands rows of these to libpng as RGBA bytes, so it
// relies on the four fields lying in this order without gaps.
struct TRgba {
  uint8_t r, g, b, a;
};

using TPicture = std::vector<TRgba>;
// The three landscape pictures share this size and are stored row by row, with pixel (x, y) at
// index y * kWidth + x.
constexpr int kWidth = 1280, kHeight = 960;

// Linear blend from a to b by t clamped to 0..1, then rounded; for example Mix(40, 255, 0.5) gives
// 147.5, which rounds to 148.
uint8_t Mix(double a, double b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0))); }

TPicture Sunrise() {
  TPicture p(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double t = double(y) / kHeight;
      // Distance from the glow centre (640, 595.2) in units of 140 pixels; exp(-sun²) is 1 at the
      // centre, about 0.37 at 140 px and about 0.02 at 280 px.
      double sun = std::hypot(x - kWidth * 0.5, y - kHeight * 0.62) / 140.0;
      double glow = std::exp(-sun * sun);
      TRgba c{Mix(40, 255, t), Mix(60, 150, t), Mix(140, 80, t), 255};
      c.r = Mix(c.r, 255, glow);
      c.g = Mix(c.g, 230, glow);
      c.b = Mix(c.b, 120, glow);
      // From row 634 (0.66 × 960 = 633.6) the dark ground replaces both sky and glow, so the glow
      // centre at row 595 sits just above this line.
      if (y > kHeight * 0.66) c = {Mix(30, 10, t), Mix(40, 20, t), Mix(60, 30, t), 255};
      p[y * kWidth + x] = c;
    }
  return p;
}

TPicture Meadow() {
  TPicture p(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The hill line swings by up to 0.12 of the height around 0.55, so it lies between about row
      // 413 and row 643.
      double hill = kHeight * (0.55 + 0.08 * std::sin(x / 160.0) + 0.04 * std::sin(x / 47.0));
      // t runs from 0 on the hill line to 1 at the bottom row; above the line it is negative but
      // is not used there.
      double t = (y - hill) / (kHeight - hill);
      // Rows above the hill stay fully transparent, so the PNG's alpha shows whatever is behind
      // the picture.
      p[y * kWidth + x] = y < hill ? TRgba{0, 0, 0, 0} : TRgba{Mix(90, 30, t), Mix(170, 90, t), Mix(60, 20, t), 255};
    }
  return p;
}

TPicture Evening() {
  TPicture p(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double t = double(y) / kHeight, s = double(x) / kWidth;
      // Red follows the height with a fifth of the weight on x; at the bottom right the weight is
      // close to 1, so red is about 230.
      p[y * kWidth + x] = {Mix(70, 230, t * 0.8 + s * 0.2), Mix(30, 90, t), Mix(110, 60, t), 255};
    }
  return p;
}

bool WriteJpeg(const std::string &path, const TPicture &p) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The error manager has to be attached before jpeg_create_compress.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the size, component count and colour space are set
  // before it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 88, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(kWidth * 3);
  // jpeg_write_scanlines advances next_scanline, and each pass packs one RGBA row into RGB,
  // dropping alpha.
  while (c.next_scanline < c.image_height) {
    const TRgba *src = &p[c.next_scanline * kWidth];
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = src[x].r;
      row[x * 3 + 1] = src[x].g;
      row[x * 3 + 2] = src[x].b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// Callers pass width and height only for pictures other than the landscape size; p must hold width
// × height pixels.
bool WritePng(const std::string &path, const TPicture &p, int width = kWidth, int height = kHeight) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here if a later call fails; the structures and the file are released and
  // false is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(&p[y * width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Appends v little-endian, low byte first; for example 54 becomes 36 00 00 00.
void Put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool WriteBmp(const std::string &path, const TPicture &p) {
  // A 14-byte file header and a 40-byte info header come before the pixels, which is where the 54
  // used below comes from.
  std::vector<uint8_t> b = {'B', 'M'};
  // 1280 × 960 × 3 = 3,686,400 bytes of pixel data.
  uint32_t pixels = kWidth * kHeight * 3; // 1280 × 3 is a multiple of 4: no row padding
  // File size, then a reserved zero, then the offset of the pixels.
  Put32(b, 54 + pixels);
  Put32(b, 0);
  Put32(b, 54);
  // Info header size, then width and height.
  Put32(b, 40);
  Put32(b, kWidth);
  // A positive height means rows are stored bottom-up, which is why the pixel loop starts at the
  // last row.
  Put32(b, kHeight); // bottom-up
  // One plane and 24 bits per pixel, each as a 2-byte field.
  b.insert(b.end(), {1, 0, 24, 0});
  // Compression 0 means uncompressed, followed by the size of the pixel data.
  Put32(b, 0);
  Put32(b, pixels);
  // Horizontal and vertical resolution in pixels per metre; the two zeros after them are the
  // palette counts.
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = kHeight - 1; y >= 0; --y)
    for (int x = 0; x < kWidth; ++x) {
      const TRgba &c = p[y * kWidth + x];
      // BMP stores each pixel as blue, green, red.
      b.insert(b.end(), {c.b, c.g, c.r});
    }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The whole file, about 3.7 MB, is built in memory and written in one call; the result needs
  // both the write and the close to succeed.
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace

// One look of the button theme: a rounded glassy face, 96 × 48, in the given hue.
constexpr int kButtonW = 96, kButtonH = 48;
TPicture ButtonFace(double r, double g, double b) {
  TPicture p(kButtonW * kButtonH);
  const double radius = 16;
  for (int y = 0; y < kButtonH; ++y)
    for (int x = 0; x < kButtonW; ++x) {
      // Distance outside the rounded rectangle, for a one-pixel soft edge.
      double dx = std::max({radius - x - 0.5, x + 0.5 - (kButtonW - radius), 0.0});
      // dx and dy measure how far the pixel centre reaches into a corner zone; both are 0 inside
      // the central cross, which makes edge equal to -radius and alpha 1.
      double dy = std::max({radius - y - 0.5, y + 0.5 - (kButtonH - radius), 0.0});
      // Distance beyond the corner circle; for pixel (0, 0), dx = dy = 15.5, hypot ≈ 21.9 and edge
      // ≈ 5.9, so that pixel is fully transparent.
      double edge = std::hypot(dx, dy) - radius;
      // Alpha fades over one pixel: it is 1 at edge -0.5 and 0 at edge +0.5.
      double alpha = std::clamp(0.5 - edge, 0.0, 1.0);
      double t = double(y) / kButtonH;
      // White shine of 0.35 on the top row that fades to nothing at t = 0.45, that is at row 21.6.
      double shine = t < 0.45 ? 0.35 * (1 - t / 0.45) : 0;
      // The base hue is scaled from 1.1 times at the top to 0.7 times at the bottom.
      p[y * kButtonW + x] = {Mix(r * (1.1 - 0.4 * t), 255, shine), Mix(g * (1.1 - 0.4 * t), 255, shine),
                             Mix(b * (1.1 - 0.4 * t), 255, shine), static_cast<uint8_t>(std::lround(alpha * 255))};
    }
  return p;
}

// The theme: three looks and the nine pieces of each (corners 16 × 16).
bool WriteButtonTheme(const std::string &dir) {
  // Each look has an ini section name, the PNG it is cut from and its base hue.
  struct TLook {
    const char *section, *file;
    double r, g, b;
  } looks[] = {{"NormalState", "normal.png", 40, 110, 200},
               {"HoverState", "hover.png", 60, 150, 235},
               {"ClickState", "pressed.png", 25, 80, 160}};
  // The ini uses CRLF line endings and starts with the text parameters shared by all looks.
  std::string ini = "[TextParams]\r\nColor=255,255,255\r\nBtnOffset=20\r\n";
  for (const TLook &l : looks) {
    // If any look's PNG fails to write, the function returns before btn.ini is written.
    if (!WritePng(dir + "/" + l.file, ButtonFace(l.r, l.g, l.b), kButtonW, kButtonH)) return false;
    const std::string f = l.file;
    const int w = kButtonW, h = kButtonH, c = 16;
    // Appends one line of the form Name=file,x0,y0,x1,y1.
    auto piece = [&](const char *name, int x0, int y0, int x1, int y1) {
      ini += std::string(name) + "=" + f + "," + std::to_string(x0) + "," + std::to_string(y0) + "," +
             std::to_string(x1) + "," + std::to_string(y1) + "\r\n";
    };
    ini += std::string("[") + l.section + "]\r\n";
    piece("LeftTop", 0, 0, c, c);
    // For the 96 × 48 face with 16-pixel corners this gives Top=normal.png,16,0,80,16; Center
    // becomes 16,16,80,32.
    piece("Top", c, 0, w - c, c);
    piece("RightTop", w - c, 0, w, c);
    piece("Right", w - c, c, w, h - c);
    piece("RightBottom", w - c, h - c, w, h);
    piece("Bottom", c, h - c, w - c, h);
    piece("LeftBottom", 0, h - c, c, h);
    piece("Left", 0, c, c, h - c);
    piece("Center", c, c, w - c, h - c);
  }
  FILE *f = std::fopen((dir + "/btn.ini").c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(ini.data(), 1, ini.size(), f) == ini.size();
  return std::fclose(f) == 0 && ok;
}

// The clip: 4 s at 25 frames a second, 640 × 360: a river of light bands flowing under a
// sun that crosses the sky.
bool WriteClip(const std::string &path) {
  constexpr int kW = 640, kH = 360, kFrames = 100, kFps = 25;
  // FFmpeg is told to log only errors.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVFormatContext *oc = nullptr;
  // The container is picked by the name "mp4", not by the extension of the path.
  if (!codec || avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0) return false;
  AVCodecContext *cc = avcodec_alloc_context3(codec);
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt = av_packet_alloc();
  AVStream *st = avformat_new_stream(oc, nullptr);
  // Each later step runs only while ok holds; the freeing at the end runs in either case.
  bool ok = cc && frame && pkt && st;
  if (ok) {
    cc->width = kW;
    cc->height = kH;
    cc->pix_fmt = AV_PIX_FMT_YUV420P;
    // With a time base of 1/25, pts = i counts frames.
    cc->time_base = {1, kFps};
    cc->framerate = {kFps, 1};
    // A keyframe every 25 frames, which is once per second.
    cc->gop_size = 25;
    // Fixed quantiser: QSCALE together with global_quality of 4 × FF_QP2LAMBDA.
    cc->flags |= AV_CODEC_FLAG_QSCALE;
    cc->global_quality = FF_QP2LAMBDA * 4;
    // The flag must be set before avcodec_open2 so that the codec headers go into extradata.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Parameters are copied after the codec is opened, so the stream receives the extradata.
    ok = avcodec_open2(cc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, cc) >= 0;
  }
  if (ok) {
    // The muxer may change the stream time base in avformat_write_header, which is why drain
    // rescales each packet.
    st->time_base = cc->time_base;
    ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  }
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kW;
  frame->height = kH;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  // Takes every packet the encoder has ready, converts its timestamps to the stream's time base
  // and writes it; it stops when avcodec_receive_packet returns anything but 0.
  auto drain = [&] {
    while (avcodec_receive_packet(cc, pkt) == 0) {
      av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
    return true;
  };
  for (int i = 0; ok && i < kFrames; ++i) {
    // The encoder may still hold the previous buffer; make_writable gives the frame its own buffer
    // before drawing.
    ok = av_frame_make_writable(frame) >= 0;
    const double t = double(i) / kFrames;
    // The sun moves from x = 64 toward 570 and its centre climbs from row 126 to row 54 at
    // mid-clip.
    const double sunX = kW * (0.1 + 0.8 * t), sunY = kH * (0.35 - 0.2 * std::sin(t * M_PI));
    for (int y = 0; ok && y < kH; ++y) {
      // Luma row; linesize can be larger than kW.
      uint8_t *row = frame->data[0] + y * frame->linesize[0];
      const double horizon = kH * 0.6;
      for (int x = 0; x < kW; ++x) {
        double v;
        if (y < horizon) {
          v = 90 + 80 * (1 - y / horizon); // sky, lighter at the horizon
        } else {
          // A product of two sines in -1..1; it shifts 9 pixels a frame and its phase also drifts
          // with i.
          const double wave = std::sin((x + i * 9) / 23.0 + y / 5.0) * std::sin(y / 11.0 - i * 0.3);
          v = 60 + 50 * wave + 40 * (y - horizon) / (kH - horizon);
        }
        const double d = std::hypot(x - sunX, y - sunY);
        // A Gaussian brightening of up to 120; at 30 pixels from the sun it adds 120/e ≈ 44.
        v += 120 * std::exp(-d * d / 900);
        // Clamped to 16..235, the limited luma range.
        row[x] = static_cast<uint8_t>(std::clamp(v, 16.0, 235.0));
      }
    }
    // The 4:2:0 chroma planes are half size in both directions; chroma row y covers luma rows 2y
    // and 2y + 1, hence the test on y * 2.
    for (int y = 0; ok && y < kH / 2; ++y)
      for (int x = 0; x < kW / 2; ++x) {
        const bool water = y * 2 >= kH * 0.6;
        // In the sky, U falls from 150 toward 138 and V rises from 108 toward 134 over the clip;
        // the water keeps fixed values.
        frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(water ? 145 : 150 - 12 * t); // U
        frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(water ? 112 : 108 + 26 * t); // V
      }
    frame->pts = i;
    ok = ok && avcodec_send_frame(cc, frame) >= 0 && drain();
  }
  // A null frame puts the encoder into flushing, and drain collects the remaining packets before
  // the trailer is written.
  ok = ok && avcodec_send_frame(cc, nullptr) >= 0 && drain() && av_write_trailer(oc) >= 0;
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&cc);
  // The output is closed only if avio_open succeeded.
  if (oc && oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

// ---- sound ----

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Stereo samples in -1..1.
struct TSound {
  // Both channels have the same length and start zero-filled.
  std::vector<float> left, right;
  // The length is truncated to whole frames; 10.5 s gives 463,050.
  explicit TSound(double seconds) : left(size_t(seconds * kRate)), right(size_t(seconds * kRate)) {}
  size_t Frames() const { return left.size(); }
};

// Equal temperament; -9 gives 440 × 2^(-0.75) ≈ 261.6 Hz and +3 gives about 523.3 Hz.
double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A soft plucked tone: a few partials under a quick attack and a long decay, panned.
void AddNote(TSound &s, double at, double length, double hz, double level, double pan) {
  const size_t start = size_t(at * kRate), n = size_t(length * kRate);
  // Samples past the end of the sound are cut off.
  for (size_t i = 0; i < n && start + i < s.Frames(); ++i) {
    const double t = double(i) / kRate;
    // A 20 ms linear attack, an exponential decay of 2.2 per second and a 50 ms linear fade that
    // brings the note to zero at its end.
    const double env = std::min(1.0, t / 0.02) * std::exp(-t * 2.2) * std::min(1.0, (length - t) / 0.05);
    const double v = level * env *
                     (std::sin(2 * kPi * hz * t) + 0.35 * std::sin(4 * kPi * hz * t) + 0.12 * std::sin(6 * kPi * hz * t));
    // Pan 0 is all left and 1 all right; notes add onto the samples already there, and WriteWav
    // clamps the sums.
    s.left[start + i] += float(v * (1 - pan));
    s.right[start + i] += float(v * pan);
  }
}

// An arpeggio over a chord progression (chords as semitones from A4).
TSound Music(double seconds, const std::vector<std::vector<int>> &chords, double beat) {
  TSound s(seconds);
  int step = 0;
  // One note per beat; the loop stops once less than 0.5 s remains.
  for (double at = 0; at + 0.5 < seconds; at += beat, ++step) {
    // The chord changes every 8 steps, which is 2 s at a 0.25 s beat, and the chords cycle; a
    // four-note chord is played through twice.
    const auto &chord = chords[size_t(step / 8) % chords.size()];
    const int note = chord[size_t(step) % chord.size()];
    // Each note rings for three beats, so notes overlap; pan steps through 0.3, 0.43, 0.57 and 0.7
    // within each group of four.
    AddNote(s, at, beat * 3, NoteHz(note), 0.3, 0.3 + 0.4 * ((step % 4) / 3.0));
    // At each chord change, the root two octaves down is held for eight beats, centred.
    if (step % 8 == 0) AddNote(s, at, beat * 8, NoteHz(chord[0] - 24), 0.4, 0.5);
  }
  return s;
}

// A bell: inharmonic partials that ring out.
TSound Chime() {
  TSound s(2.5);
  // Each row holds a frequency ratio to 660 Hz and a level.
  const double partials[][2] = {{1.0, 0.5}, {2.76, 0.25}, {5.4, 0.12}, {8.93, 0.06}};
  for (size_t i = 0; i < s.Frames(); ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    // Higher partials die faster: the decay rate is 1.5 + 0.6 × ratio, so 2.1 per second for the
    // fundamental and about 6.9 for the top partial.
    for (const auto &p : partials) v += p[1] * std::exp(-t * (1.5 + p[0] * 0.6)) * std::sin(2 * kPi * 660 * p[0] * t);
    // A 5 ms attack and an overall gain of 0.6.
    v *= std::min(1.0, t / 0.005) * 0.6;
    s.left[i] = s.right[i] = float(v);
  }
  return s;
}

bool WriteWav(const std::string &path, const TSound &s) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string h;
  auto le = [&h](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h += char((v >> (8 * i)) & 0xFF);
  };
  // Four bytes per frame: two channels of 16 bits each.
  const uint32_t bytes = uint32_t(s.Frames() * 4);
  h += "RIFF";
  // RIFF size: 36 header bytes after this field plus the data.
  le(36 + bytes, 4);
  h += "WAVEfmt ";
  // fmt chunk: size 16, PCM (1), 2 channels, the rate, 176,400 bytes a second, 4-byte blocks, 16
  // bits.
  le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
  h += "data";
  le(bytes, 4);
  for (size_t i = 0; i < s.Frames(); ++i)
    for (float v : {s.left[i], s.right[i]}) le(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32000))), 2);
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
  return std::fclose(f) == 0 && ok;
}

bool WriteOgg(const std::string &path, const TSound &s) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // VBR at quality 0.3; on failure it returns before any other encoder state is set up.
  if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.3f) != 0) {
    std::fclose(f);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "make_media");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1); // a fixed serial number: the file is the same at every build
  ogg_packet header, comments, codebooks;
  // The three header packets have to come first, and the flush below puts them on their own pages
  // ahead of the audio.
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page og;
  // ok builds up across pages; after the first failed write, later pages are skipped.
  auto write = [&](const ogg_page &page) {
    ok = ok && std::fwrite(page.header, 1, size_t(page.header_len), f) == size_t(page.header_len) &&
         std::fwrite(page.body, 1, size_t(page.body_len), f) == size_t(page.body_len);
  };
  while (ogg_stream_flush(&os, &og)) write(og);
  // Turns analysed blocks into packets and writes each page as soon as the stream fills one.
  auto drain = [&] {
    ogg_packet op;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) write(og);
      }
    }
  };
  // Audio is fed in chunks of 4096 frames; the last chunk takes whatever remains.
  for (size_t at = 0; at < s.Frames(); at += 4096) {
    const size_t n = std::min<size_t>(4096, s.Frames() - at);
    float **buffer = vorbis_analysis_buffer(&vd, int(n));
    std::copy_n(&s.left[at], n, buffer[0]);
    std::copy_n(&s.right[at], n, buffer[1]);
    vorbis_analysis_wrote(&vd, int(n));
    drain();
  }
  // Writing 0 frames marks the end, so the last drain emits the final blocks and the end-of-stream
  // packet.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &og)) write(og);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(f) == 0 && ok;
}

bool WriteSounds(const std::string &dir) {
  // C, A minor, F, G; then the same progression a fifth up.
  const std::vector<std::vector<int>> first = {{-9, -5, -2, 3}, {0, 3, 7, 12}, {-4, 0, 3, 8}, {-2, 2, 5, 10}};
  std::vector<std::vector<int>> second = first;
  for (auto &chord : second)
    for (int &n : chord) n += 7;
  // At a 0.25 s beat, 10.5 s gives 40 steps, five chord groups, so the first chord returns at the
  // end; 9.5 s gives 36 steps, ending halfway through the first chord.
  return WriteOgg(dir + "/theme_a.ogg", Music(10.5, first, 0.25)) &&
         WriteOgg(dir + "/theme_b.ogg", Music(9.5, second, 0.25)) && WriteWav(dir + "/chime.wav", Chime());
}

// Returns 2 for wrong usage, 1 if any file fails and 0 on success.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_media OUTPUT_FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  std::error_code ec;
  // The error is ignored here; if the folder is missing, the first writer fails.
  std::filesystem::create_directories(dir + "/buttons/glass", ec);
  // && stops at the first writer that fails.
  bool ok = WriteJpeg(dir + "/sunrise.jpg", Sunrise()) && WritePng(dir + "/meadow.png", Meadow()) &&
            WriteBmp(dir + "/evening.bmp", Evening()) && WriteButtonTheme(dir + "/buttons/glass") &&
            WriteClip(dir + "/river.mp4");
  if (!ok) std::fprintf(stderr, "make_media: cannot write the pictures and the clip into %s\n", dir.c_str());
  // The sounds are made only after all pictures and the clip were written.
  if (ok && !WriteSounds(dir)) {
    std::fprintf(stderr, "make_media: cannot write the sounds into %s\n", dir.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
