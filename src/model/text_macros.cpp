/*
 * Replaces macro words in a slide text. TExpansion splits the text into source pieces and inserted
 * value pieces, and only source pieces are searched. Expand runs the direct words first, then the
 * IPTC words, then the derived words. A derived word asks the provider for another word's value
 * and cuts it with the path or date helpers below. Matching folds only A–Z, so a word in any
 * letter case matches. All values inserted by one Expand share one kMaxInserted budget.
 */
#include "model/text_macros.h"

#include <vector>

#include "core/exceptions.h"

namespace kel {

namespace {

// Macro words are plain ASCII: folding only A–Z keeps every other character (and so every
// position) as it is.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Returns the first match at or after `from`, or npos when the word is empty or longer than the
// text.
size_t FindFolded(UStringView text, UStringView word, size_t from) {
  if (word.empty() || text.size() < word.size()) return UStringView::npos;
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && FoldAscii(text[i + k]) == FoldAscii(word[k])) ++k;
    if (k == word.size()) return i;
  }
  return UStringView::npos;
}

// How a derived macro cuts the value it asks for.
enum class TCut { RemoveExtension, FileName, PathName, FileNameExt, FolderPath, FolderName, Date, Time };

struct TDerived {
  const char16_t *Word;
  const char16_t *Asks;
  TCut Cut;
};

// FileName, for example, asks for the full path and drops both the folder and the extension.
constexpr TDerived kDerived[] = {
    {kMacroFileName, kMacroPathNameExt, TCut::FileName},
    {kMacroPathName, kMacroPathNameExt, TCut::PathName},
    {kMacroFileNameExt, kMacroPathNameExt, TCut::FileNameExt},
    {kMacroFolderPath, kMacroPathNameExt, TCut::FolderPath},
    {kMacroFolderName, kMacroPathNameExt, TCut::FolderName},
    {kMacroExifDate, kMacroExifDate, TCut::Date},
    {kMacroExifTime, kMacroExifTime, TCut::Time},
};

UString ApplyCut(TCut cut, UStringView value) {
  switch (cut) {
  case TCut::FileName: return MacroRemoveExtension(MacroFileNamePiece(value));
  case TCut::PathName: return MacroRemoveExtension(value);
  case TCut::FileNameExt: return MacroFileNamePiece(value);
  case TCut::FolderPath: return MacroFolderPiece(value);
  case TCut::FolderName: return MacroInnermostFolder(value);
  case TCut::Date: return MacroDatePart(value);
  case TCut::Time: return MacroTimePart(value);
  case TCut::RemoveExtension: return MacroRemoveExtension(value);
  }
  return {};
}

// The text as pieces: the source's own characters, in which macros are searched, and the
// values inserted for them, which are left alone.
struct TPiece {
  UString Text;
  bool Value = false;
};

class TExpansion {
public:
  explicit TExpansion(UStringView text) { fPieces.push_back({UString(text), false}); }

  // Replaces every occurrence of `word` in the source pieces by what `value` gives.
  template <class F> void Replace(UStringView word, F &&value) {
    // fPieces grows inside the loop, so its size is read again at each step. Each piece is split
    // at its first match only. Its remainder becomes a later source piece, which is searched
    // again.
    for (size_t p = 0; p < fPieces.size(); ++p) {
      if (fPieces[p].Value) continue;
      size_t at = FindFolded(fPieces[p].Text, word, 0);
      if (at == UStringView::npos) continue;
      UString after = fPieces[p].Text.substr(at + word.size());
      fPieces[p].Text.resize(at);
      UString inserted = value();
      // fInserted never passes kMaxInserted, so room cannot wrap. Once the budget is spent, each
      // value is cut to nothing, but the word is still removed.
      const size_t room = TMTParser::kMaxInserted - fInserted;
      if (inserted.size() > room) inserted.resize(room);
      fInserted += inserted.size();
      // The rest of the source goes on after the value: it is searched next.
      fPieces.insert(fPieces.begin() + static_cast<std::ptrdiff_t>(p) + 1, {std::move(inserted), true});
      fPieces.insert(fPieces.begin() + static_cast<std::ptrdiff_t>(p) + 2, {std::move(after), false});
      // For "a<%X%>b<%X%>" with value v, the pieces become "a", v, "b<%X%>". The third piece then
      // splits into "b", v, "".
      ++p; // to the value; the loop steps on to the rest
    }
  }

