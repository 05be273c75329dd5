// kelshow sound: decodes a sound file exactly as the player's decoders hand it to the
// mixer and writes it as a 16-bit stereo 44 100 Hz WAV; --info prints the probe's record.
#include <algorithm>
#include <fstream>
#include <iostream>

#include "audio/sound_file_reader.h"
#include "json_writer.h"
#include "subcommand.h"
#include "tool_values.h"

namespace {

// Declared ahead so the registration below can name it.
int RunSound(const std::vector<std::string> &args);

KEL_SUBCOMMAND("sound", "decode a sound file to WAV as the mixer receives it",
               "usage: kelshow sound FILE -o OUT.wav [--from MS] [--ms N] [--info]\n"
               "\n"
               "Probes FILE with the player's probes (WAV: PCM, float, MS ADPCM, MPEG in RIFF;\n"
               "MPEG audio layers I-III; Ogg Vorbis; anything else through the media library),\n"
               "decodes it with the player's decoders from MS milliseconds on (default 0) and\n"
               "writes N milliseconds (default: to the end) of the PCM the mixer receives, as\n"
               "a 16-bit stereo 44 100 Hz WAV. A name ending in ?K takes audio stream K.\n"
               "--info prints the probe's record as JSON: kind, codec, rate, channels, bits,\n"
               "durationMs, dataOffset, dataSize (with or without -o).\n"
               "Exit status: 0 done, 1 not a playable sound or the output cannot be written,\n"
               "2 bad usage.\n",
               RunSound);

// Maps CodecType to its name by position in the table. Any code past the end of the table reads
// "unknown", as does code 0.
const char *KindName(uint8_t codec) {
  static const char *kNames[] = {"unknown", "pcm", "adpcm", "float", "mpeg", "wma",
                                 "ogg",     "ape", "aac",   "composite", "media"};
  return codec < std::size(kNames) ? kNames[codec] : "unknown";
}

// Prints one JSON object on one line of standard output. The codec is given both as a name
// ("kind") and as its number ("codec").
void PrintInfo(const kel::TMediaInfo &info) {
  kel::tool::TJsonWriter json;
  json.BeginObject();
  json.Key("kind");
  json.String(KindName(info.CodecType));
  json.Key("codec");
  json.Number(info.CodecType);
  const kel::TWaveFormat f = info.Format;
  json.Key("rate");
  json.Number(f.SamplesPerSec);
  json.Key("channels");
  json.Number(f.Channels);
  json.Key("bits");
  json.Number(f.BitsPerSample);
  json.Key("durationMs");
  json.Number(info.Duration);
  json.Key("dataOffset");
  json.Number(info.DataOffset);
  json.Key("dataSize");
  json.Number(info.DataSize);
  json.EndObject();
  std::cout << json.Text() << "\n";
}

// A `length` of -1 means "to the end". --info can go with -o or stand alone.
int RunSound(const std::vector<std::string> &args) {
  std::string input, output;
  double from = 0, length = -1;
  bool info = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "-o" || a == "--output") {
      if (++i >= args.size()) return kel::tool::UsageError("sound", "-o needs a file name");
      output = args[i];
    } else if (a == "--from") {
      // Unlike mix, no upper bound is passed to ParseMs here.
      if (++i >= args.size() || !kel::tool::ParseMs(args[i], from))
        return kel::tool::UsageError("sound", "--from needs milliseconds (a number from 0)");
    } else if (a == "--ms") {
      if (++i >= args.size() || !kel::tool::ParseMs(args[i], length))
        return kel::tool::UsageError("sound", "--ms needs milliseconds (a number from 0)");
    } else if (a == "--info") {
      info = true;
    } else if (!a.empty() && a[0] == '-') {
      return kel::tool::UsageError("sound", "unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return kel::tool::UsageError("sound", "only one sound at a time");
    }
  }
  if (input.empty()) return kel::tool::UsageError("sound", "no sound file given");
  if (output.empty() && !info) return kel::tool::UsageError("sound", "no output given (-o OUT.wav or --info)");

  kel::TSoundFileReader reader;
  // The result of Open is kept, but Probed is checked first. A file the probe knows but whose
  // decoder refuses it still gets its --info record, and fails only when WAV output is asked for.
  const bool opened = reader.Open(kel::FromUtf8(input));
  if (!reader.Probed()) {
    std::cerr << "kelshow sound: " << input << ": not a playable sound\n";
    return 1;
  }
  if (info) PrintInfo(reader.Info());
  if (output.empty()) return 0;
  if (!opened) {
    std::cerr << "kelshow sound: " << input << ": its decoder refuses it\n";
    return 1;
  }
  // The seek comes before any read, so the first frame written is the one at --from.
  reader.Seek(from);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "kelshow sound: cannot write " << output << "\n";
    return 1;
  }
  // The length is not known yet, so the header is written with size 0 and rewritten once the data
  // is in.
  out << kel::tool::StereoWavHeader(0);
  // Turns ms into frames at 44100 frames a second: 1000 ms gives 44100 frames; 10.5 ms gives
  // 463.05, rounded to 463.
  const uint64_t limit = length < 0 ? UINT64_MAX : static_cast<uint64_t>(std::llrint(length * 44.1));
  uint64_t frames = 0;
  std::vector<int16_t> pcm;
  while (frames < limit) {
    pcm.clear();
    // Reads at most 65536 frames a call, and never more than the limit still allows.
    const size_t got = reader.Read(pcm, static_cast<size_t>(std::min<uint64_t>(limit - frames, 65536)));
    if (got == 0) break;
    // got counts stereo frames, 4 bytes each.
    out.write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(got * 4));
    frames += got;
  }
  // Goes back to the start to overwrite the placeholder header with the byte count actually
  // written.
  out.seekp(0);
  out << kel::tool::StereoWavHeader(frames * 4);
  out.close();
  if (!out) {
    std::cerr << "kelshow sound: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

} // namespace
