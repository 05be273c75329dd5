/*
 * Implements an INI tree that keeps each line's text, so the file saves back as it was read. Items
 * are doubly linked into the collections that own them: sections, objects and the storage root.
 * Link and Unlink maintain the first and last pointers and call hooks, through which key lists
 * index their keys and the storage indexes its sections by a hash of the lowercased name. Typed
 * readers find a key, parse its trimmed value and return the default when the key is missing or
 * its value does not parse. CloneInto, Clear and SaveTo walk nested items with work lists or owner
 * links instead of recursion.
 */
#include "text/ini_file.h"

#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "core/exceptions.h"
#include "core/ref_object.h"

namespace kel {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

UStringView TrimRight(UStringView s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Items and collections

void TCommonIniItem::Remove() {
  // The item is unlinked before it is deleted, so the owner's list and indexes never hold a freed
  // item. The item must have been allocated with new.
  if (fOwner) fOwner->Unlink(this);
  delete this;
}

void TCommonIniItem::AddChild(TCommonIniItem *child) {
  // Leaf items take ownership of an offered child and free it before failing, so the child is not
  // leaked.
  delete child;
  KEL_FAIL(TypeName(typeid(*this)) + " cann`t has subitems");
}

TIniCollection::~TIniCollection() { Clear(); }

void TIniCollection::Link(TCommonIniItem *item, TCommonIniItem *prev, TCommonIniItem *next) {
  item->fOwner = this;
  item->fPrev = prev;
  item->fNext = next;
  (prev ? prev->fNext : fFirst) = item;
  (next ? next->fPrev : fLast) = item;
  // Linked runs only after the item is fully in place, which lets subclasses index it.
  Linked(item);
}

void TIniCollection::Append(TCommonIniItem *item) { Link(item, fLast, nullptr); }

void TIniCollection::InsertAfter(TCommonIniItem *item, TCommonIniItem *after) {
  // A null `after` inserts the item at the front.
  Link(item, after, after ? after->fNext : fFirst);
}

void TIniCollection::InsertBefore(TCommonIniItem *item, TCommonIniItem *before) {
  // A null `before` appends the item at the end.
  Link(item, before ? before->fPrev : fLast, before);
}

// Only detaches the item. Subclass overrides remove it from their indexes before calling this.
void TIniCollection::Unlink(TCommonIniItem *item) {
  (item->fPrev ? item->fPrev->fNext : fFirst) = item->fNext;
  (item->fNext ? item->fNext->fPrev : fLast) = item->fPrev;
  item->fOwner = nullptr;
  item->fPrev = item->fNext = nullptr;
}

void TIniCollection::Clear() {
  // Nesting can be as deep as the text is long: free the tree with a work list, never by
  // recursion.
  std::vector<TCommonIniItem *> pending;
  for (TCommonIniItem *c = fFirst; c; c = c->fNext) pending.push_back(c);
  // The root list is emptied before anything is deleted, so no freed item stays reachable from it.
  fFirst = fLast = nullptr;
  while (!pending.empty()) {
    TCommonIniItem *item = pending.back();
    pending.pop_back();
    TIniItemKind kind = item->Kind();
    if (kind == TIniItemKind::Object || kind == TIniItemKind::Section) {
      // The children of an object or section join the work list and its own list is cut. Its
      // destructor's Clear then finds nothing, so deleting it cannot recurse.
      auto *collection = static_cast<TIniCollection *>(item);
      for (TCommonIniItem *c = collection->fFirst; c; c = c->fNext) pending.push_back(c);
      collection->fFirst = collection->fLast = nullptr;
    }
    item->fOwner = nullptr; // freed children unlink nothing
    delete item;
  }
}

// ---------------------------------------------------------------------------------------
// Key lines

TIniIdent::TIniIdent(UString text, int keyStart, int keyLength, int valueStart)
    : TIniTextLine(std::move(text)), fKeyStart(keyStart), fKeyLength(keyLength), fValueStart(valueStart) {
  // The lowercased key and its hash are fixed at construction; SetValue never changes them, and
  // FindKey and the index rely on them.
  fLowerKey = LowerCase(Key());
  fHash = ElfHash(fLowerKey);
}

UStringView TIniIdent::Value() const {
  // Positions are 1-based: in "key=val" with fValueStart 5 the value is "val". A start at or past
  // the end of the text gives an empty value.
  if (fValueStart - 1 >= static_cast<int>(fText.size())) return {};
  return TrimRight(UStringView(fText).substr(fValueStart - 1));
}

void TIniIdent::SetValue(UStringView value) {
  // Keeps the first fValueStart - 1 characters (the key part) and replaces everything after them:
  // "key=val" with value "x" becomes "key=x". The min covers a start beyond the text.
  size_t keep = std::min<size_t>(fValueStart - 1, fText.size());
  fText.resize(keep);
  fText += value;
}

// ---------------------------------------------------------------------------------------
// Value parsing

namespace iniparse {

// Accepts leading spaces (not tabs), an optional sign, and "$", "x", "X" or "0x" for hexadecimal.
bool ParseInteger(UStringView s, int32_t &out) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool negative = false;
  // A sign may come before the hexadecimal prefix: "-$10" parses to -16.
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  bool hex = false;
  if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // An empty value, or a sign or prefix with no digits after it, fails.
  if (i >= s.size()) return false;
  uint64_t v = 0;
  // Any other character, a trailing space included, fails the whole value. Key values reach this
  // already trimmed on the right.
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + d;
    // Hexadecimal covers the 32 bits (FFFFFFFF is -1); decimal the signed range.
    if (v > (hex ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  }
  uint32_t bits = hex ? static_cast<uint32_t>(v) : 0;
  // Hexadecimal values become 32-bit two's complement before the sign applies: "$FFFFFFFF" gives
  // -1 and "-$FFFFFFFF" gives 1. Decimal "-2147483648" is accepted and fits.
  int64_t value = hex ? static_cast<int32_t>(bits) : static_cast<int64_t>(v);
  out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

// Only plain decimal digits with an optional "-" are accepted: no leading spaces, no "+" and no
// hexadecimal. Any nonzero value in the signed 32-bit range is true, so "2" and "-1" give true,
// while "0" and "-0" give false.
bool ParseBoolean(UStringView s, bool &out) {
  // Control characters after the digits are ignored.
  while (!s.empty() && s.back() < 32) s.remove_suffix(1);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == u'-') {
    negative = true;
    ++i;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
    if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  }
  out = v != 0;
  return true;
}

// Builds an ASCII copy of a plain decimal number and lets strtod convert it, so forms strtod would
// also accept, such as "inf", "nan" or hexadecimal, fail first. At least one digit is needed
// before or after the point: ".5" and "5." parse, "." does not.
bool ParseFloat(UStringView s, double &out) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  std::string ascii;
  ascii.reserve(s.size() - i);
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++]);
  int digits = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ascii += static_cast<char>(s[i++]), ++digits;
  if (i < s.size() && s[i] == u'.') {
    ascii += '.';
    ++i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ascii += static_cast<char>(s[i++]), ++digits;
  }
  if (digits == 0) return false;
  // An exponent needs at least one digit: "1e" fails, while "1e-3" gives 0.001.
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++]);
    int expDigits = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ascii += static_cast<char>(s[i++]), ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  double v = std::strtod(ascii.c_str(), nullptr);
  // A value that overflows to infinity, such as "1e999", is rejected.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

} // namespace iniparse