  UString Result() const {
    UString out;
    for (const TPiece &p : fPieces) out += p.Text;
    return out;
  }

private:
  std::vector<TPiece> fPieces;
  size_t fInserted = 0;
};

} // namespace

const TIptcMacro *FindIptcMacro(UStringView word) {
  for (const TIptcMacro &m : kIptcMacros)
    if (word == m.Word) return &m;
  return nullptr;
}

bool TMTParser::MayHoldMacro(UStringView text) { return text.find(u"<%") != UStringView::npos; }

UString TMTParser::Expand(UStringView text) {
  KEL_ASSERT(static_cast<bool>(Provider));
  UString out;
  if (MayHoldMacro(text)) {
    TExpansion e(text);
    auto direct = [&](const char16_t *word) {
      e.Replace(word, [&] { return Provider(*this, word); });
    };
    for (const char16_t *word : {kMacroSlideIndex, kMacroSlidesCount, kMacroWidth, kMacroHeight, kMacroExifComment,
                                 kMacroExifDescription, kMacroPathNameExt})
      direct(word);
    for (const TIptcMacro &m : kIptcMacros) direct(m.Word);
    for (const TDerived &d : kDerived)
      e.Replace(d.Word, [&] { return ApplyCut(d.Cut, Provider(*this, d.Asks)); });
    out = e.Result();
  } else {
    out = UString(text);
  }
  if (out.empty()) out = u" ";
  return out;
}

UString MacroRemoveExtension(UStringView path) {
  // The scan runs back from the end. Meeting a backslash first means the last segment has no dot:
  // "C:\a.b\c" stays whole, while "C:\a\c.jpg" gives "C:\a\c".
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == u'\\') break;
    if (path[i] == u'.') return UString(path.substr(0, i));
  }
  return UString(path);
}

UString MacroFileNamePiece(UStringView path) {
  if (path.empty()) return {};
  // Only one trailing backslash is dropped: "C:\dir\" gives "dir".
  if (path.back() == u'\\') path.remove_suffix(1);
  const size_t at = path.rfind(u'\\');
  return UString(at == UStringView::npos ? path : path.substr(at + 1));
}

UString MacroFolderPiece(UStringView path) {
  if (path.size() < 2) return {};
  // The last character is left out of the search, so a trailing backslash is not the cut point.
  // "C:\a\b\" and "C:\a\b.jpg" both give "C:\a\".
  const size_t at = path.substr(0, path.size() - 1).rfind(u'\\');
  return at == UStringView::npos ? UString() : UString(path.substr(0, at + 1));
}

UString MacroInnermostFolder(UStringView path) {
  const size_t last = path.rfind(u'\\');
  // last == 0 means only a leading backslash. For "C:\a\b.jpg", last is 4 and before is 2, which
  // gives "a".
  if (last == UStringView::npos || last == 0) return {};
  const size_t before = path.substr(0, last).rfind(u'\\');
  if (before == UStringView::npos) return {};
  return UString(path.substr(before + 1, last - before - 1));
}

UString MacroDatePart(UStringView dateTime) {
  const size_t at = dateTime.find(u' ');
  return UString(at == UStringView::npos ? dateTime : dateTime.substr(0, at));
}

UString MacroTimePart(UStringView dateTime) {
  const size_t at = dateTime.find(u' ');
  // Without a blank the whole value counts as the date, and the time is empty.
  return at == UStringView::npos ? UString() : UString(dateTime.substr(at + 1));
}

} // namespace kel
