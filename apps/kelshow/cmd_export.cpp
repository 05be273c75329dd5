// kelshow export SHOW -o OUT [--size WxH] [--fps N] [--from MS] [--to MS] [--crf N]
// [--preset NAME]: the show as a video file (MP4 or MOV with H.264 and AAC, WebM with
// VP9 and Opus) or a numbered PNG sequence, frame-exact, with its sound.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/random.h"
#include "core/text_fields.h"
#include "export/media_file_writer.h"
#include "export/progress_meter.h"
#include "export/show_exporter.h"
#include "platform/termination_watch.h"
#include "show_input.h"
#include "subcommand.h"
#include "tool_values.h"

namespace kel::tool {
namespace {

// Long enough for the encoders to empty their look-ahead and the index to be written after
// Ctrl-C; a second Ctrl-C ends at once.
constexpr int kStopGraceMs = 120000;

// Accepts only a whole decimal number, as ReadDecimal does with TNumberMatch::Whole.
bool ParseInt(const std::string &text, int &value) { return ReadDecimal(text, value, TNumberMatch::Whole); }

// Any format other than WebM and the PNG sequence is described as H.264 and AAC.
const char *Describe(TExportFormat format) {
  switch (format) {
  case TExportFormat::WebM: return "VP9 and Opus";
  case TExportFormat::PngSequence: return "PNG files";
  default: return "H.264 and AAC";
  }
}

// Parses and checks the options, installs the Ctrl-C watch and opens the show. It then prepares
// the exporter, prints a one-line plan and runs the export with progress on standard error.
// Returns 0 when done, the watch's exit status when stopped by Ctrl-C, 1 on failure and
// UsageError's status for bad usage.
int Export(const std::vector<std::string> &args) {
  std::string show;
  TExportOptions options;
  bool hasFrom = false, hasTo = false, hasCrf = false, hasPreset = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Returns the next argument and advances i past it. When no argument follows, it returns null
    // and leaves i unchanged, so each option reports its own missing-value error.
    auto value = [&]() -> const std::string * { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "-o" || a == "--output") {
      const std::string *v = value();
      if (!v || v->empty()) return UsageError("export", "-o needs a file name");
      options.Output = *v;
    } else if (a == "--from" || a == "--to") {
      const std::string *v = value();
      double ms = 0;
      // Milliseconds must be a number from 0 up to 1e10. The same value then goes to FromMs or
      // ToMs, and the matching flag is set.
      if (!v || !ParseMs(*v, ms, 1e10)) return UsageError("export", a + " needs milliseconds (a number from 0)");
      (a == "--from" ? options.FromMs : options.ToMs) = ms;
      (a == "--from" ? hasFrom : hasTo) = true;
    } else if (a == "--fps") {
      const std::string *v = value();
      if (!v || !ParseFrameRate(*v, options.FpsNum, options.FpsDen))
        return UsageError("export", "--fps needs a rate from 1 to 240 (30, 29.97 or 30000/1001)");
    } else if (a == "--size") {
      const std::string *v = value();
      int w = 0, h = 0;
      char tail = 0;
      // The trailing %c catches extra text: "640x480" fills two fields and passes, while
      // "640x480p" fills three and is refused.
      if (!v || std::sscanf(v->c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 ||
          w > TMediaFileWriter::kMaxSide || h > TMediaFileWriter::kMaxSide)
        return UsageError("export", "--size needs WIDTHxHEIGHT (1 to 8192 each)");
      options.Width = w;
      options.Height = h;
    } else if (a == "--crf") {
      const std::string *v = value();
      // Accepts 0 to 63, the widest range of any format; the limit for the chosen format is
      // checked once the output kind is known.
      if (!v || !ParseInt(*v, options.Crf) || options.Crf < 0 || options.Crf > 63)
        return UsageError("export", "--crf needs a quality from 0 (best) to 51 (H.264) or 63 (VP9)");
      hasCrf = true;
    } else if (a == "--preset") {
      const std::string *v = value();
      if (!v || !IsExportPreset(*v))
        return UsageError("export", "--preset needs one of ultrafast, superfast, veryfast, faster, fast, medium, "
                                    "slow, slower, veryslow, placebo");
      options.Preset = *v;
      hasPreset = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("export", "unknown option " + a);
    } else if (show.empty()) {
      show = a;
    } else {
      return UsageError("export", "expected one SHOW");
    }
  }
  if (show.empty()) return UsageError("export", "expected one SHOW");
  if (options.Output.empty()) return UsageError("export", "no output given (-o OUT.mp4)");
  // The order of --from and --to is checked here only when both are given.
  if (hasFrom && hasTo && options.ToMs <= options.FromMs) return UsageError("export", "--to must come after --from");
  TExportFormat format;
  // The output kind comes from the file name: the extension for video files, or a %d pattern for a
  // PNG sequence.
  if (!ExportFormatFor(options.Output, format)) {
    std::cerr << "kelshow export: unknown kind of output " << options.Output
              << " (.mp4, .m4v, .mov, .webm, or a name with %d for PNG files)\n";
    return 1;
  }
  if (IsVideoFile(format)) {
    // Width and height must be even for video, whether they were given with --size or not.
    if (options.Width % 2 || options.Height % 2)
      return UsageError("export", "a video's width and height are even numbers");
    if (hasCrf && options.Crf > MaxCrf(format))
      return UsageError("export", "--crf goes up to " + std::to_string(MaxCrf(format)) + " for this format");
  } else if (hasCrf || hasPreset) {
    return UsageError("export", "--crf and --preset are for video files, not PNG files");
  }

  // Before any thread starts, so that every thread leaves Ctrl-C to the watch.
  TTerminationWatch::Install(kStopGraceMs);
  // Seeds the random source from the environment (KEL_RANDOM_SEED, per the info help) so that
  // random transitions can repeat between runs.
  RandomSeedFromEnvironment();
  TOpenShow opened = OpenShowForCommand(show, "kelshow export: ");
  if (!opened.model) return 1;
  TShowExporter exporter(*opened.model, options);
  // Prepare must succeed before Options(), TotalFrames() or Run are used; on failure its message
  // comes from Error().
  if (!exporter.Prepare()) {
    std::cerr << "kelshow export: " << exporter.Error() << "\n";
    return 1;
  }
  // The plan is printed from exporter.Options() after Prepare, not from the parsed options.
  const TExportOptions &o = exporter.Options();
  char rate[32];
  // %g prints the rate compactly: 30/1 gives "30" and 30000/1001 gives "29.97".
  std::snprintf(rate, sizeof rate, "%g", static_cast<double>(o.FpsNum) / o.FpsDen);
  std::cerr << "kelshow export: " << o.Output << ": " << exporter.TotalFrames() << " frames of " << o.Width << " x "
            << o.Height << " at " << rate << " frames/s from " << std::llround(o.FromMs) << " to "
            << std::llround(o.ToMs) << " ms, " << Describe(o.Format) << "\n";
  // The meter draws a bar only when standard error is a terminal and plain lines otherwise.
  TProgressMeter meter(stderr, isatty(STDERR_FILENO) == 1);
  // Run polls the first callback to learn whether Ctrl-C was pressed, and passes each progress
  // report to the meter.
  const bool ok = exporter.Run([] { return TTerminationWatch::Requested(); },
                               [&](const TExportProgress &p) { meter.Report(p); });
  // Called as soon as Run returns, whether it succeeded or failed.
  TTerminationWatch::Finished();
  if (!ok) {
    std::cerr << "kelshow export: " << exporter.Error() << "\n";
    return 1;
  }
  if (exporter.Stopped()) {
    // Seconds written = frames × FpsDen / FpsNum; for example, 450 frames at 30/1 gives 15.00 s.
    const double seconds = static_cast<double>(exporter.FramesWritten()) * o.FpsDen / o.FpsNum;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    std::cerr << "kelshow export: stopped; " << o.Output << " holds the first " << exporter.FramesWritten()
              << " frames (" << text << " s)\n";
    // A stopped export still produced a finished file, but it exits with the watch's status (130
    // per the help) rather than 0.
    return TTerminationWatch::ExitStatus();
  }
  return 0;
}

} // namespace

KEL_SUBCOMMAND("export", "write a show as a video file or PNG files, with its sound",
               "usage: kelshow export SHOW -o OUT [--size WxH] [--fps N] [--from MS] [--to MS]\n"
               "                      [--crf N] [--preset NAME]\n\n"
               "Writes SHOW (a container or a plain project text) as it plays: every frame drawn\n"
               "offscreen at a fixed rate from the show's own clock, each transition, animation\n"
               "and video frame exact, with the show's sound track mixed offline as `kelshow\n"
               "mix` does. The show plays straight through: slides that wait for a click or\n"
               "pause go on as the time line says. Pixels outside the slide area take the\n"
               "show's hider colour; pictures that cannot be read show as placeholders.\n\n"
               "OUT ending in .mp4, .m4v or .mov: H.264 (libx264) and AAC.\n"
               "OUT ending in .webm: VP9 and Opus.\n"
               "OUT holding %d or %05d: one PNG file per frame, %d becoming the frame number\n"
               "from 0 (no sound: `kelshow mix` with the same --from and --to writes it).\n\n"
               "  --size WxH     picture size (default: the show's output size, made even\n"
               "                 for video files, whose sides must be even)\n"
               "  --fps N        frames a second, 1 to 240: 25, 29.97 or 30000/1001 (default 30)\n"
               "  --from MS      show time of the first frame (default 0)\n"
               "  --to MS        end of the export (default: the show's end; one pass of a\n"
               "                 repeating show); a show that does not repeat ends at its end\n"
               "  --crf N        constant quality, lower is better: 0 to 51 for H.264\n"
               "                 (default 23), 0 to 63 for VP9 (default 32)\n"
               "  --preset NAME  encoder speed: ultrafast, superfast, veryfast, faster, fast,\n"
               "                 medium (default), slow, slower, veryslow, placebo\n\n"
               "Progress goes to standard error: a bar with the frames done, the speed as a\n"
               "multiple of real time and the time left on a terminal, plain lines otherwise.\n"
               "Ctrl-C stops the export cleanly: OUT is finished and plays what was done\n"
               "(exit status 130); a second Ctrl-C ends at once.\n\n"
               "Exit status 1 when the show cannot be opened, OUT has an unknown extension or\n"
               "cannot be written, or encoding fails; 2 for bad usage.\n",
               Export);

} // namespace kel::tool