namespace {

// Splits a list value: items separated by ",", blanks before an item skipped, the item
// running to the next ",". An empty value has no items.
template <class F> int ForEachItem(UStringView value, F &&f) {
  // Returns the item count, or the bitwise complement of the failing item's index. A bad second
  // item gives ~1, which is -2, so every failure is negative.
  if (value.empty()) return 0;
  int index = 0;
  size_t start = 0;
  for (;;) {
    while (start < value.size() && IsBlank(value[start])) ++start;
    size_t comma = value.find(u',', start);
    // An item keeps any blanks before the next comma, and a trailing comma yields a final empty
    // item: "1," has the two items "1" and "".
    UStringView item = value.substr(start, comma == UStringView::npos ? UStringView::npos : comma - start);
    if (!f(index, item)) return ~index;
    ++index;
    if (comma == UStringView::npos) return index;
    start = comma + 1;
  }
}

template <class T, class P> int ReadList(const TIniIdent *ident, T *out, int capacity, P parse) {
  if (!ident) return 0;
  return ForEachItem(ident->Value(), [&](int index, UStringView item) {
    T v{};
    if (!parse(item, v)) return false;
    // Items past the capacity are still parsed and counted, so a list that is too long shows up in
    // the count. ReadColor gets 4 for "1,2,3,4" and returns its default.
    if (index < capacity) out[index] = v;
    return true;
  });
}

// Components outside 0 to 255 are clamped: -5 gives 0 and 300 gives 255.
uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

// ---------------------------------------------------------------------------------------
// Key index and typed readers

TIniIdentList::~TIniIdentList() = default;

void TIniIdentList::Clear() {
  TIniCollection::Clear();
  // The base Clear deletes items without going through Unlink, so the index, chain and count are
  // reset here and the next keys start in the chain again.
  fIndex.Clear();
  fIndexed = false;
  fChain = nullptr;
  fKeyCount = 0;
}

void TIniIdentList::BuildIndex() {
  std::vector<TIniIdent *> oldestFirst;
  // The chain holds keys newest first.
  for (TIniIdent *p = fChain; p; p = p->fNextInBucket) oldestFirst.push_back(p);
  fChain = nullptr;
  fIndexed = true;
  // The chain is inserted oldest first, and each insert goes to the front, so the index ends with
  // the newest key first in each bucket, as in the chain.
  for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) fIndex.Insert(*it);
}

