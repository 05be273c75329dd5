/*
 * Chooses a decoder by byte-order mark and turns stream bytes into UTF-16. CreateTextReader copies
 * the registry and asks each class's CanRead in order. AcceptMark leaves the stream after a
 * matching mark, and each reader's constructor records that point as its start. The UTF-16 and
 * UTF-8 readers share one growing byte buffer and a Refill/Decode loop, with Decode swapped per
 * encoding. Saved positions hold the reader, the character index and a byte offset, so SetPosition
 * seeks the stream and drops the buffer.
 */
#include "text/text_reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kel {

// ---------------------------------------------------------------------------------------
// Registry

namespace {

template <class T> std::unique_ptr<TTextReader> Create(TStream &s) { return std::make_unique<T>(s); }

std::vector<TReaderInfo> &Registry() {
  // The built-in classes in their order; the ANSI reader accepts anything, so it is last.
  static std::vector<TReaderInfo> list = {
      {"TUnicodeReader", &TUnicodeReader::CanRead, &Create<TUnicodeReader>},
      {"TUnicodeBEReader", &TUnicodeBEReader::CanRead, &Create<TUnicodeBEReader>},
      {"TUTF8Reader", &TUTF8Reader::CanRead, &Create<TUTF8Reader>},
      {"TAnsiReader", &TAnsiReader::CanRead, &Create<TAnsiReader>},
  };
  return list;
}

std::mutex gRegistryLock;

// True (and the stream after the mark) when the next bytes are `mark`; else the stream
// stays where it was.
bool AcceptMark(TStream &stream, const uint8_t *mark, int length) {
  // The marks passed here are two or three bytes, which fit the four-byte array; a short read
  // counts as a mismatch.
  int64_t start = stream.Position();
  uint8_t bytes[4] = {};
  int64_t got = stream.Read(bytes, length);
  if (got == length && std::memcmp(bytes, mark, length) == 0) return true;
  stream.SetPosition(start);
  return false;
}

} // namespace

void RegisterReaderClass(const TReaderInfo &info) {
  std::lock_guard lock(gRegistryLock);
  Registry().push_back(info);
}

std::unique_ptr<TTextReader> CreateTextReader(TStream &stream) {
  std::vector<TReaderInfo> classes;
  {
    std::lock_guard lock(gRegistryLock);
    // The list is copied under the lock, so CanRead and create run without holding it, and a
    // registration made meanwhile does not disturb the loop.
    classes = Registry();
  }
  for (const auto &c : classes)
    if (c.canRead(stream)) return c.create(stream);
  return std::make_unique<TAnsiReader>(stream);
}

// ---------------------------------------------------------------------------------------
// Common

int TTextReader::Read(UString &dest, size_t index, int count) {
  if (count <= 0) return 0;
  size_t had = dest.size();
  // dest grows to index + count for ReadChars and is then cut back to what was read, never below
  // its old size. Example: size 5, index 3 and count 10 give 13; with 4 read it ends at max(5, 7)
  // = 7.
  if (had < index + count) dest.resize(index + count);
  int n = ReadChars(dest.data() + index, count);
  if (had < index + count) dest.resize(std::max(had, index + n)); // no unread tail
  return n;
}

int64_t TTextReader::Skip(int64_t count) {
  char16_t piece[2048];
  int64_t skipped = 0;
  while (skipped < count) {
    int n = ReadChars(piece, static_cast<int>(std::min<int64_t>(2048, count - skipped)));
    if (n <= 0) break;
    skipped += n;
  }
  return skipped;
}

void TTextReader::SeekStream(int64_t position) {
  if (fStream.Seek(position, TSeekOrigin::Begin) != position) throw ESeekError();
}

// ---------------------------------------------------------------------------------------
// UTF-16

TUnicodeReader::TUnicodeReader(TStream &stream) : TTextReader(stream) {
  // Set after CanRead has consumed the mark, so positions of this reader start after it.
  fBufferStart = stream.Position();
}

bool TUnicodeReader::CanRead(TStream &stream) {
  static const uint8_t mark[] = {0xFF, 0xFE};
  return AcceptMark(stream, mark, 2);
}

bool TUnicodeBEReader::CanRead(TStream &stream) {
  static const uint8_t mark[] = {0xFE, 0xFF};
  return AcceptMark(stream, mark, 2);
}

bool TUTF8Reader::CanRead(TStream &stream) {
  static const uint8_t mark[] = {0xEF, 0xBB, 0xBF};
  return AcceptMark(stream, mark, 3);
}

