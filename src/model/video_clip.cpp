/*
 * Links the project's video clips to shared frame extractors. The host keeps a locked list of weak
 * wrapper pointers; Acquire returns the live wrapper for a key or makes and lists a new one. A
 * wrapper removes itself from the list when destroyed. It owns TVideoClip2 objects, each mirroring
 * one clip block and writing its edits back into it. SetFileName opens a file and builds the pool,
 * FillPool then gives the pool its images, and TakeFrame and ReleaseFrame share one decoded frame
 * through a hold count. ListShowClips gathers the clips the show uses and the positions that use
 * them.
 */
#include "model/video_clip.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/log.h"
#include "model/3d_yuv_image.h"
#include "model/kel_source.h"
#include "show/file_accessor.h"

namespace kel {

namespace {

// A name starting with this text is opened from disk whatever loadFromDisk says.
constexpr char16_t kLoadFromDiskPrefix[] = u"LoadFromDisk:";

// Non-finite values are written as 0. Plain to_chars gives the shortest text that reads back as
// the same double.
UString FloatText(double v) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return FromUtf8(std::string(buffer, r.ptr));
}

UString IntText(int64_t v) { return FromUtf8(std::to_string(v)); }

} // namespace

// ---- the host's list ----

std::shared_ptr<TVideoWrapperList> NewVideoWrapperList() { return std::make_shared<TVideoWrapperList>(); }

std::shared_ptr<TExtractorWrapper> TVideoWrapperList::Find(UStringView key) {
  std::lock_guard lock(fLock);
  // An entry whose wrapper is gone fails lock() and is skipped. The first live wrapper with the
  // key is returned.
  for (auto &[address, weak] : fWrappers)
    if (auto wrapper = weak.lock(); wrapper && wrapper->Key == key) return wrapper;
  return nullptr;
}

void TVideoWrapperList::Add(const std::shared_ptr<TExtractorWrapper> &wrapper) {
  std::lock_guard lock(fLock);
  // The raw address is stored beside the weak pointer because the destructor removes its entry by
  // address, when the weak pointer can no longer be locked.
  fWrappers.emplace_back(wrapper.get(), wrapper);
}

void TVideoWrapperList::Remove(const TExtractorWrapper *wrapper) {
  std::lock_guard lock(fLock);
  std::erase_if(fWrappers, [&](const auto &w) { return w.first == wrapper; });
}

size_t TVideoWrapperList::Count() {
  std::lock_guard lock(fLock);
  return fWrappers.size();
}

// ---- clips ----

TVideoClip2::TVideoClip2(TExtractorWrapper &owner, const TCommonIniSection *block, const TCommonIniSection *main)
    : Owner(owner), Block(block), Main(main) {
  Read();
}

void TVideoClip2::Read() {
  if (!Block) return;
  const TCommonIniSection &b = *Block;
  ClipGUID = b.ReadString(u"ClipGUID");
  FileName = b.ReadString(u"FileName");
  Duration = b.ReadFloat(u"Duration", 0);
  StartVideoTime = b.ReadFloat(u"StartVideoTime", 0);
  StartKELTime = b.ReadFloat(u"StartKELTime", 0);
  FPSMultiplier = b.ReadFloat(u"FPSMultiplier", 1);
  LoadFromDisk = b.ReadBool(u"LoadFromDisk", false);
  ClipCaption = b.ReadString(u"ClipCaption");
  StartSlideIdx = b.ReadInteger(u"StartSlideIdx", 0);
  Mute = b.ReadBool(u"Mute", false);
  MasterID = b.ReadString(u"MasterID");
  // The key is opt_synchpos followed by the start slide index, e.g. opt_synchpos3 for index 3.
  // Index 0 or no main section gives 0.
  SyncTime = StartSlideIdx != 0 && Main ? Main->ReadFloat(u"opt_synchpos" + IntText(StartSlideIdx), 0) : 0;
}