void TIniIdentList::Linked(TCommonIniItem *item) {
  if (item->Kind() != TIniItemKind::Ident) return;
  auto *ident = static_cast<TIniIdent *>(item);
  // Up to kChainLimit keys live in one unhashed chain. The key that exceeds the limit triggers
  // BuildIndex, and from then on every key goes to the hashed index.
  if (!fIndexed && ++fKeyCount > kChainLimit) BuildIndex();
  if (fIndexed) {
    fIndex.Insert(ident); // at the front: the later line is found first
    return;
  }
  // Pushing at the head means the later of two lines with the same key is found first, as with the
  // index.
  ident->fNextInBucket = fChain;
  fChain = ident;
}

void TIniIdentList::Unlink(TCommonIniItem *item) {
  if (item->Kind() == TIniItemKind::Ident) {
    auto *ident = static_cast<TIniIdent *>(item);
    if (fIndexed) {
      fIndex.Remove(ident);
    } else {
      // The count is only adjusted on the chain path, since it is read only while the list is
      // unindexed.
      for (TIniIdent **p = &fChain; *p; p = &(*p)->fNextInBucket)
        if (*p == ident) {
          *p = ident->fNextInBucket;
          --fKeyCount;
          break;
        }
    }
  }
  TIniCollection::Unlink(item);
}

TIniIdent *TIniIdentList::FindKey(UStringView key) const {
  // Every reader comes here: no lower-case copy of the key is made.
  const uint32_t hash = LowerElfHash(key);
  // The hash comparison rules out most candidates before the case-insensitive text comparison.
  for (TIniIdent *p = First(hash); p; p = p->fNextInBucket)
    if (p->fHash == hash && EqualsLowered(p->fLowerKey, key)) return p;
  return nullptr;
}

UString TIniIdentList::ReadString(UStringView key, UStringView def) const {
  const TIniIdent *ident = FindKey(key);
  return UString(ident ? ident->Value() : def);
}

int32_t TIniIdentList::ReadInteger(UStringView key, int32_t def) const {
  const TIniIdent *ident = FindKey(key);
  int32_t v;
  // A key whose value does not parse also gives the default: value "abc" with default 7 gives 7.
  return ident && iniparse::ParseInteger(ident->Value(), v) ? v : def;
}

int32_t TIniIdentList::ReadInteger64Def(UStringView key, int64_t def) const {
  const TIniIdent *ident = FindKey(key);
  int32_t v;
  return ident && iniparse::ParseInteger(ident->Value(), v) ? v : static_cast<int32_t>(def);
}

bool TIniIdentList::ReadBool(UStringView key, bool def) const {
  const TIniIdent *ident = FindKey(key);
  bool v;
  return ident && iniparse::ParseBoolean(ident->Value(), v) ? v : def;
}

