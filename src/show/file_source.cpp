/*
 * Implements the sources a show reads its files from. TFileSource::Open runs each DoOpen under
 * fLock, records and logs why nothing came back, and lets only EAbort through; picture providers
 * and exact-name prefixes sit under a second lock. TMappedFileSource first follows the FileMap
 * chain, then opens the result as a real file or, failing that, through its search folder.
 * LoadMaps fills both maps from the project text using the filemap line parsers.
 */
#include "show/file_source.h"

#include <algorithm>

#include <atomic>
#include <unordered_set>

#include "core/exceptions.h"

#include "core/load_progress.h"
#include "core/log.h"
#include "show/buffered_file_stream.h"
#include "show/file_names.h"
#include "show/style_folder.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// Starts at 1 and each source takes the next value, so identities differ across the process until
// the counter wraps.
std::atomic<uint32_t> gNextIdentity{1};

bool IsBlank(char16_t c) { return c <= u' '; }

UStringView Trim(UStringView s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

UStringView Unquote(UStringView s) {
  // Only one pair at both ends is removed; a lone quote character stays, since the size must be at
  // least 2.
  if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') return s.substr(1, s.size() - 2);
  return s;
}

} // namespace

// ---- TFileSource ----

TFileSource::TFileSource() : fIdentity(gNextIdentity.fetch_add(1)) {}

std::unique_ptr<TStream> TFileSource::Open(UStringView name) {
  std::lock_guard lock(fLock);
  // Cleared first so that a success leaves LastError empty and DoOpen may set its own reason
  // through SetLastError.
  fLastError.clear();
  try {
    auto stream = DoOpen(name);
    if (!stream && fLastError.empty()) fLastError = "not found";
    return stream;
  } catch (const EAbort &) {
    throw; // a stop request is the caller's business
  } catch (const std::exception &e) {
    fLastError = e.what();
  }
  KelLog("FileSource: cannot open ", UString(name), ": ", fLastError);
  return nullptr;
}

std::string TFileSource::LastError() {
  std::lock_guard lock(fLock);
  return fLastError;
}

// ---- picture providers ----

TCallbackHandle::TCallbackHandle(TFileSource *source, uint64_t id) : fSource(source), fId(id) {}

// The handle holds a reference to its source, so the source stays alive until every handle is
// gone.
TCallbackHandle::~TCallbackHandle() { fSource->RemovePictureProvider(fId); }

std::unique_ptr<TCallbackHandle> TFileSource::AddPictureProvider(TPictureProvider provider) {
  std::lock_guard lock(fProviderLock);
  uint64_t id = fNextProviderId++;
  fProviders.emplace_back(id, std::move(provider));
  return std::unique_ptr<TCallbackHandle>(new TCallbackHandle(this, id));
}

void TFileSource::RemovePictureProvider(uint64_t id) {
  std::lock_guard lock(fProviderLock);
  std::erase_if(fProviders, [id](const auto &p) { return p.first == id; });
}

TImage *TFileSource::ProvidePicture(UStringView name) {
  std::vector<TPictureProvider> providers;
  {
    std::lock_guard lock(fProviderLock);
    // Because of this copy, a provider removed meanwhile may still be asked this one time.
    for (const auto &p : fProviders) providers.push_back(p.second);
  }
  // Asked outside the lock: a provider may add or remove providers.
  for (const auto &provider : providers)
    if (TImage *picture = provider(name)) return picture;
  return nullptr;
}

void TFileSource::AddExactNamePrefix(UStringView prefix) {
  std::lock_guard lock(fProviderLock);
  if (std::find(fExactPrefixes.begin(), fExactPrefixes.end(), prefix) == fExactPrefixes.end())
    fExactPrefixes.emplace_back(prefix);
}

bool TFileSource::IsExactName(UStringView name) {
  std::lock_guard lock(fProviderLock);
  for (const UString &p : fExactPrefixes)
    if (name.substr(0, p.size()) == p) return true;
  return false;
}