void TVideoClip2::SetFileName(UStringView name) {
  FileName = UString(name);
  WriteBack();
}
void TVideoClip2::SetLoadFromDisk(bool value) {
  LoadFromDisk = value;
  WriteBack();
}
void TVideoClip2::SetDuration(double ms) {
  Duration = ms;
  WriteBack();
}
void TVideoClip2::SetStartVideoTime(double ms) {
  StartVideoTime = ms;
  WriteBack();
}
void TVideoClip2::SetMute(bool value) {
  Mute = value;
  WriteBack();
}

// Every written field is written on each call, not only the changed one. Booleans go as 1 or 0.
// StartSlideIdx and MasterID are only read, never written.
void TVideoClip2::WriteBack() {
  if (!Block) return;
  // The project text in memory belongs to the show being edited.
  auto *b = const_cast<TCommonIniSection *>(Block);
  b->WriteValue(u"FileName", FileName);
  b->WriteValue(u"Duration", FloatText(Duration));
  b->WriteValue(u"StartVideoTime", FloatText(StartVideoTime));
  b->WriteValue(u"StartKELTime", FloatText(StartKELTime));
  b->WriteValue(u"FPSMultiplier", FloatText(FPSMultiplier));
  b->WriteInteger(u"LoadFromDisk", LoadFromDisk ? 1 : 0);
  b->WriteValue(u"ClipCaption", ClipCaption);
  b->WriteInteger(u"Mute", Mute ? 1 : 0);
  b->WriteValue(u"ClipGUID", ClipGUID);
}

// ---- wrappers ----

TExtractorWrapper::TExtractorWrapper(UString key, std::shared_ptr<TVideoWrapperList> list)
    : Key(std::move(key)), fList(std::move(list)) {}

std::shared_ptr<TExtractorWrapper> TExtractorWrapper::Acquire(TKelSlideHost *host, UStringView key) {
  if (!host) return nullptr;
  if (!host->Videos) host->Videos = NewVideoWrapperList();
  // While a wrapper lives, every Acquire with its key shares it.
  if (auto found = host->Videos->Find(key)) return found;
  std::shared_ptr<TExtractorWrapper> wrapper(new TExtractorWrapper(UString(key), host->Videos));
  host->Videos->Add(wrapper);
  return wrapper;
}

TExtractorWrapper::~TExtractorWrapper() {
  // The pool stops before the list entry is removed.
  StopPool();
  if (fList) fList->Remove(this);
}

void TExtractorWrapper::StopPool() {
  if (!fPool) return;
  // The held frame and its count are dropped before the pool stops, so a later ReleaseFrame finds
  // no hold.
  fHeld = {};
  fHoldCount = 0;
  fPool->Stop();
  fPool.reset();
}

TVideoClip2 *TExtractorWrapper::ClipFor(const TCommonIniSection *block, const TCommonIniSection *main) {
  std::lock_guard lock(ClipLock);
  // Clips are matched by block pointer, not by GUID. A known block is read again so the clip
  // follows the current project text.
  for (auto &clip : fClips)
    if (clip->Block == block) {
      clip->Read();
      return clip.get();
    }
  fClips.push_back(std::make_unique<TVideoClip2>(*this, block, main));
  return fClips.back().get();
}

std::unique_ptr<TFrameSource> OpenVideoFile(TFileAccessor *accessor, UStringView name, bool loadFromDisk,
                                            TVideoOpenState &state) {
  UStringView path = name;
  const size_t prefix = std::char_traits<char16_t>::length(kLoadFromDiskPrefix);
  // For example, "LoadFromDisk:C:\v.mp4" opens C:\v.mp4 as a regular file, once the accessor
  // resolves it.
  if (path.substr(0, prefix) == kLoadFromDiskPrefix) {
    path = path.substr(prefix);
    loadFromDisk = true;
  }
  std::unique_ptr<TStream> stream;
  try {
    if (!path.empty() && accessor) {
      if (loadFromDisk) {
        if (auto resolved = accessor->ResolveRealFile(path)) stream = OpenRegularFile(*resolved);
      } else {
        stream = accessor->Open(path);
      }
    }
  } catch (const std::exception &e) {
    KelLog("Video open failed: ", UString(path), ": ", e.what());
    stream.reset();
  }
  const bool opened = stream != nullptr;
  std::unique_ptr<TFrameSource> source = OpenVideo(std::move(stream), path);
  // A source is Playable. A stream that OpenVideo could not use is NotPlayable. No stream at all
  // (empty path, no accessor, unresolved or failed open) is NotFound.
  state = source ? TVideoOpenState::Playable : opened ? TVideoOpenState::NotPlayable : TVideoOpenState::NotFound;
  if (!source) KelLog(opened ? "Video load error: " : "Video not found: ", UString(path));
  return source;
}