double TIniIdentList::ReadFloat(UStringView key, double def) const {
  const TIniIdent *ident = FindKey(key);
  double v;
  return ident && iniparse::ParseFloat(ident->Value(), v) ? v : def;
}

int TIniIdentList::ReadChoice(UStringView key, const std::vector<UString> &choices, int def) const {
  const TIniIdent *ident = FindKey(key);
  if (!ident) return def;
  UStringView value = ident->Value();
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i] == value) return static_cast<int>(i);
  return def;
}

int TIniIdentList::ReadChoiceAnyCase(UStringView key, const std::vector<UString> &choices, int def) const {
  const TIniIdent *ident = FindKey(key);
  if (!ident) return def;
  // Both sides are lowercased, so "ON" matches the choice "on".
  UString value = LowerCase(ident->Value());
  for (size_t i = 0; i < choices.size(); ++i)
    if (LowerCase(choices[i]) == value) return static_cast<int>(i);
  return def;
}

int TIniIdentList::ReadIntegerList(UStringView key, int32_t *out, int capacity) const {
  return ReadList(FindKey(key), out, capacity, [](UStringView s, int32_t &v) { return iniparse::ParseInteger(s, v); });
}

int TIniIdentList::ReadFloatList(UStringView key, double *out, int capacity) const {
  return ReadList(FindKey(key), out, capacity, [](UStringView s, double &v) { return iniparse::ParseFloat(s, v); });
}

TIniColor TIniIdentList::ReadColor(UStringView key, TIniColor def) const {
  int32_t v[3];
  // Exactly three integers are needed; the alpha value comes from the default.
  if (ReadIntegerList(key, v, 3) != 3) return def;
  return TIniColor{Clamp255(v[0]), Clamp255(v[1]), Clamp255(v[2]), def.a};
}

TIniColor TIniIdentList::ReadColorAlpha(UStringView key, TIniColor def) const {
  int32_t v[4];
  // Exactly four integers are needed, each clamped to 0 to 255.
  if (ReadIntegerList(key, v, 4) != 4) return def;
  return TIniColor{Clamp255(v[0]), Clamp255(v[1]), Clamp255(v[2]), Clamp255(v[3])};
}

TIniPoint TIniIdentList::ReadPoint(UStringView key, TIniPoint def) const {
  int32_t v[2];
  return ReadIntegerList(key, v, 2) == 2 ? TIniPoint{v[0], v[1]} : def;
}

TIniFloatPoint TIniIdentList::ReadFloatPoint(UStringView key, TIniFloatPoint def) const {
  double v[2];
  return ReadFloatList(key, v, 2) == 2 ? TIniFloatPoint{v[0], v[1]} : def;
}

TIniVector TIniIdentList::ReadVector(UStringView key, TIniVector def) const {
  double v[3];
  return ReadFloatList(key, v, 3) == 3 ? TIniVector{v[0], v[1], v[2]} : def;
}

bool TIniIdentList::ReadRect(UStringView key, TIniRect &rect, TIniFloatPoint &pair, const TIniRect &defRect,
                             const TIniFloatPoint &defPair) const {
  double v[6];
  int n = ReadFloatList(key, v, 6);
  // Four values give a rectangle with the pair (-1, -1), and six add the pair. Any other count,
  // including the negative result of a bad item, gives both defaults and false.
  if (n != 4 && n != 6) {
    rect = defRect;
    pair = defPair;
    return false;
  }
  rect = TIniRect{v[0], v[1], v[2], v[3]};
  pair = n == 6 ? TIniFloatPoint{v[4], v[5]} : TIniFloatPoint{-1, -1};
  return true;
}

// ---------------------------------------------------------------------------------------
// Sections and objects

void TCommonIniSection::Rename(UStringView name) {
  // The name is replaced in place within the header at its 1-based start, leaving the brackets and
  // anything after them untouched.
  fHeader.replace(fNameStart - 1, fNameLength, name);
  fNameLength = static_cast<int>(name.size());
}

