// The show model: which slides a show has and in which order, how it ends, the transition
// that leads into each slide, what a slide does when its time is over, and the time line.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/utf.h"
#include "model/key_points.h"
#include "model/timing.h"
#include "show/file_accessor.h"
#include "show/kel_show_locator.h"
#include "text/ini_file.h"

namespace kel {

// Transition parameters handed to the transitions.
struct TEffectParams {
  float Smoothline = 0;
  float BroomOffset = 0;
  float RollDiameter = 0;
  bool RollVariants = false;
  bool RollUseBackColor = false;
  TBgr RollBackColor;
  bool Roll3D = false;
  float RollCurving = 0;
  bool FlipCenter = false;
  float FlipCurving = 0;
  bool FlipSmooth = false;
  float SwapDepth = 0;
  float SwapWidth = 0;
  float SwapMaxAngle = 0; // degrees
  int32_t CenterX = 0, CenterY = 0;
  int32_t MosaicDX = 0, MosaicDY = 0, MosaicSC = 0;
  int32_t Seed = 0;
  UString Custom;
};

// One transition class of the random pool.
struct TEffGroup {
  uint16_t Types = 0; // bit n-1 for type n
  int32_t Count = 0;  // characters in Text
  UString Text;
};

// The transition that leads into a slide.
struct TSlideEffect {
  int32_t effectClass = 0; // 0 none (a cut), 18 custom, 1..17 built-in families
  double time = 0;         // ms
  TEffectParams params;
  int32_t type = 0;
};

enum class TRepeatMode : int32_t { Repeat = 0, Close = 1, Stop = 2 };

inline constexpr int kEffectGroups = 19;
// A show cannot have more slides than this: a count read from the text beyond it is cut
// (it would otherwise size the time line by whatever number the text holds).
inline constexpr int32_t kMaxSlideCount = 100000;

// The type of a transition type character: "1".."8" → 1..8, "A".."H"/"a".."h" → 9..16,
// anything else 1.
int32_t EffectTypeOfChar(char16_t c);

// The error of a time line whose synchronisation points go backwards.
class EIncorrectTime : public std::runtime_error {
public:
  EIncorrectTime() : std::runtime_error("Incorrect time") {}
};

class TKelSource : public TShowSettings {
public:
  // Builds the whole model. `programPath` decides the screen-saver mode (a ".scr" program);
  // empty means this process's own file. Throws EIncorrectTime when the time line fails.
  TKelSource(TFileAccessor *accessor, bool ownsStorage, TIniFile *storage, const std::string &programPath = {});
  ~TKelSource() override;
  TKelSource(const TKelSource &) = delete;
  TKelSource &operator=(const TKelSource &) = delete;

  // The section of the slide that plays at position i (0-based), or nullptr.
  static TIniSection *SlideSection(const TIniStorage &storage, int32_t i);
  TIniSection *SlideSection(int32_t i) const { return SlideSection(*Storage, i); }

  // The transition into position i (positions past SlideCount wrap). Within a pass the
  // answer for a position is remembered, so the time line and the slides agree; later
  // passes pick anew but never turn a transition into a cut or back.
  TSlideEffect GetSlideEffect(int32_t i);
  // Its duration; 0 when there is none, and after the last slide unless the show repeats.
  double GetEffectTime(int32_t i);
  // True when the slide stops the automatic advance; loopTime is set for a loop.
  bool GetEndAction(int32_t i, double &loopTime) const;
  // -1 advance, 0 pause, 1 loop.
  int32_t EndAction(int32_t i) const;
  bool GetRunApp(int32_t i, UString &fileName) const;

  // The time line.
  TPositionTimes GetSlideInfo(int32_t n) const;
  int32_t FindSlide(double t) const;

  // The transition as the rules give it, without remembering (one random pick each call).
  TSlideEffect ComputeSlideEffect(int32_t i);
  // Picks from the pool: class and type.
  std::pair<int32_t, int32_t> PickRandomEffect(int32_t i);

  TIniFile *Storage = nullptr;
  bool OwnsStorage = false;
  TFileAccessor *Accessor = nullptr;
  bool OwnsAccessor = false; // set by the engine after creation
  TIniSection *MainSection = nullptr;
  TSlideInfoList Slides;
  int32_t SlideCount = 0;
  TRepeatMode RepeatMode = TRepeatMode::Repeat;
  double TotalTime = 0;
  bool EffectsEnabled = false;
  TEffectParams DefaultEffect;
  bool RandomRollVariants = false;
  double DefaultEffectTime = 0;
  std::array<TEffGroup, kEffectGroups> Groups{};
  std::array<int32_t, kEffectGroups> EnabledGroups{};
  int32_t EnabledCount = 0;
  bool ParityToggle = false;
  int32_t PickCounter = 0;
  TBgr HiderColor;
  float UnsharpAmount = 0;
  uint8_t UnsharpThreshold = 0;
  bool ScreenSaverMode = false;
  bool PauseWhenInactive = true;
  bool ManualShow = false;

private:
  void ReadShowKeys();
  void BuildTransitionPool();
  void ShuffleEnabled();
  void BuildTimeline();
  // SlideSection, answered from the table the time line is built with while there is one.
  const TIniSection *PositionSection(int32_t i);

  // GetSlideEffect without the copy: valid until the next call.
  const TSlideEffect &Effect(int32_t i);

  std::map<int32_t, TSlideEffect> fRemembered; // by absolute position
  TSlideEffect fLatest;                        // the last answer that is not remembered
  // Nodes of forgotten answers, used again for new ones.
  std::vector<std::map<int32_t, TSlideEffect>::node_type> fSpareNodes;
  // While the time line is built, the section of every position, gathered at the first ask.
  bool fBuilding = false;
  std::optional<std::vector<const TIniSection *>> fBuildSections;
};

// Lets every open show build its settings as this model (TKelShowLocator::Settings).
void InstallShowModelFactory();

// Reads a colour written as a decimal Windows colour value (red in the low byte) or as a
// list "r,g,b"; `def` otherwise.
TBgr ReadWinColor(const TIniIdentList &section, UStringView key, TBgr def);

// The process-wide slide order lists, keyed by the show's project path.
class TSlideRandomList {
public:
  struct TEntry {
    int32_t slide, key;
  };
  // The stored slide number that plays at position i of the show with this path, creating
  // or extending the list as needed.
  static int32_t SlideAt(const UString &projectPath, int32_t i, int32_t slideCount, bool random);
  // SlideAt for the positions 0..count-1 at once.
  static std::vector<int32_t> SlidesAt(const UString &projectPath, int32_t count, int32_t slideCount, bool random);
  // Forgets every list (tests).
  static void Clear();
  // How many shows' orders are kept.
  static size_t ListCount();
};

// The times a slide is loaded with, and the key-frame time scale (ScaleMode / ScaleTimes).
struct TSlideLoadTiming {
  TSlideInfo designed; // the times to load the slide's objects with
  TSlideInfo actual;   // the times the slide really has
  double scale = 0;    // key-frame re-basing factor; 0 means none
};
TSlideLoadTiming SlideTimingAtLoad(const TIniSection *mainSection, const TIniSection *slideSection, int32_t k,
                                   int32_t slideCount, double effectTime, double nextEffectTime);

} // namespace kel