bool TExtractorWrapper::SetFileName(UStringView name, TFileAccessor *accessor) {
  // Only the first call or a changed name opens a file. The same name again returns false and
  // leaves the pool alone.
  if (fTried && name == FileName) return false;
  fTried = true;
  FileName = UString(name);
  TVideoOpenState state = TVideoOpenState::NotFound;
  // The new file is opened before the old pool stops and its state is reset.
  std::unique_ptr<TFrameSource> source = OpenVideoFile(accessor, name, LoadFromDisk, state);
  StopPool();
  Params.reset();
  PoolFilled = false;
  FirstRequestMade = false;
  OpenState = state;
  if (source) {
    Params = std::make_unique<TVideoParams>(source->Params());
    fPool = std::make_unique<TKelVideoExtractor>(std::move(source));
  }
  return true;
}

void TExtractorWrapper::FrameSpan(int32_t index, double &startMs, double &endMs) const {
  if (fPool) {
    fPool->FrameSpan(index, startMs, endMs);
  } else {
    startMs = endMs = 0;
  }
}

bool TExtractorWrapper::FillPool(T3DDrawer &drawer, bool greyOnly) {
  // Runs once per opened file, since SetFileName clears PoolFilled. Later calls only report
  // whether a pool exists.
  if (PoolFilled) return fPool != nullptr;
  PoolFilled = true;
  if (!fPool || !Params) return false;
  // RGBA images are made only for a special pixel format, and never for grey-only drawing.
  const bool rgba = Params->SpecialPixelFormat && !greyOnly;
  // Each pool gets exactly two images. If either one fails, the pool is stopped and the clip
  // becomes NotPlayable.
  for (int i = 0; i < 2; ++i) {
    auto image = T3DYUVImage::Create(drawer, Params->Width, Params->Height, greyOnly, rgba);
    if (!image) {
      // Larger than any texture the device takes: the clip cannot be shown here.
      KelLog("Video too large for the device: ", FileName, " ", Params->Width, " x ", Params->Height);
      StopPool();
      Params.reset();
      OpenState = TVideoOpenState::NotPlayable;
      return false;
    }
    fPool->AddImage(std::move(image));
  }
  return true;
}

bool TExtractorWrapper::RequestFrame(bool wait, double clipMs, int timeoutMs) {
  if (!fPool) return false;
  FirstRequestMade = true;
  return fPool->Request(wait, clipMs, timeoutMs);
}

// All holders share one frame. The first TakeFrame fetches it from the pool, and later ones only
// raise the count until ReleaseFrame brings it back to zero.
bool TExtractorWrapper::TakeFrame(double rate, double clipMs, TVideoPoolEntry &held) {
  if (!fPool) return false;
  if (!fHeld) {
    TVideoPoolEntry entry;
    fPool->Take(entry, rate, clipMs);
    if (!entry) {
      // Nothing decoded yet (the first frame of a clip): wait for it once, briefly.
      fPool->Request(true, clipMs, kPlayingWaitMs);
      fPool->Take(entry, rate, clipMs);
    }
    if (!entry) return false;
    fHeld = entry;
  }
  ++fHoldCount;
  held = fHeld;
  return true;
}

