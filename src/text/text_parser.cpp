/*
 * Splits the text of a stream into lines through a TTextReader chosen by CreateTextReader. Attach
 * picks the reader and saves the position after any byte-order mark. Start seeks back to that
 * position and reads the first line, and each Next reads one more. Next copies runs of a
 * 4096-character buffer into the current line and refills across buffer ends, so a line or a CR LF
 * pair may span two fills.
 */
#include "text/text_parser.h"

namespace kel {

TTextParser::~TTextParser() {
  fReader.reset(); // before the stream it reads
}

void TTextParser::Attach(TStream &stream, bool ownsStream) {
  // The old reader goes first, while the stream it reads still exists.
  fReader.reset();
  fOwnedStream.reset(ownsStream ? &stream : nullptr);
  fReader = CreateTextReader(stream);
  fStart = fReader->GetPosition();
  // FillChars reads nothing until Start clears this flag.
  fEnd = true;
}

void TTextParser::Attach(std::unique_ptr<TStream> stream) {
  TStream *raw = stream.release();
  Attach(*raw, true);
}

bool TTextParser::FillChars() {
  if (fEnd) return false;
  fCharLen = fReader->ReadChars(fChars, 4096);
  fCharPos = 0;
  if (fCharLen <= 0) {
    fCharLen = 0;
    fEnd = true;
    return false;
  }
  return true;
}

bool TTextParser::Start() {
  if (!fReader) return false;
  fReader->SetPosition(*fStart);
  fCharPos = fCharLen = 0;
  fEnd = false;
  fLineNumber = -1;
  return Next();
}

bool TTextParser::Next() {
  fLine.clear();
  fColumn = 0;
  if (fCharPos >= fCharLen && !FillChars()) return false;
  for (;;) {
    // Take the run up to the next CR or LF in one piece.
    int i = fCharPos;
    while (i < fCharLen && fChars[i] != u'\r' && fChars[i] != u'\n') ++i;
    fLine.append(fChars + fCharPos, fChars + i);
    fCharPos = i;
    if (i < fCharLen) break;
    if (!FillChars()) {
      fLineEnd = TLineEnd::None;
      ++fLineNumber;
      return true;
    }
  }
  char16_t first = fChars[fCharPos++];
  fLineEnd = first == u'\n' ? TLineEnd::LF : TLineEnd::CR;
  if (fCharPos < fCharLen || FillChars()) {
    char16_t second = fChars[fCharPos];
    if ((first == u'\r' && second == u'\n') || (first == u'\n' && second == u'\r')) {
      ++fCharPos;
      fLineEnd = first == u'\r' ? TLineEnd::CRLF : TLineEnd::LFCR;
    }
  }
  ++fLineNumber;
  return true;
}

} // namespace kel
