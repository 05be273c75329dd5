// Splits the characters of a text reader into lines.
//
// A line ends at CR or LF; the next character joins the same line end when it is the
// other one of the two (CR LF, LF CR). Two equal ones (CR CR, LF LF) end two lines. The
// last line may have no line end; a text that ends with a line end has no empty line
// after it. Lines are numbered from 0.
#pragma once

#include <memory>

#include "text/text_reader.h"

namespace kel {

// The kinds of line end, as kept for the line just read and as the writers take them.
enum class TLineEnd : int { LF = 0, CR = 1, LFCR = 2, CRLF = 3, None = 4 };

// A current line of text with a scan column.
class TStringParser {
public:
  UStringView Line() const { return fLine; }
  int LineLength() const { return static_cast<int>(fLine.size()); }
  int Column() const { return fColumn; }
  void SetColumn(int column) { fColumn = column; }

protected:
  UString fLine;
  int fColumn = 0;
};

class TTextParser : public TStringParser {
public:
  TTextParser() = default;
  ~TTextParser();

  // Chooses the reader for the stream and remembers where its text starts. The parser
  // owns the stream only when `ownsStream` is set.
  void Attach(TStream &stream, bool ownsStream = false);
  void Attach(std::unique_ptr<TStream> stream);
  // Seeks back to the start and reads the first line; false for an empty text.
  bool Start();
  // Reads the next line; false at the end.
  bool Next();

  // Hands the current line over (it is left empty): saves a copy of every line.
  UString TakeLine() { return std::move(fLine); }
  int LineNumber() const { return fLineNumber; }
  TLineEnd LineEnd() const { return fLineEnd; }
  TTextReader *Reader() const { return fReader.get(); }

private:
  bool FillChars();

  std::unique_ptr<TStream> fOwnedStream;
  std::unique_ptr<TTextReader> fReader;
  std::unique_ptr<TTextPosition> fStart;
  char16_t fChars[4096];
  int fCharPos = 0, fCharLen = 0;
  bool fEnd = true;
  int fLineNumber = -1;
  TLineEnd fLineEnd = TLineEnd::None;
};

} // namespace kel
