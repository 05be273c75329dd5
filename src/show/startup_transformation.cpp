/*
 * Rewrites a show's project text into a one-slide startup show. BuildStartupText copies the main,
 * dialog_startup (renamed slide1), FileMap and dialog_help sections. It then overwrites main's
 * playback options and takes the window size, caption and F1 lock from the original.
 * TransformForStartup parses a stream into an INI tree, builds that text and saves it to a memory
 * stream; on any failure it hands back the original stream instead. InstallStartupTransformation
 * registers this as a post-open hook on an accessor.
 */
#include "show/startup_transformation.h"

#include <string>

#include "core/load_progress.h"
#include "core/log.h"

namespace kel {

namespace {

UString Decimal(int64_t v) { return FromUtf8(std::to_string(v)); }

void CopySection(const TIniStorage &from, UStringView name, TIniFile &to, UStringView newName = {}) {
  const TIniSection *section = from.FindSection(name);
  if (!section) return;
  // The clone has the kind of its source, a section here, so the cast to TIniSection holds.
  auto *clone = static_cast<TIniSection *>(TIniStorage::CloneInto(*section, to));
  if (!newName.empty() && clone) clone->Rename(newName);
}

} // namespace

bool BuildStartupText(const TIniStorage &opened, TIniFile &result) {
  const TIniSection *main = opened.FindSection(u"main");
  // Both checks run before result.Clear, so a false return leaves result as it was.
  if (!main || !opened.FindSection(u"dialog_startup")) return false;

  result.Clear();
  CopySection(opened, u"main", result);
  CopySection(opened, u"dialog_startup", result, u"slide1");
  CopySection(opened, u"FileMap", result);
  CopySection(opened, u"dialog_help", result);

  // main exists in the source and was just copied, so newMain is not null here.
  TIniSection *newMain = result.FindSection(u"main");
  auto set = [&](UStringView key, UStringView value) { newMain->WriteValue(key, value); };
  set(u"opt_fcp", u"0");
  set(u"opt_repeat", u"stop");
  set(u"opt_scr_full", u"0");
  set(u"opt_scr_fullfixedsize", u"0");
  set(u"opt_scr_width", Decimal(main->ReadInteger(u"opt_startupwidth", 640)));
  set(u"opt_scr_height", Decimal(main->ReadInteger(u"opt_startupheight", 480)));
  set(u"opt_scr_caption", main->ReadString(u"stw_caption", u"Startup Window"));
  set(u"opt_hidecursor", u"0");
  set(u"opt_synch_count", u"0");
  set(u"opt_synchpos1", u"1000");
  set(u"opt_synch_pointscount", u"1");
  set(u"opt_slidescount", u"1");
  set(u"opt_fx_enable", u"0");
  set(u"opt_fx_neweffectscount", u"0");
  set(u"opt_runapponexit", u"0");
  set(u"opt_runapponexitiflastslide", u"1");
  set(u"opt_runapponexitfn", u"");
  set(u"opt_usepass", u"0");
  set(u"opt_logo", u"0");
  set(u"opt_lockf1", main->ReadBool(u"opt_lockf1", true) ? u"1" : u"0");

  // The startup window plays no music.
  for (TIniObject *object = newMain->FirstObject(); object; object = object->NextSibling()) {
    // Only the first object whose type is "music" (any letter case) is removed. The loop stops
    // right there because Remove deletes the object that NextSibling would continue from.
    if (LowerCase(object->Type()) == u"music") {
      object->Remove();
      break;
    }
  }

  int32_t count = main->ReadInteger(u"opt_customdialogscount", 0);
  // A show claiming 5000 custom dialogs gets 1024 keys and sections copied, and the count key is
  // written as 1024.
  if (count > kMaxStartupCustomDialogs) {
    KelLog("Startup: custom dialog count cut to ", kMaxStartupCustomDialogs, " from ", count);
    count = kMaxStartupCustomDialogs;
  }
  set(u"opt_customdialogscount", Decimal(count));
  for (int32_t i = 0; i < count; ++i) {
    UString key = u"custom_dialog" + Decimal(i);
    set(key, main->ReadString(key, u"NotFound"));
    // Keys count from 0 and sections from 1: key custom_dialog0 pairs with section "dialog_1_".
    CopySection(opened, u"dialog_" + Decimal(i + 1) + u"_", result);
  }
  return true;
}

std::unique_ptr<TStream> TransformForStartup(std::unique_ptr<TStream> opened) {
  if (!opened) return opened;
  TIniFile original;
  bool parsed = false;
  try {
    // The stream is rewound before parsing and again after it, so a fallback return hands it back
    // at position 0.
    opened->SetPosition(0);
    parsed = original.LoadFromStream(*opened);
    opened->SetPosition(0);
  } catch (const EAbort &) {
    throw;
  } catch (const std::exception &e) {
    KelLog("Startup: project text not read: ", e.what());
    return opened;
  }
  TIniFile startup;
  if (!parsed || !BuildStartupText(original, startup)) return opened;
  auto memory = std::make_unique<TMemoryStream>();
  if (!startup.SaveToStream(*memory)) return opened;
  memory->SetPosition(0);
  return memory;
}

void InstallStartupTransformation(TFileAccessor &accessor, UStringView projectName) {
  accessor.SetPostOpenHook([name = UString(projectName)](UStringView opened, std::unique_ptr<TStream> stream) {
    // The hook sees every opened name; only the project name, compared without regard to case, is
    // rewritten.
    if (!stream || !SameText(opened, name)) return stream;
    return TransformForStartup(std::move(stream));
  });
}

} // namespace kel