bool TUnicodeReader::Refill() {
  if (fEnd) return false;
  int keep = fLen - fPos;
  // Unread bytes, such as an odd UTF-16 byte or the start of an unfinished UTF-8 sequence, move to
  // the front. fBufferStart advances by what was consumed, so fBufferStart + fPos still names the
  // stream position of the next byte.
  if (keep > 0) std::memmove(fBuffer.data(), fBuffer.data() + fPos, keep);
  fBufferStart += fPos;
  fPos = 0;
  fLen = keep;
  // The buffer grows with the text read: a short text (a value of a few words, read
  // through a reader of its own) does not pay for the whole buffer.
  if (fBuffer.size() < static_cast<size_t>(kBufferSize))
    fBuffer.resize(std::clamp<size_t>(fBuffer.size() * 2, kFirstBufferSize, kBufferSize));
  // Sizes go 512, 1024, … 32768, since the first clamp lifts 0 to 512; the read fills whatever the
  // kept bytes leave free.
  int64_t got = fStream.Read(fBuffer.data() + fLen, static_cast<int64_t>(fBuffer.size()) - fLen);
  if (got <= 0) {
    // fEnd stays set until SetPosition clears it, so later refills return false at once.
    fEnd = true;
    return false;
  }
  fLen += static_cast<int>(got);
  return true;
}

int TUnicodeReader::Decode(char16_t *dest, int count) {
  // Only whole byte pairs decode; an odd trailing byte stays for the next refill.
  int n = std::min(count, (fLen - fPos) / 2);
  const uint8_t *p = fBuffer.data() + fPos;
  for (int i = 0; i < n; ++i) dest[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  fPos += 2 * n;
  return n;
}

int TUnicodeBEReader::Decode(char16_t *dest, int count) {
  int n = std::min(count, (fLen - fPos) / 2);
  const uint8_t *p = fBuffer.data() + fPos;
  for (int i = 0; i < n; ++i) dest[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
  fPos += 2 * n;
  return n;
}

int TUnicodeReader::ReadChars(char16_t *dest, int count) {
  int done = 0;
  for (;;) {
    int n = Decode(dest + done, count - done);
    done += n;
    fCharIndex += n;
    // fInvalid stops the loop after the characters that come before a bad UTF-8 byte; these are
    // returned, and the next call raises.
    if (done >= count || fInvalid) break;
    // A failed Refill has set fEnd, so the last Decode sees the end and UTF-8 reports an
    // unfinished sequence as malformed instead of waiting for more bytes.
    if (!Refill()) {
      // At the end: what is left decodes now (an odd last byte is ignored; an unfinished
      // UTF-8 sequence is malformed).
      n = Decode(dest + done, count - done);
      done += n;
      fCharIndex += n;
      break;
    }
  }
  return done;
}

std::unique_ptr<TTextPosition> TUnicodeReader::GetPosition() {
  auto p = std::make_unique<TUnicodeTextPosition>();
  p->reader = this;
  p->charIndex = fCharIndex;
  p->streamPosition = BufferStreamPosition();
  return p;
}

void TUnicodeReader::SetPosition(const TTextPosition &position) {
  auto *p = dynamic_cast<const TUnicodeTextPosition *>(&position);
  // Positions are tied to one reader object; a position from another reader, even of the same
  // class, is refused.
  if (!p || p->reader != this) throw EIncorrectPositionValue();
  SeekStream(p->streamPosition);
  fBufferStart = p->streamPosition;
  fPos = fLen = 0;
  fEnd = false;
  fCharIndex = p->charIndex;
  if (p->skip > 0) {
    char16_t skipped[2];
    ReadChars(skipped, p->skip);
    // ReadChars counted the skipped high half, so the index goes back to the saved one, which
    // already includes it.
    fCharIndex = p->charIndex;
  }
}

// ---------------------------------------------------------------------------------------
// UTF-8

int TUTF8Reader::Decode(char16_t *dest, int count) {
  // Set by Invalid after a partial read, so the bad input raises on this call rather than being
  // lost.
  if (fInvalid) throw EInvalidChar();
  int done = 0;
  if (fPendingLow && done < count) {
    dest[done++] = fPendingLow;
    fPendingLow = 0;
  }
  const uint8_t *b = fBuffer.data();
  while (done < count && fPos < fLen) {
    uint8_t lead = b[fPos];
    if (lead < 0x80) {
      dest[done++] = lead;
      ++fPos;
      continue;
    }
    int extra;
    uint32_t value;
    // The lead byte gives the count of continuation bytes and its payload bits; bytes 80–BF and
    // FE, FF cannot start a sequence. Example: E2 82 AC has extra 2 and value 2, then 0x82, then
    // 0x20AC.
    if (lead >= 0xC0 && lead <= 0xDF) extra = 1, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF7) extra = 3, value = lead & 0x07;
    else if (lead >= 0xF8 && lead <= 0xFB) extra = 4, value = lead & 0x03;
    else if (lead >= 0xFC && lead <= 0xFD) extra = 5, value = lead & 0x01;
    else return Invalid(done);
    if (fLen - fPos - 1 < extra) {
      if (fEnd) return Invalid(done); // the text ends inside a sequence
      break;                          // completed after the next refill
    }
    bool bad = false;
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = b[fPos + k];
      // Every continuation byte must have the form 10xxxxxx, and all of them are checked before
      // deciding.
      bad |= (c & 0xC0) != 0x80;
      value = (value << 6) | (c & 0x3F);
    }
    if (bad) return Invalid(done);
    if (value < 0x10000) {
      dest[done++] = static_cast<char16_t>(value);
      fPos += extra + 1;
      continue;
    }
    if (value > 0x10FFFF) KEL_FAIL("Illegal char range for surrogates");
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives high 0xD83D and low 0xDE00.
    char16_t high = static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10));
    char16_t low = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
    // Taken before fPos moves, so it names the first byte of this sequence; GetPosition uses it
    // while the low half is owed.
    fPendingStart = BufferStreamPosition();
    fPos += extra + 1;
    dest[done++] = high;
    if (done < count) {
      dest[done++] = low;
    } else {
      fPendingLow = low; // delivered with the next read
    }
  }
  return done;
}