size_t TFileSource::PictureProviderCount() {
  std::lock_guard lock(fProviderLock);
  return fProviders.size();
}

// ---- TRealFileSource ----

std::unique_ptr<TStream> OpenRealFileStream(UStringView name) {
  // Style-folder expansion is tried only for names that contain a percent sign.
  UString expanded = name.find(u'%') != UStringView::npos ? ExpandStyleFolder(name) : UString(name);
  std::string path = ToFileSystemPath(expanded);
  if (path.empty()) return nullptr;
  try {
    return std::make_unique<TBufferedFileStream>(path);
  } catch (const EStreamError &) {
    return nullptr;
  }
}

std::optional<std::string> ResolveRealFilePath(UStringView path, UStringView baseFolder) {
  if (path.empty()) return std::nullopt;
  std::string direct = ToFileSystemPath(path);
  // The order of checks decides which file wins: "media\a.jpg" with base "/show/" tries
  // "media/a.jpg", then "/show/media/a.jpg", then "/show/a.jpg".
  if (FileExists(direct)) return direct;
  if (path.find(u'%') != UStringView::npos) {
    std::string expanded = ToFileSystemPath(ExpandStyleFolder(path));
    if (FileExists(expanded)) return expanded;
  }
  if (!baseFolder.empty()) {
    UString base = IncludeTrailingBackslash(baseFolder);
    // An absolute name skips base + path and goes straight to its file name in the base folder.
    if (!IsAbsoluteName(path)) {
      std::string relative = ToFileSystemPath(base + UString(path));
      if (FileExists(relative)) return relative;
    }
    UString fileName = ExtractFileName(path);
    if (!fileName.empty()) {
      std::string inBase = ToFileSystemPath(base + fileName);
      if (FileExists(inBase)) return inBase;
    }
  }
  return std::nullopt;
}

std::unique_ptr<TStream> TRealFileSource::DoOpen(UStringView name) { return OpenRealFileStream(name); }

// ---- the mapping sections ----

namespace filemap {

bool ParseFileMapLine(UStringView line, UString &key, UString &value) {
  // One leading ';' is skipped, so comment lines are parsed like text lines.
  if (!line.empty() && line.front() == u';') line.remove_prefix(1);
  bool quoted = false;
  size_t split = UStringView::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    // Quotes toggle, so an '=' inside a quoted name does not split: '"a=b"=c' gives key a=b and
    // value c.
    if (line[i] == u'"') quoted = !quoted;
    else if (line[i] == u'=' && !quoted) {
      split = i;
      break;
    }
  }
  if (split == UStringView::npos) return false;
  UStringView k = Unquote(Trim(line.substr(0, split)));
  UStringView v = Unquote(Trim(line.substr(split + 1)));
  // A line with nothing before or after the '=' is rejected rather than mapping to or from an
  // empty name.
  if (k.empty() || v.empty()) return false;
  key = UString(k);
  value = UString(v);
  return true;
}

bool ParseRotationLine(UStringView line, UString &name, int &code) {
  if (line.size() < 2 || line[0] != u';' || line[1] != u'"') return false;
  UStringView rest = line.substr(2);
  size_t pair = rest.find(u"\"=");
  if (pair == UStringView::npos || pair == 0) return false;
  UStringView digits = Trim(rest.substr(pair + 2));
  // At most nine digits keeps the value within int before the range check.
  if (digits.empty() || digits.size() > 9) return false;
  int value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  // Only codes 1, 3, 6 and 8 pass; for example ';"a.jpg"=6' gives name a.jpg and code 6.
  if (value != 1 && value != 3 && value != 6 && value != 8) return false;
  name = UString(rest.substr(0, pair));
  code = value;
  return true;
}

} // namespace filemap

// ---- TMappedFileSource ----

