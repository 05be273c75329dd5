// kelshow mix SHOW -o OUT.wav [--from MS] [--to MS]: the show's sound track, rendered
// offline by the player's own music player and mixer on a virtual clock.
#include <fstream>
#include <iostream>

#include "audio/show_sound_renderer.h"
#include "core/random.h"
#include "model/kel_source.h"
#include "show_input.h"
#include "subcommand.h"
#include "tool_values.h"

namespace kel::tool {
namespace {

// Parses the arguments in any order: one positional SHOW, with -o and the time options each taking
// the next argument. A second positional argument, or any unknown word that starts with '-', ends
// the command with a usage error. A `to` of -1 marks "not given".
int Mix(const std::vector<std::string> &args) {
  std::string path, output;
  double from = 0, to = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "-o" || a == "--output") {
      if (++i >= args.size()) return UsageError("mix", "-o needs a file name");
      output = args[i];
    } else if (a == "--from" || a == "--to") {
      double v = 0;
      // ParseMs is given an upper bound of 1e9 here. The value is consumed (++i) only after it
      // parses, so a bad value reports the option rather than being taken as SHOW.
      if (i + 1 >= args.size() || !ParseMs(args[i + 1], v, 1e9))
        return UsageError("mix", a + " needs milliseconds (a number from 0)");
      ++i;
      (a == "--from" ? from : to) = v;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("mix", "unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else {
      return UsageError("mix", "expected one SHOW");
    }
  }
  if (path.empty()) return UsageError("mix", "expected one SHOW");
  if (output.empty()) return UsageError("mix", "no output given (-o OUT.wav)");

  RandomSeedFromEnvironment();
  TOpenShow show = OpenShowForCommand(path, "kelshow mix: ");
  if (!show.model) return 1;
  const TKelSource &model = *show.model;
  // A show that does not repeat ends at its total time, as the player's clock does.
  const double end = DefaultSoundTrackEnd(model);
  // An absent --to becomes the show's end. A --to past the end is cut back to the end unless the
  // show repeats. For example, with end 60000: --to 90000 gives 60000 for a non-repeating show and
  // stays 90000 for a repeating one.
  if (to < 0 || (model.RepeatMode != TRepeatMode::Repeat && to > end)) to = end;
  // Checked after the clamp above. So --from 70000 on a non-repeating 60000 ms show is refused
  // here, since `to` has been cut to 60000.
  if (to < from) return UsageError("mix", "--to lies before --from");

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "kelshow mix: cannot write " << output << "\n";
    return 1;
  }
  TShowSoundRenderer renderer(model);
  renderer.Start(from, to);
  // The header's data size is known before any sound is rendered: each 16-bit stereo frame takes 4
  // bytes (2 channels × 2 bytes).
  out << StereoWavHeader(renderer.TotalFrames() * 4);
  std::vector<int16_t> pcm;
  // Render appends to pcm, hence the clear each pass. A call that yields nothing ends the loop
  // instead of repeating forever.
  while (renderer.FramesRendered() < renderer.TotalFrames()) {
    pcm.clear();
    if (renderer.Render(pcm, 44100) == 0) break;
    // pcm holds int16 samples, so its byte count is twice its size.
    out.write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  }
  out.close();
  // close flushes the stream, so this one check also catches a failure in any earlier write.
  if (!out) {
    std::cerr << "kelshow mix: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

} // namespace

KEL_SUBCOMMAND("mix", "render a show's sound track to WAV, offline",
               "usage: kelshow mix SHOW -o OUT.wav [--from MS] [--to MS]\n\n"
               "Renders the sound track of SHOW (a container or a plain project text) from show\n"
               "time MS (default 0) to MS (default: the show's total time) as a 16-bit stereo\n"
               "44 100 Hz WAV: its music, sound comments and the sound of its video clips, laid\n"
               "out and mixed by the player's own music player on a virtual clock (no sound\n"
               "card; the same result every time; faster than real time). The show plays\n"
               "straight through: slides that wait or loop are not waited for. A show that\n"
               "does not repeat ends at its total time.\n\n"
               "Exit status 1 when the show cannot be opened or OUT cannot be written.\n",
               Mix);

} // namespace kel::tool
