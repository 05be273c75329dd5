/*
 * Checks how TKelMusicSource turns a show's text into the music the player schedules. Show and
 * Item write that text, Model parses it, and each golden row compares DescribeMusicSource's whole
 * report: the main playlist, slide comments and personal playlists, with envelope points written
 * as time:level. Further tests check the problems recorded for unusable entries and the clip items
 * SlideExtraItems derives from a slide's videos, with 64-bit windows and an optional length probe.
 * The last test checks how TPlayList places items when it repeats.
 */
#include "audio/music_source.h"

#include <gtest/gtest.h>

#include "audio/composite_params.h"
#include "audio/music_options_reader.h"
#include "model/model_test_util.h"

namespace kel {
namespace {

using test::Model;

// Slides of equal length: "[Main]" keys for `count` slides of `ms` each, then the sections.
std::string Show(int count, int ms, const std::string &mainExtra, const std::string &slides) {
  // Slide i's sync position is i × ms, e.g. Show(2, 10000, ...) writes 10000 and 20000.
  std::string t = "[Main]\nopt_slidescount=" + std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i) t += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * ms) + "\n";
  t += mainExtra;
  std::string s = slides;
  // Adds an empty section for each slide the caller left out, placed after the caller's own
  // sections.
  for (int i = 1; i <= count; ++i)
    if (s.find("[Slide" + std::to_string(i) + "]") == std::string::npos) s += "[Slide" + std::to_string(i) + "]\n";
  return t + s;
}

// Each key must end in a newline, since the object's end line follows directly.
std::string Item(const std::string &keys) { return "  object i:tmusicitem\n" + keys + "  end\n"; }

// One golden row: a label for failure messages, the show text, and the expected description.
struct TGolden {
  const char *name;
  std::string text;
  std::string expected;
};

class MusicSourceGolden : public ::testing::TestWithParam<TGolden> {};

// Each row builds the model from its text, reads it into a source and compares the whole
// description, so any change in the report's wording fails every row.
TEST_P(MusicSourceGolden, DescribesWhatThePlayerSchedules) {
  const TGolden &g = GetParam();
  auto model = Model(g.text);
  TKelMusicSource source(*model);
  EXPECT_EQ(DescribeMusicSource(source), g.expected) << g.name;
}