void TExtractorWrapper::ReleaseFrame() {
  if (fHoldCount <= 0) return;
  // The frame goes back to the pool only when the last hold ends.
  if (--fHoldCount == 0 && fPool) fPool->Return(fHeld);
  if (fHoldCount == 0) fHeld = {};
}

// ---- lookups in the project text ----

const TCommonIniSection *FindClipBlock(const TCommonIniSection *clipList, UStringView guid) {
  if (!clipList || guid.empty()) return nullptr;
  // Types compare without case, while the GUID must match exactly; an empty GUID finds nothing.
  for (const TIniObject *o = clipList->FirstObject(); o; o = o->NextSibling())
    if (LowerCase(o->Type()) == u"videoclip" && o->ReadString(u"ClipGUID") == guid) return o;
  return nullptr;
}

std::vector<TShowClip> ListShowClips(const TKelSource &model) {
  std::vector<TShowClip> clips;
  const TCommonIniSection *clipList = nullptr;
  if (model.MainSection)
    for (const TIniObject *o = model.MainSection->FirstObject(); o; o = o->NextSibling())
      if (SameText(o->Name(), u"VideoBoss")) clipList = o;
  if (clipList)
    for (const TIniObject *o = clipList->FirstObject(); o; o = o->NextSibling()) {
      if (LowerCase(o->Type()) != u"videoclip") continue;
      TShowClip c;
      c.Guid = o->ReadString(u"ClipGUID");
      c.File = o->ReadString(u"FileName");
      c.LoadFromDisk = o->ReadBool(u"LoadFromDisk", false);
      clips.push_back(std::move(c));
    }
  // Clips before `listed` come from the clip list and are matched by GUID. Clips after it are made
  // here for objects whose GUID is empty or unlisted, and are matched by file and disk flag.
  const size_t listed = clips.size();
  auto addPosition = [](TShowClip &c, int32_t position) {
    // Slides are walked in rising order, so comparing with the last entry keeps each position
    // once, even when several objects of a slide use the clip.
    if (c.Positions.empty() || c.Positions.back() != position) c.Positions.push_back(position);
  };
  for (int32_t i = 0; i < model.SlideCount; ++i) {
    const TIniSection *slide = model.SlideSection(i);
    if (!slide) continue;
    std::vector<const TIniObject *> pending;
    for (const TIniObject *o = slide->FirstObject(); o; o = o->NextSibling()) pending.push_back(o);
    // Reversing lets pops from the back visit objects depth first in document order. A keypoint is
    // skipped before its children are queued, so they are skipped too.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
      const TIniObject *o = pending.back();
      pending.pop_back();
      const UString type = LowerCase(o->Type());
      if (type == u"keypoint") continue;
      std::vector<const TIniObject *> children;
      for (const TIniObject *c = o->FirstObject(); c; c = c->NextSibling()) children.push_back(c);
      pending.insert(pending.end(), children.rbegin(), children.rend());
      if (type != u"video" && type != u"mainvideo" && type != u"videomask") continue;
      const UString guid = o->ReadString(u"ClipGUID");
      TShowClip *clip = nullptr;
      // When several listed clips share the GUID, the last one wins.
      for (size_t k = 0; k < listed && !guid.empty(); ++k)
        if (clips[k].Guid == guid) clip = &clips[k];
      if (!clip) {
        const UString file = o->ReadString(u"FileName");
        const bool disk = o->ReadBool(u"LoadFromDisk", false);
        for (size_t k = listed; k < clips.size(); ++k)
          if (clips[k].File == file && clips[k].LoadFromDisk == disk) clip = &clips[k];
        if (!clip) {
          TShowClip c;
          c.File = file;
          c.LoadFromDisk = disk;
          clips.push_back(std::move(c));
          clip = &clips.back();
        }
      }
      addPosition(*clip, i);
    }
  }
  for (TShowClip &c : clips) {
    // Each clip is opened once to set State. Params is filled only when the file opens as a video.
    if (auto source = OpenVideoFile(model.Accessor, c.File, c.LoadFromDisk, c.State)) c.Params = source->Params();
  }
  return clips;
}

} // namespace kel