TIniIdent *TCommonIniSection::FindOrAddKey(UStringView key) {
  if (TIniIdent *found = FindKey(key)) return found;
  TCommonIniItem *lastKey = nullptr;
  for (TCommonIniItem *c = FirstChild(); c; c = c->Next())
    if (c->Kind() == TIniItemKind::Ident) lastKey = c;
  int indent = KeyIndent();
  UString text(indent, u' ');
  text += key;
  text += u'=';
  // With indent 2 and key "w" the text is "  w=", the key starts at 3 and the value at 5.
  int valueStart = static_cast<int>(text.size()) + 1;
  auto *ident = new TIniIdent(std::move(text), indent + 1, static_cast<int>(key.size()), valueStart);
  InsertAfter(ident, lastKey);
  return ident;
}

void TCommonIniSection::WriteValue(UStringView key, UStringView value) {
  TIniIdent *ident = FindOrAddKey(key);
  KEL_ASSERT(ident);
  ident->SetValue(value);
}

void TCommonIniSection::WriteInteger(UStringView key, int32_t value) {
  WriteValue(key, FromUtf8(std::to_string(value)));
}

TIniObject *TCommonIniSection::FirstObject() const {
  for (TCommonIniItem *c = FirstChild(); c; c = c->Next())
    if (c->Kind() == TIniItemKind::Object) return static_cast<TIniObject *>(c);
  return nullptr;
}

int TCommonIniSection::ReadStringList(UStringView key, std::vector<UString> &out) const {
  out.clear();
  const TIniIdent *ident = FindKey(key);
  if (!ident) return 0;
  return ForEachItem(ident->Value(), [&](int, UStringView item) {
    out.emplace_back(item);
    return true;
  });
}

namespace {
int LeadingControl(UStringView s) {
  int n = 0;
  while (n < static_cast<int>(s.size()) && s[n] < 33) ++n;
  return n;
}
} // namespace

TIniObject::TIniObject(UString header, int nameStart, int nameLength, int typeStart)
    : TCommonIniSection(std::move(header), nameStart, nameLength), fTypeStart(typeStart) {
  // The indent counts leading characters below 33: spaces, tabs and control characters.
  fIndent = LeadingControl(fHeader);
}

UStringView TIniObject::Type() const {
  // A type start at or past the end of the header means there is no type, and an empty view is
  // returned.
  if (fTypeStart - 1 >= static_cast<int>(fHeader.size())) return {};
  return TrimRight(UStringView(fHeader).substr(fTypeStart - 1));
}

void TIniObject::SetType(UStringView type) {
  if (Type().empty()) {
    // No type part: one is appended (after the ":" already there, when the header ends so).
    fHeader.resize(TrimRight(fHeader).size());
    if (fHeader.empty() || fHeader.back() != u':') fHeader += u':';
    fTypeStart = static_cast<int>(fHeader.size()) + 1;
    fHeader += type;
  } else {
    // An existing type is replaced up to the end of the header, trailing blanks included.
    fHeader.replace(fTypeStart - 1, fHeader.size() - (fTypeStart - 1), type);
  }
}

void TIniObject::Rename(UStringView name) {
  // A name counts as present when it has length, or when the type starts past the name position,
  // as with an empty name followed by ":".
  bool hadName = fNameLength > 0 || fTypeStart > fNameStart;
  int delta = static_cast<int>(name.size()) - fNameLength;
  if (!hadName) {
    // "object Type" has no name part: the name goes in before the type with its ":".
    UString inserted(name);
    inserted += u':';
    // With name and type both starting at 8 in "object Btn", renaming to "ok" gives "object
    // ok:Btn" and moves the type start from 8 to 11.
    fHeader.insert(fNameStart - 1, inserted);
    fNameLength = static_cast<int>(name.size());
    fTypeStart += static_cast<int>(inserted.size());
    return;
  }
  TCommonIniSection::Rename(name);
  // The type shifts by the change in name length.
  fTypeStart += delta;
}

TIniObject *TIniObject::NextSibling() const {
  for (TCommonIniItem *c = Next(); c; c = c->Next())
    if (c->Kind() == TIniItemKind::Object) return static_cast<TIniObject *>(c);
  return nullptr;
}