// Levels in the descriptions run up to 1000, so Volume=50 shows as 500. In the first row, b starts
// at a's 10000 ms minus its 2000 ms cross-fade, which is 8000, and the total is 8000 + 10000 =
// 18000. a falls from 1000 to 0 over 8000..10000 while b rises over its first 2000 ms. With full
// play, talk.wav starts with its slide at 5000 and is cut at 20000, where the next comment's slide
// begins, leaving 15000 ms.
const TGolden kGolden[] = {
    {"cross-fade of two 10 s items is 18 s long",
     Show(2, 10000,
          "object m:music\n"
          "object t:tmusictrack\n" +
              Item("FileName=a.wav\nDuration=10000\n") + Item("FileName=b.wav\nDuration=10000\nCross=2000\n") +
              "end\nobject o:tmusicoptions\nIsRepeat=1\nend\nend\n",
          ""),
     "form=object music=1 sync=0 repeat=1 limit=1\n"
     "main total=18000 repeat=1\n"
     "  at 0 for 18000\n"
     "    composite 18000\n"
     "      a.wav @0 from 0 for 10000 [8000:1000 10000:0]\n"
     "      b.wav @8000 from 0 for 10000 [0:0 2000:1000]\n"},

    {"an item pinned to slide 3 starts at its running maximum and cuts the one before",
     "[Main]\nopt_slidescount=5\nopt_synchpos1=5000\nopt_synchpos2=12000\nopt_synchpos3=15000\n"
     "opt_synchpos4=20000\nopt_synchpos5=25000\n"
     "object m:music\n" +
         Item("FileName=a.wav\nDuration=20000\nFadeOut=1000\n") +
         Item("FileName=b.wav\nDuration=4000\nGUID={B}\nCross=700\nCrossMode=0\n") +
         "end\n[Slide1]\n[Slide2]\n[Slide3]\n[Slide4]\nLinkedAudio=x,{B}\n[Slide5]\n",
     // Pinned at slide 3's start minus its cross-fade; a ends there, fading out before.
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=18300 repeat=0\n"
     "  at 0 for 18300\n"
     "    composite 18300\n"
     "      a.wav @0 from 0 for 14300 [13300:1000 14300:0]\n"
     "      b.wav @14300 from 0 for 4000\n"},

    {"a slide without a comment but with a clip's sound gets the clip as its comment",
     Show(3, 5000, "object m:music\nend\n",
          "[Slide2]\n"
          "object v:video\n  FileName=clip.mp4\n  StartKELTime=1000\n  StartVideoTime=500\n  Duration=9000\n"
          "  object k:keypoint\n  end\nend\n"
          "object mute:video\n  FileName=muted.mp4\n  Mute=1\nend\n"
          "object fast:video\n  FileName=fast.mp4\n  FPSMultiplier=2\nend\n"
          "object g:group\n  object v2:mainvideo\n    FileName=LoadMe.avi\n    LoadFromDisk=1\n"
          "    Duration=100\n  end\nend\n"),
     // 9000 ms is cut to what the window (5000 ms) leaves after the clip's start.
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=0 repeat=0\n"
     "slide 1 5000..10000\n"
     "  comment for 5000\n"
     "    composite 5000\n"
     "      clip.mp4 @1000 from 500 for 4000\n"
     "      LoadFromDisk:LoadMe.avi @0 from 0 for 100\n"},

    {"a shared clip sounds with the first slide that shows it",
     Show(3, 5000,
          "object VideoBoss:tracks\n"
          "  object c:VideoClip\n    ClipGUID=C1\n    FileName=shared.mp4\n    Duration=12000\n  end\n"
          "end\nobject m:music\nend\n",
          "[Slide2]\nobject v:video\n  ClipGUID=C1\nend\nobject w:video\n  ClipGUID=C1\nend\n"
          "[Slide3]\nobject v:video\n  ClipGUID=C1\nend\n"),
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=0 repeat=0\n"
     "slide 1 5000..10000\n"
     "  comment for 12000\n"
     "    composite 12000\n"
     "      shared.mp4 @0 from 0 for 12000\n"},

    {"comments that play fully run up to the slide before the next comment",
     Show(6, 5000, "opt_fullyplaysound=1\nobject m:music\nend\n",
          "[Slide2]\nobject m:music\n  object c:tsoundcomment\n    FileName=talk.wav\n    Duration=30000\n"
          "  end\nend\n"
          "[Slide5]\nobject m:music\n  object c:tsoundcomment\n    FileName=other.wav\n    Duration=1000\n"
          "  end\nend\n"),
     "form=object music=1 sync=0 repeat=0 limit=0\n"
     "main total=0 repeat=0\n"
     "slide 1 5000..10000\n"
     "  comment for 15000\n"
     "    composite 15000\n"
     "      talk.wav @0 from 0 for 15000\n"
     "slide 4 20000..25000\n"
     "  comment for 1000\n"
     "    composite 1000\n"
     "      other.wav @0 from 0 for 1000\n"},

    {"a comment after a pause fades out inside what is heard",
     Show(2, 3000, "object m:music\nend\n",
          "[Slide1]\nobject m:music\n  object c:tsoundcomment\n    FileName=c.wav\n    Duration=4000\n"
          "    Pause=1000\n    FadeOut=500\n    StartTime=200\n  end\nend\n"
          "[Slide2]\nobject m:music\n  object c:tsoundcomment\n    FileName=d.wav\n    Duration=1000\n"
          "    Pause=500\n    FadeIn=100\n    FadeOut=300\n    Volume=50\n  end\nend\n"),
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=0 repeat=0\n"
     "slide 0 0..3000\n"
     "  comment for 3000\n"
     "    composite 3000\n"
     "      c.wav @1000 from 200 for 2000 [1500:1000 2000:0]\n"
     "slide 1 3000..6000\n"
     "  comment for 1500\n"
     "    composite 1500\n"
     "      d.wav @500 from 0 for 1000 [0:0 100:500 700:500 1000:0]\n"},

    {"a muted track adds nothing and does not lengthen the music",
     Show(2, 10000,
          "object m:music\n"
          "object t1:tmusictrack\n" +
              Item("FileName=a.wav\nDuration=8000\n") + "end\nobject t2:tmusictrack\nIsMute=1\n" +
              Item("FileName=b.wav\nDuration=20000\n") + "end\nend\n",
          ""),
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=8000 repeat=0\n"
     "  at 0 for 8000\n"
     "    composite 8000\n"
     "      a.wav @0 from 0 for 8000\n"},

    {"volume, a silent item keeping its place, and a volume curve",
     Show(1, 10000,
          "object m:music\n" + Item("FileName=a.wav\nDuration=1000\nVolume=50\nFadeIn=100\n") +
              Item("FileName=b.wav\nDuration=2000\nVolume=0\n") +
              Item("FileName=c.wav\nDuration=3000\nStartTime=500\nVolumeParams=44100:65536,88200:32768,1:1\n") +
              "end\n",
          ""),
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=6000 repeat=0\n"
     "  at 0 for 6000\n"
     "    composite 6000\n"
     "      a.wav @0 from 0 for 1000 [0:0 100:500]\n"
     "      c.wav @3000 from 500 for 3000 [500:1000 1500:500 1501:0]\n"},

    {"synchronised music longer than the show does not repeat",
     Show(2, 5000,
          "opt_syncmode=1\nobject m:music\n" + Item("FileName=a.wav\nDuration=9900\n") +
              "object o:tmusicoptions\nIsRepeat=1\nend\nend\n",
          ""),
     "form=object music=1 sync=1 repeat=0 limit=1\n"
     "main total=9900 repeat=0\n"
     "  at 0 for 9900\n"
     "    composite 9900\n"
     "      a.wav @0 from 0 for 9900\n"},

    {"synchronised music shorter than the show repeats",
     Show(2, 5000,
          "opt_syncmode=1\nobject m:music\n" + Item("FileName=a.wav\nDuration=9800\n") +
              "object o:tmusicoptions\nIsRepeat=1\nend\nend\n",
          ""),
     "form=object music=1 sync=1 repeat=1 limit=1\n"
     "main total=9800 repeat=1\n"
     "  at 0 for 9800\n"
     "    composite 9800\n"
     "      a.wav @0 from 0 for 9800\n"},

    {"personal playlists in free mode, none in synchronised mode",
     Show(2, 5000, "object m:music\nend\n",
          "[Slide2]\nUsePersonal=1\nMusicAction=2\nobject m:music\n" + Item("FileName=p.wav\nDuration=7000\n") +
              "object o:tmusicoptions\nIsRepeat=1\nend\nend\n"),
     "form=object music=1 sync=0 repeat=0 limit=1\n"
     "main total=0 repeat=0\n"
     "slide 1 5000..10000\n"
     "  personal total=7000 repeat=1\n"
     "    at 0 for 7000\n"
     "      composite 7000\n"
     "        p.wav @0 from 0 for 7000\n"},

    {"the key form, with bad entries skipped and a list of length 0 that does not repeat",
     Show(3, 4000,
          "opt_usemusic=1\nopt_music_count=3\nopt_music1=a.mp3\nopt_lengthlist1=0\nopt_music2=\n"
          "opt_music3=c.mp3\nopt_lengthlist3=-5\n",
          "[Slide1]\nSound=s.wav\n[Slide2]\nSound=@\nUsePersonal=1\nMusicAction=2\nMusicCount=2\n"
          "SubMusic1=p.mp3\nSubMusicLength1=3000\nSubMusic2=q.mp3\n[Slide3]\nSound=t.wav\nSoundLength=99999\n"),
     "form=keys music=1 sync=0 repeat=0 limit=1\n"
     "main total=0 repeat=0\n"
     "  at 0 for 0\n"
     "    file a.mp3\n"
     "slide 1 4000..8000\n"
     "  personal total=3000 repeat=1\n"
     "    at 0 for 3000\n"
     "      file p.mp3\n"
     "slide 2 8000..12000\n"
     "  comment for 4000\n"
     "    file t.wav\n"},

    {"no music at all",
     Show(2, 1000, "opt_usemusic=0\nopt_music_count=1\nopt_music1=x.mp3\n", "[Slide1]\nSound=a.wav\nSoundLength=5\n"),
     "form=keys music=0 sync=0 repeat=0 limit=1\n"
     "main total=0 repeat=0\n"},
};