void TMappedFileSource::AddMapping(UStringView name, UStringView replacement) {
  // Replacements pile up in order; ResolveMapping uses only the first.
  fFileMap[FoldName(name)].emplace_back(replacement);
}

void TMappedFileSource::SetOrientation(UStringView name, int code) {
  fOrientationMap[FoldName(name)] = code;
  // The query is installed on the first orientation only; a query that is already set is kept.
  if (!OrientationQuery())
    SetOrientationQuery([this](UStringView n, int &w, int &h) { return QueryOrientation(n, w, h); });
}

void TMappedFileSource::LoadMaps(const TIniStorage &projectText) {
  if (const TIniSection *section = projectText.FindSection(u"FileMap")) {
    for (const TCommonIniItem *item = section->FirstChild(); item; item = item->Next()) {
      TIniItemKind kind = item->Kind();
      if (kind != TIniItemKind::TextLine && kind != TIniItemKind::Comment && kind != TIniItemKind::Ident)
        continue;
      UString key, value;
      if (filemap::ParseFileMapLine(item->Text(), key, value)) AddMapping(key, value);
    }
  }
  if (const TIniSection *section = projectText.FindSection(u"RotationState")) {
    for (const TCommonIniItem *item = section->FirstChild(); item; item = item->Next()) {
      if (item->Kind() != TIniItemKind::Comment) continue;
      UString name;
      int code = 0;
      if (filemap::ParseRotationLine(item->Text(), name, code)) SetOrientation(name, code);
    }
  }
}

bool TMappedFileSource::ResolveMapping(UStringView name, UString &resolved, std::string &error) const {
  resolved = UString(name);
  // A chain of mappings is followed; one that comes back to a name already passed would
  // never end, so it finds nothing.
  std::unordered_set<UString> passed;
  for (;;) {
    UString key = FoldName(resolved);
    auto it = fFileMap.find(key);
    // A name with no mapping ends the chain and is the result; an empty list counts as no mapping.
    if (it == fFileMap.end() || it->second.empty()) return true;
    // For a→b and b→a, a and b are passed, then a fails the insert and the loop is reported.
    if (!passed.insert(key).second) {
      error = "FileMap loops at \"" + ToUtf8(resolved) + "\"";
      return false;
    }
    resolved = it->second.front();
  }
}

int TMappedFileSource::QueryOrientation(UStringView name, int &width, int &height) const {
  auto it = fOrientationMap.find(FoldName(name));
  if (it == fOrientationMap.end()) return 0;
  switch (it->second) {
  // Code 3 keeps width and height, 6 and 8 swap them, and 1 or an unknown name gives 0.
  case 3: return 3;
  case 6:
  case 8: std::swap(width, height); return it->second;
  default: return 0;
  }
}

std::unique_ptr<TStream> TMappedFileSource::DoOpen(UStringView name) {
  UString resolved;
  std::string error;
  if (!ResolveMapping(name, resolved, error)) {
    SetLastError(error);
    return nullptr;
  }
  return OpenMapped(resolved);
}

void TMappedFileSource::SetSearchFolder(UStringView folder) {
  std::lock_guard lock(fSearchLock);
  fSearchFolder = IncludeTrailingBackslash(folder);
}

UString TMappedFileSource::SearchFolder() const {
  std::lock_guard lock(fSearchLock);
  return fSearchFolder;
}

std::unique_ptr<TStream> TMappedFileSource::OpenMapped(UStringView name) {
  if (auto stream = OpenRealFileStream(name)) return stream;
  UString folder = SearchFolder();
  if (folder.empty()) return nullptr;
  // The search folder serves as the base, so the direct and style-folder checks run again before
  // the folder lookups.
  auto path = ResolveRealFilePath(name, folder);
  if (!path) return nullptr;
  try {
    return std::make_unique<TBufferedFileStream>(*path);
  } catch (const EStreamError &) {
    return nullptr;
  }
}

} // namespace kel