TIniSection::TIniSection(UString header, int nameStart, int nameLength)
    : TCommonIniSection(std::move(header), nameStart, nameLength) {
  // The lowercased name and its hash are what the storage's section index and FindSection use.
  fLowerName = LowerCase(Name());
  fHash = ElfHash(fLowerName);
}

void TIniSection::Rename(UStringView name) {
  // The section must leave the storage's index and re-enter it, because its bucket depends on the
  // hash of the name.
  auto *storage = dynamic_cast<TIniStorage *>(Owner());
  if (storage) storage->UnindexSection(this);
  TCommonIniSection::Rename(name);
  fLowerName = LowerCase(Name());
  fHash = ElfHash(fLowerName);
  if (storage) storage->IndexSection(this);
}

// ---------------------------------------------------------------------------------------
// The root

TIniStorage::~TIniStorage() { Clear(); }

void TIniStorage::Clear() {
  // The base Clear frees sections without Unlink, so the section index is emptied explicitly
  // afterwards.
  TIniIdentList::Clear();
  fSections.Clear();
}

void TIniStorage::IndexSection(TIniSection *section) {
  fSections.Insert(section); // a later section of the same name is found first
}

void TIniStorage::UnindexSection(TIniSection *section) { fSections.Remove(section); }

// Sections go only to the section index. Other items fall through to the key list, so top-level
// keys are indexed too.
void TIniStorage::Linked(TCommonIniItem *item) {
  if (item->Kind() == TIniItemKind::Section)
    IndexSection(static_cast<TIniSection *>(item));
  else
    TIniIdentList::Linked(item);
}

void TIniStorage::Unlink(TCommonIniItem *item) {
  if (item->Kind() == TIniItemKind::Section) UnindexSection(static_cast<TIniSection *>(item));
  TIniIdentList::Unlink(item);
}

TIniSection *TIniStorage::FindSection(UStringView name) const {
  const uint32_t hash = LowerElfHash(name);
  for (TIniSection *p = fSections.First(hash); p; p = p->fNextInBucket)
    if (p->fHash == hash && EqualsLowered(p->fLowerName, name)) return p;
  return nullptr;
}

TIniSection *TIniStorage::AddSection(UString header, int nameStart, int nameLength) {
  auto *section = new TIniSection(std::move(header), nameStart, nameLength);
  Append(section);
  return section;
}

TIniSection *TIniStorage::FindOrAddSection(UStringView name) {
  if (TIniSection *found = FindSection(name)) return found;
  // Keys belong to the section above them, so a blank line is added first only when the last
  // top-level item is a section.
  if (LastChild() && LastChild()->Kind() == TIniItemKind::Section) Append(new TIniEmptyLine);
  UString header = u"[";
  header += name;
  header += u']';
  // In "[name]" the name starts at 1-based position 2, just after the "[".
  return AddSection(std::move(header), 2, static_cast<int>(name.size()));
}

void TIniStorage::ReadSections(std::vector<UString> &names) const {
  for (TCommonIniItem *c = FirstChild(); c; c = c->Next())
    if (c->Kind() == TIniItemKind::Section) names.emplace_back(static_cast<TIniSection *>(c)->Name());
}

UString TIniStorage::ReadString(UStringView section, UStringView key, UStringView def) const {
  const TIniSection *s = FindSection(section);
  return s ? s->ReadString(key, def) : UString(def);
}

int32_t TIniStorage::ReadInteger(UStringView section, UStringView key, int32_t def) const {
  const TIniSection *s = FindSection(section);
  return s ? s->ReadInteger(key, def) : def;
}

double TIniStorage::ReadFloat(UStringView section, UStringView key, double def) const {
  const TIniSection *s = FindSection(section);
  return s ? s->ReadFloat(key, def) : def;
}

bool TIniStorage::ReadBool(UStringView section, UStringView key, bool def) const {
  const TIniSection *s = FindSection(section);
  return s ? s->ReadBool(key, def) : def;
}

void TIniStorage::WriteString(UStringView section, UStringView key, UStringView value) {
  TIniSection *s = FindOrAddSection(section);
  KEL_ASSERT(s);
  s->WriteValue(key, value);
}

void TIniStorage::WriteInteger(UStringView section, UStringView key, int32_t value) {
  WriteString(section, key, FromUtf8(std::to_string(value)));
}