// One test instance per row of kGolden.
INSTANTIATE_TEST_SUITE_P(Cases, MusicSourceGolden, ::testing::ValuesIn(kGolden));

// Every music entry here is unusable: an empty name, a negative length or no length. Each is
// reported in the order shown, and nothing is left to play.
TEST(MusicSource, SkippedEntriesAreReported) {
  auto model = Model(Show(3, 4000,
                          "opt_usemusic=1\nopt_music_count=2\nopt_music1=\nopt_music2=c.mp3\nopt_lengthlist2=-5\n",
                          "[Slide1]\nSound=s.wav\n[Slide2]\nUsePersonal=1\nMusicAction=2\nMusicCount=1\n"
                          "SubMusic1=q.mp3\n"));
  TKelMusicSource source(*model);
  EXPECT_EQ(source.Problems, (std::vector<std::string>{"slide 1: Incorrect music time",
                                                       "slide 2 item 1: incorrect music time",
                                                       "music 1: unknown name", "music 2: incorrect music time"}));
  // With every entry skipped, the source has no sound.
  EXPECT_FALSE(source.HasSound());
}

TEST(MusicSource, ClipWindowsAreComputedIn64Bits) {
  // One slide without an end point: its window ends at 2 147 483 647 ms, and the transition
  // into the next section is added to that.
  auto model = Model("[Main]\nopt_slidescount=1\nopt_fx_eff1=12\nopt_fx_time=5000\n"
                     "[Slide1]\nobject v:video\n  FileName=long.mp4\n  Duration=3000000000\nend\n"
                     "[Slide2]\n");
  // No length probe here, so the clip's own Duration is cut to the slide's window.
  const std::vector<TExtraMusicItem> extras =
      SlideExtraItems(*model->Storage, *model->Storage->FindSection(u"Slide1"));
  ASSERT_EQ(extras.size(), 1u);
  // 2147483647 + 5000 = 2147488647 lies past the 32-bit signed range, so the sum must be made in
  // 64 bits; the 3000000000 ms clip is cut to it.
  EXPECT_EQ(extras[0].Duration, 2147483647LL + 5000);
}

