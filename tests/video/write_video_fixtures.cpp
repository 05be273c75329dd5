// Writes generated video clips whose pictures show their frame numbers:
//   write_video_fixtures --seeds <fuzz/corpus folder>   the seed corpus of the video probe
//   write_video_fixtures --clip FILE.mp4 W H FRAMES     one MPEG-4 clip at 25 fps (tests of the programs)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/stream.h"
#include "media_fixtures.h"

using namespace kel::test;

namespace {

bool Write(const std::filesystem::path &path, const TBytes &bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "write_video_fixtures: cannot encode %s\n", path.string().c_str());
    return false;
  }
  std::filesystem::create_directories(path.parent_path());
  return kel::WriteFileBytes(path.string(), bytes.data(), bytes.size());
}

TVideoTrack Small(const char *codec, int frames = 6) {
  TVideoTrack t;
  t.Codec = codec;
  t.Width = 32;
  t.Height = 16;
  t.Frames = frames;
  t.Gop = 3;
  return t;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--seeds") {
    const std::filesystem::path dir = std::filesystem::path(argv[2]) / "video_probe";
    // Write is evaluated before "&& ok" in each step, so every seed is still attempted after an
    // earlier one fails; only the final status records the failure.
    bool ok = Write(dir / "mpeg4.mp4", EncodeVideo("mp4", Small("mpeg4")));
    ok = Write(dir / "ffv1.mkv", EncodeVideo("matroska", Small("ffv1", 3))) && ok;
    ok = Write(dir / "mpeg2.ts", EncodeVideo("mpegts", Small("mpeg2video"))) && ok;
    TVideoTrack xvid = Small("mpeg4");
    xvid.Tag = "XVID";
    ok = Write(dir / "xvid.avi", EncodeVideo("avi", xvid)) && ok;
    TVideoTrack rgba = Small("png", 2);
    rgba.PixelFormat = "rgba";
    ok = Write(dir / "rgba.mov", EncodeVideo("mov", rgba)) && ok;
    TVideoTrack interlaced = Small("mpeg2video", 4);
    interlaced.Interlaced = true;
    interlaced.TopFieldFirst = false;
    ok = Write(dir / "interlaced.mpg", EncodeVideo("mpeg", interlaced)) && ok;
    // The H.264 seed is written only when that encoder is present, and its absence does not make
    // the run fail.
    if (HasEncoder("libx264")) ok = Write(dir / "h264.mp4", EncodeVideo("mp4", Small("libx264"))) && ok;
    // Exit code 0 means every attempted seed was written, and 1 means at least one could not be
    // encoded or saved.
    return ok ? 0 : 1;
  }
  if (argc == 6 && std::string(argv[1]) == "--clip") {
    TVideoTrack t;
    t.Codec = "mpeg4";
    t.Width = std::atoi(argv[3]);
    t.Height = std::atoi(argv[4]);
    t.Frames = std::atoi(argv[5]);
    // std::atoi yields 0 for non-numeric text, so such arguments fail the lower bounds here and
    // return 2, the same code as a usage error.
    if (t.Width < 16 || t.Height < 16 || t.Frames < 1 || t.Width > 4096 || t.Height > 4096 || t.Frames > 100000) {
      std::fprintf(stderr, "write_video_fixtures: bad size or frame count\n");
      return 2;
    }
    // The container follows the extension case-sensitively: only ".avi" selects AVI, while any
    // other extension, including ".AVI", produces MP4.
    return Write(argv[2], EncodeVideo(std::filesystem::path(argv[2]).extension() == ".avi" ? "avi" : "mp4", t)) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: write_video_fixtures --seeds <corpus folder> | --clip FILE W H FRAMES\n");
  return 2;
}