namespace {

// A copy of one item without its children.
TCommonIniItem *CloneShallow(const TCommonIniItem &item) {
  switch (item.Kind()) {
  case TIniItemKind::EmptyLine: return new TIniEmptyLine;
  case TIniItemKind::TextLine: return new TIniTextLine(UString(item.Text()));
  case TIniItemKind::Comment: {
    const auto &c = static_cast<const TIniComment &>(item);
    return new TIniComment(UString(c.Text()), c.Column());
  }
  case TIniItemKind::Ident: {
    const auto &i = static_cast<const TIniIdent &>(item);
    return new TIniIdent(UString(i.Text()), i.KeyStart(), i.KeyLength(), i.ValueStart());
  }
  case TIniItemKind::Object: {
    const auto &o = static_cast<const TIniObject &>(item);
    // The name's start is recovered from the view's offset into the header text, plus 1 for
    // 1-based positions.
    return new TIniObject(UString(o.Text()), static_cast<int>(o.Name().data() - o.Text().data()) + 1,
                          static_cast<int>(o.Name().size()), o.TypeStart());
  }
  case TIniItemKind::Section: {
    const auto &s = static_cast<const TIniSection &>(item);
    return new TIniSection(UString(s.Text()), static_cast<int>(s.Name().data() - s.Text().data()) + 1,
                           static_cast<int>(s.Name().size()));
  }
  // The storage root is never cloned, so this kind falls through to the failure.
  case TIniItemKind::Storage: break;
  }
  KEL_FAIL("Assertion failure");
}

// Puts a clone into its target: an object cloned into an object whose last child is a
// text line (its "end") goes in before that line.
void Place(TCommonIniItem *clone, TIniCollection &target) {
  if (clone->Kind() == TIniItemKind::Object && target.Kind() == TIniItemKind::Object && target.LastChild() &&
      target.LastChild()->Kind() == TIniItemKind::TextLine)
    target.InsertBefore(clone, target.LastChild());
  else
    target.Append(clone);
}

} // namespace

TCommonIniItem *TIniStorage::CloneInto(const TCommonIniItem &source, TIniCollection &target) {
  TCommonIniItem *top = CloneShallow(source);
  // Only the top clone goes through Place; the children below are appended to their clones in
  // their source order.
  Place(top, target);
  // Children are appended in order (their "end" lines come last as they were).
  std::vector<std::pair<const TIniCollection *, TIniCollection *>> work;
  // Each work pair is a source collection and its clone. The list keeps deep nesting off the call
  // stack, and the order of the children stays correct whichever pair is handled first.
  if (auto *src = dynamic_cast<const TIniCollection *>(&source)) work.emplace_back(src, static_cast<TIniCollection *>(top));
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    for (TCommonIniItem *c = from->FirstChild(); c; c = c->Next()) {
      TCommonIniItem *clone = CloneShallow(*c);
      to->Append(clone);
      if (auto *src = dynamic_cast<const TIniCollection *>(c)) work.emplace_back(src, static_cast<TIniCollection *>(clone));
    }
  }
  return top;
}

void TIniStorage::CopyFrom(const TIniStorage &other) {
  // Copying onto itself returns early, because Clear would otherwise free the source.
  if (&other == this) return;
  Clear();
  // Each item is linked through Append, so the Linked hooks index the copied sections and keys.
  for (TCommonIniItem *c = other.FirstChild(); c; c = c->Next()) CloneInto(*c, *this);
}

bool TIniStorage::SaveTo(const TIniLineSink &sink) const {
  // Walks the tree in order without recursion: a collection's header, then its children.
  const TCommonIniItem *item = FirstChild();
  while (item) {
    // An empty line writes an empty view; any other item writes its text, which for a collection
    // is its header line. A false result from the sink stops the save.
    if (!sink(item->Kind() == TIniItemKind::EmptyLine ? UStringView() : item->Text())) return false;
    auto *collection = dynamic_cast<const TIniCollection *>(item);
    if (collection && collection->FirstChild()) {
      item = collection->FirstChild();
      continue;
    }
    while (item && !item->Next() && item->Owner() != this) item = item->Owner();
    item = item ? item->Next() : nullptr;
  }
  return true;
}

} // namespace kel