TEST(MusicSource, ClipsWithoutADurationSoundToTheEndOfTheirFile) {
  // The probe knows one file of 7000 ms (on disk or in the show alike) and records what it
  // was asked.
  std::vector<std::pair<UString, bool>> asked;
  // Records each question and answers 7000 ms for clip.mp4 only, 0 for any other name.
  const TVideoLengthProbe probe = [&](UStringView name, bool loadFromDisk) {
    asked.emplace_back(UString(name), loadFromDisk);
    return name == u"clip.mp4" ? 7000.0 : 0.0;
  };
  // Three clips shared by GUID: one without Duration, one with Duration 0 that starts 2500 ms into
  // the file and loads from disk, and one with a set 12000 ms.
  const std::string clips = "object VideoBoss:tracks\n"
                            "  object c:VideoClip\n    ClipGUID=none\n    FileName=clip.mp4\n  end\n"
                            "  object c:VideoClip\n    ClipGUID=zero\n    FileName=clip.mp4\n    Duration=0\n"
                            "    StartVideoTime=2500\n    LoadFromDisk=1\n  end\n"
                            "  object c:VideoClip\n    ClipGUID=set\n    FileName=clip.mp4\n    Duration=12000\n  end\n"
                            "end\n";
  // The probe is asked only when no positive Duration is given. The length left is the file's 7000
  // ms minus the start inside it: 7000 − 1500 = 5500, or 7000 − 2500 = 4500 for the shared "zero"
  // clip. A start past the file's end plays it from the beginning, and a start 5000 ms into the
  // 10000 ms slide leaves 5000.
  struct Case {
    const char *keys; // the video object's keys
    int64_t duration; // of the item, ms
    bool probed, loadFromDisk;
  } cases[] = {
      {"FileName=clip.mp4\n", 7000, true, false},
      {"FileName=clip.mp4\n  Duration=0\n", 7000, true, false},
      {"FileName=clip.mp4\n  Duration=-5\n  LoadFromDisk=1\n", 7000, true, true},
      {"FileName=clip.mp4\n  StartVideoTime=1500\n", 5500, true, false},
      {"FileName=clip.mp4\n  StartVideoTime=8000\n", 7000, true, false}, // beyond the file: from its start
      {"FileName=clip.mp4\n  StartKELTime=5000\n", 5000, true, false},   // cut by the slide's window
      {"FileName=clip.mp4\n  Duration=3000\n", 3000, false, false},
      {"FileName=gone.mp4\n", 0, true, false}, // no length known: nothing to hear
      {"ClipGUID=none\n", 7000, true, false},
      {"ClipGUID=zero\n", 4500, true, true},
      {"ClipGUID=set\n", 12000, false, false},
  };
  for (const Case &c : cases) {
    // One slide of 10000 ms holding a single video object, with the shared clips in the main
    // section.
    auto model = Model(Show(1, 10000, clips, std::string("[Slide1]\nobject v:video\n  ") + c.keys + "end\n"));
    const TCommonIniSection &slide = *model->Storage->FindSection(u"Slide1");
    // Cleared so each case sees only its own questions.
    asked.clear();
    const std::vector<TExtraMusicItem> extras = SlideExtraItems(*model->Storage, slide, probe);
    ASSERT_EQ(extras.size(), 1u) << c.keys;
    EXPECT_EQ(extras[0].Duration, c.duration) << c.keys;
    // Duration=3000 and the shared 12000 ms clip need no probe.
    ASSERT_EQ(asked.size(), c.probed ? 1u : 0u) << c.keys;
    if (c.probed) {
      EXPECT_EQ(asked[0].second, c.loadFromDisk) << c.keys;
      // Without a probe the length is unknown.
      EXPECT_EQ(SlideExtraItems(*model->Storage, slide)[0].Duration, 0) << c.keys;
    }
  }
}