int TUTF8Reader::Invalid(int done) {
  // The characters before the bad byte are delivered first; the next read raises.
  if (done == 0) throw EInvalidChar();
  fInvalid = true;
  return done;
}

std::unique_ptr<TTextPosition> TUTF8Reader::GetPosition() {
  auto p = std::make_unique<TUnicodeTextPosition>();
  p->reader = this;
  p->charIndex = fCharIndex;
  if (fPendingLow) {
    // Between the two halves of a pair: seeking back re-reads the sequence and skips the
    // high half, so the low half comes first.
    p->streamPosition = fPendingStart;
    p->skip = 1;
  } else {
    p->streamPosition = BufferStreamPosition();
  }
  return p;
}

void TUTF8Reader::SetPosition(const TTextPosition &position) {
  // The UTF-8 state is cleared before the base seek. The base may call ReadChars to skip a high
  // half, and that decode must neither raise for an old error nor deliver an old low half.
  fPendingLow = 0;
  fInvalid = false;
  TUnicodeReader::SetPosition(position);
}

// ---------------------------------------------------------------------------------------
// ANSI

TAnsiReader::TAnsiReader(TStream &stream, const TAnsiCodePage &codePage) : TTextReader(stream), fCodePage(codePage) {
  fBufferStart = stream.Position();
}

bool TAnsiReader::Refill() {
  int keep = fLen - fPos;
  if (keep > 0) std::memmove(fBuffer, fBuffer + fPos, keep);
  fBufferStart += fPos;
  fPos = 0;
  fLen = keep;
  int64_t got = fStream.Read(fBuffer + fLen, kBufferSize - fLen);
  if (got <= 0) return false;
  fLen += static_cast<int>(got);
  return true;
}

int TAnsiReader::ReadChars(char16_t *dest, int count) {
  int done = 0;
  while (done < count) {
    if (fPos >= fLen && !Refill()) break;
    uint8_t b = fBuffer[fPos];
    // A lead byte takes the next byte as its trail and looks it up in its table, so both bytes
    // make one character.
    if (const TDBCSInfo *lead = fCodePage.Lead(b)) {
      // A lead byte that is the last one read so far is completed by the next refill.
      if (fPos + 1 >= fLen) Refill();
      if (fPos + 1 < fLen) {
        dest[done++] = lead->trail[fBuffer[fPos + 1]];
        fPos += 2;
        ++fCharIndex;
        continue;
      }
      b = fBuffer[fPos]; // a lead byte at the very end decodes alone
    }
    dest[done++] = fCodePage.Single(b);
    ++fPos;
    ++fCharIndex;
  }
  return done;
}

std::unique_ptr<TTextPosition> TAnsiReader::GetPosition() {
  auto p = std::make_unique<TAnsiPosition>();
  p->reader = this;
  p->charIndex = fCharIndex;
  p->bytePosition = fBufferStart + fPos;
  return p;
}

void TAnsiReader::SetPosition(const TTextPosition &position) {
  auto *p = dynamic_cast<const TAnsiPosition *>(&position);
  if (!p || p->reader != this) throw EIncorrectPositionValue();
  SeekStream(p->bytePosition);
  fBufferStart = p->bytePosition;
  fPos = fLen = 0;
  fCharIndex = p->charIndex;
}

} // namespace kel
