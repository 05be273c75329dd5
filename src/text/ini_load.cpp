// Loading and saving a project text: the line grammar and the file operations.
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "text/ini_file.h"
#include "text/text_parser.h"
#include "text/text_writer.h"

namespace kel {

namespace {

// Only space and tab count as blanks here; any other control character starts a word.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The name must already be lower case, and the lengths must match: "End" matches u"end", "ends"
// does not.
bool IsWord(UStringView s, std::u16string_view lowerWord) {
  if (s.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (LowerChar(s[i]) != lowerWord[i]) return false;
  return true;
}

// The line grammar. Positions below are 0-based; the tree stores 1-based columns.
class TIniLineParser {
public:
  // Parsing starts with the root as the current collection, so lines before the first section land
  // in the root.
  TIniLineParser(TIniFile &file, const TIniErrorHook &hook) : fFile(file), fHook(hook), fCurrent(&file) {}

  // The order of the tests below decides a line's kind. A leading "=" makes plain text, not a key,
  // and a key test runs before the "object" and "end" words. So "object = 1" is a key line.
  void Line(UString &&text, int lineNumber) {
    UStringView line(text);
    size_t n = line.size();
    size_t first = 0;
    while (first < n && IsBlank(line[first])) ++first;
    if (first == n) {
      fCurrent->Append(new TIniEmptyLine);
      return;
    }
    char16_t c = line[first];
    if (c == u';') {
      fCurrent->Append(new TIniComment(std::move(text), static_cast<int>(first) + 1));
      return;
    }
    if (c == u'=') {
      fCurrent->Append(new TIniTextLine(std::move(text)));
      return;
    }
    if (c == u'[') {
      SectionLine(std::move(text), first);
      return;
    }
    size_t wordEnd = first;
    while (wordEnd < n && !IsBlank(line[wordEnd])) ++wordEnd;
    UStringView word = line.substr(first, wordEnd - first);
    size_t afterWord = wordEnd;
    while (afterWord < n && IsBlank(line[afterWord])) ++afterWord;
    // A key is an "=" inside the first word (its first character is not "=" here) or an "=" right
    // after that word and its blanks. For "  Width = 10": first 2, word "Width", afterWord 8. Then
    // eq 8, keyEnd 7, value 10 give TIniIdent(text, 3, 5, 11).
    if (word.find(u'=', 1) != UStringView::npos || (afterWord < n && line[afterWord] == u'=')) {
      size_t eq = line.find(u'=');
      size_t keyEnd = eq;
      while (keyEnd > first && IsBlank(line[keyEnd - 1])) --keyEnd;
      size_t value = eq + 1;
      while (value < n && IsBlank(line[value])) ++value;
      fCurrent->Append(new TIniIdent(std::move(text), static_cast<int>(first) + 1, static_cast<int>(keyEnd - first),
                                     static_cast<int>(value) + 1));
      return;
    }
    if (IsWord(word, u"object")) {
      ObjectLine(std::move(text), wordEnd, lineNumber, static_cast<int>(first));
      return;
    }
    // The "end" line is kept inside the object as its last child before the parent becomes current
    // again. An "end" with no open object is reported and dropped.
    if (IsWord(word, u"end")) {
      if (fCurrent->Kind() == TIniItemKind::Object && !fStack.empty()) {
        fCurrent->Append(new TIniTextLine(std::move(text)));
        fCurrent = fStack.back();
        fStack.pop_back();
        fOpen.pop_back();
        return;
      }
      Error(kIniErrorStrayEnd, static_cast<int>(first), lineNumber);
      return;
    }
    // Lines of no known kind are dropped after the report.
    Error(kIniErrorBadLine, static_cast<int>(first), lineNumber);
  }

  // Only the innermost open object is reported, once, with its header's column and line.
  void Finish() {
    if (!fStack.empty()) Error(kIniErrorUnclosedObject, fOpen.back().first, fOpen.back().second);
  }

private:
  // The name starts after the blanks following "[" and needs a "]" after its first character.
  // "[]", "[ ]" and "[abc" stay text lines in the current collection. For "[ Main ]": nameStart 2,
  // close 7, nameEnd 6 give name column 3, length 4.
  void SectionLine(UString &&text, size_t bracket) {
    UStringView line(text);
    size_t nameStart = bracket + 1;
    while (nameStart < line.size() && IsBlank(line[nameStart])) ++nameStart;
    size_t close = nameStart < line.size() ? line.find(u']', nameStart + 1) : UStringView::npos;
    if (nameStart >= line.size() || line[nameStart] == u']' || close == UStringView::npos) {
      fCurrent->Append(new TIniTextLine(std::move(text)));
      return;
    }
    size_t nameEnd = close;
    while (nameEnd > nameStart && IsBlank(line[nameEnd - 1])) --nameEnd;
    // The new section receives the following lines.
    fCurrent = fFile.AddSection(std::move(text), static_cast<int>(nameStart) + 1, static_cast<int>(nameEnd - nameStart));
  }

  void ObjectLine(UString &&text, size_t wordEnd, int lineNumber, int column) {
    UStringView line(text);
    // The last ":" on the line separates name from type. A colon inside the "object" word itself
    // is ignored. For "object Btn : TButton": nameStart 7, colon 11, nameEnd 10, typeStart 13 give
    // name column 8, length 3, type column 14.
    size_t colon = line.rfind(u':');
    if (colon != UStringView::npos && colon < wordEnd) colon = UStringView::npos;
    size_t nameStart = wordEnd;
    while (nameStart < line.size() && IsBlank(line[nameStart])) ++nameStart;
    size_t nameEnd, typeStart;
    if (colon == UStringView::npos) {
      nameEnd = nameStart; // no name: the whole rest is the type
      typeStart = nameStart;
    } else {
      if (nameStart > colon) nameStart = colon;
      nameEnd = colon;
      while (nameEnd > nameStart && IsBlank(line[nameEnd - 1])) --nameEnd;
      typeStart = colon + 1;
      while (typeStart < line.size() && IsBlank(line[typeStart])) ++typeStart;
    }
    auto *object = new TIniObject(std::move(text), static_cast<int>(nameStart) + 1,
                                  static_cast<int>(nameEnd - nameStart), static_cast<int>(typeStart) + 1);
    fCurrent->Append(object);
    // The parent is saved so a later "end" can return to it. fOpen keeps the header position for
    // the unclosed-object report.
    fStack.push_back(fCurrent);
    fOpen.emplace_back(column, lineNumber);
    fCurrent = object;
  }

  void Error(int code, int column, int line) {
    if (fHook) fHook(code, column, line);
  }

  TIniFile &fFile;
  const TIniErrorHook &fHook;
  TIniCollection *fCurrent;
  std::vector<TIniCollection *> fStack;
  std::vector<std::pair<int, int>> fOpen; // column and line of each open object header
};

} // namespace

// Each line joins the tree as it is read, so a failure leaves the lines before it. Finish runs
// only when the whole text was read, so open objects are reported only then.
bool TIniFile::LoadFromStream(TStream &stream) {
  Clear();
  TIniLineParser lines(*this, fErrorHook);
  try {
    TTextParser parser;
    parser.Attach(stream);
    for (bool more = parser.Start(); more; more = parser.Next()) {
      // The number is taken before TakeLine hands over the line's text.
      int number = parser.LineNumber();
      lines.Line(parser.TakeLine(), number);
    }
  } catch (const EInvalidChar &) {
    KelLog("Project text: invalid character");
    return false;
  } catch (const EAssertion &) {
    return false; // a character beyond the Unicode range
  } catch (const EStreamError &) {
    return false;
  }
  lines.Finish();
  return true;
}

bool TIniFile::SaveToStream(TStream &stream) const {
  try {
    TUTF8Writer writer(stream);
    // The sink never fails, so a write failure arrives as an exception and becomes false. Flush
    // pushes the buffered bytes into the stream before success is reported.
    bool ok = SaveTo([&](UStringView line) {
      writer.WriteLine(line);
      return true;
    });
    writer.Flush();
    return ok;
  } catch (const EStreamError &) {
    return false;
  } catch (const EInvalidChar &) {
    return false;
  }
}

bool TIniFile::LoadFromFile(const std::string &path) {
  try {
    TFileStream file(path, TFileMode::Read);
    if (!LoadFromStream(file)) return false;
  } catch (const EStreamError &) {
    return false;
  }
  // The name changes only after a complete load, so a failed load keeps the previous name.
  fFileName = path;
  return true;
}

bool TIniFile::SaveToFile(const std::string &path) const {
  try {
    TFileStream file(path, TFileMode::OpenOrCreate);
    if (!SaveToStream(file)) return false;
    file.SetSize(file.Position()); // what was longer before is cut off
    return true;
  } catch (const EStreamError &) {
    return false;
  }
}

} // namespace kel