TEST(PlayList, RepeatsOnlyWithAPositiveTotal) {
  TPlayList list;
  list.Repeat = true;
  // An empty list does not repeat, even with Repeat set.
  EXPECT_FALSE(list.Repeats());
  // An index past the end gives an item with no file name.
  EXPECT_TRUE(list.GetItem(3).FileName.empty());
  list.AddItem(u"a", 0);
  EXPECT_FALSE(list.Repeats()) << "every repetition would start at the same instant";
  list.AddItem(u"b", 1500);
  list.AddItem(u"c", 500);
  EXPECT_TRUE(list.Repeats());
  // 0 + 1500 + 500.
  EXPECT_EQ(list.Total, 2000);
  struct {
    int64_t index;
    const char16_t *name;
    double start;
  } table[] = {{0, u"a", 0}, {1, u"b", 0}, {2, u"c", 1500}, {3, u"a", 2000}, {7, u"b", 4000}, {-1, u"", 0}};
  // Indexes wrap over the three items, and each pass adds Total to Start. Index 3 is a at 2000;
  // index 7 = 2 × 3 + 1 is b at 2 × 2000 + 0 = 4000. A negative index gives an empty item at 0.
  for (const auto &row : table) {
    const TMusicItemInfo item = list.GetItem(row.index);
    EXPECT_EQ(item.FileName, row.name) << row.index;
    EXPECT_EQ(item.Start, row.start) << row.index;
  }
}

} // namespace
} // namespace kel
