// The project text: an INI-like text with sections, key = value lines, comments and
// nested object blocks ("object Name:Type" … "end"), kept line by line so that a loaded
// text saves back unchanged.
//
// Lookups ignore case (sections through a hash index, keys through one per section or
// object; ELF hash of the lower-cased name). The indexes grow with what they hold, so a
// text with a million keys or sections is read in linear time. When a key occurs twice
// the later line wins. Typed readers never fail: a missing or malformed value gives the
// caller's default. Structural errors never fail a load: the line is dropped (or kept as
// text, as the rules say) and reported to the error hook.
//
// Columns are 1-based character positions in a stored line. A tree is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TIniCollection;
class TIniIdent;
class TIniObject;
class TIniSection;
class TIniStorage;

// A hash index of tree items chained through their own fHash and fNextInBucket, the newest
// item first in its chain. It doubles its buckets when it holds twice as many items, and
// keeps items of equal hash in the same order, so a lookup finds the same line at any size.
template <class T> class TChainIndex {
public:
  explicit TChainIndex(size_t initialBuckets) : fInitial(initialBuckets) {}
  T *First(uint32_t hash) const { return fBuckets.empty() ? nullptr : fBuckets[hash % fBuckets.size()]; }
  void Insert(T *item) {
    if (fBuckets.empty())
      fBuckets.assign(fInitial, nullptr);
    else if (fCount >= 2 * fBuckets.size())
      Rehash(2 * fBuckets.size() + 1);
    T *&head = fBuckets[item->fHash % fBuckets.size()];
    item->fNextInBucket = head;
    head = item;
    ++fCount;
  }
  void Remove(T *item) {
    if (fBuckets.empty()) return;
    for (T **p = &fBuckets[item->fHash % fBuckets.size()]; *p; p = &(*p)->fNextInBucket)
      if (*p == item) {
        *p = item->fNextInBucket;
        --fCount;
        return;
      }
  }
  void Clear() {
    fBuckets.clear();
    fCount = 0;
  }

private:
  void Rehash(size_t buckets) {
    std::vector<T *> next(buckets, nullptr), chain;
    for (T *head : fBuckets) {
      chain.clear();
      for (T *p = head; p; p = p->fNextInBucket) chain.push_back(p);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) { // oldest first: newest ends in front
        T *&h = next[(*it)->fHash % buckets];
        (*it)->fNextInBucket = h;
        h = *it;
      }
    }
    fBuckets.swap(next);
  }
  size_t fInitial;
  size_t fCount = 0;
  std::vector<T *> fBuckets;
};

enum class TIniItemKind { EmptyLine, TextLine, Comment, Ident, Object, Section, Storage };

// Receives saved lines; returns false when it fails.
using TIniLineSink = std::function<bool(UStringView line)>;

class TCommonIniItem {
public:
  virtual ~TCommonIniItem() = default;
  TCommonIniItem(const TCommonIniItem &) = delete;
  TCommonIniItem &operator=(const TCommonIniItem &) = delete;

  virtual TIniItemKind Kind() const = 0;
  TIniCollection *Owner() const { return fOwner; }
  TCommonIniItem *Prev() const { return fPrev; }
  TCommonIniItem *Next() const { return fNext; }
  // The stored line: the text of a line item, the header line of a section or object,
  // empty for an empty line and for the root.
  virtual UStringView Text() const { return {}; }
  // Unlinks the item from its collection and its indexes and frees it.
  void Remove();
  // Appends a child (taking ownership); line items refuse with the assertion
  // "<class name> cann`t has subitems" (and free the child).
  virtual void AddChild(TCommonIniItem *child);

protected:
  TCommonIniItem() = default;

private:
  friend class TIniCollection;
  TIniCollection *fOwner = nullptr;
  TCommonIniItem *fPrev = nullptr;
  TCommonIniItem *fNext = nullptr;
};

class TIniCollection : public TCommonIniItem {
public:
  ~TIniCollection() override;
  TCommonIniItem *FirstChild() const { return fFirst; }
  void AddChild(TCommonIniItem *child) override { Append(child); }
  TCommonIniItem *LastChild() const { return fLast; }
  // Frees every child (however deep the nesting).
  virtual void Clear();

  // The collection takes ownership. Line items refuse children: a collection of the
  // wrong kind for the item is an internal error.
  void Append(TCommonIniItem *item);
  void InsertAfter(TCommonIniItem *item, TCommonIniItem *after); // after null: at the front
  void InsertBefore(TCommonIniItem *item, TCommonIniItem *before);

protected:
  TIniCollection() = default;
  virtual void Unlink(TCommonIniItem *item);
  virtual void Linked(TCommonIniItem *) {}

private:
  friend class TCommonIniItem;
  void Link(TCommonIniItem *item, TCommonIniItem *prev, TCommonIniItem *next);
  TCommonIniItem *fFirst = nullptr;
  TCommonIniItem *fLast = nullptr;
};

class TIniEmptyLine : public TCommonIniItem {
public:
  TIniEmptyLine() = default;
  TIniItemKind Kind() const override { return TIniItemKind::EmptyLine; }
};

class TIniTextLine : public TIniEmptyLine {
public:
  explicit TIniTextLine(UString text) : fText(std::move(text)) {}
  TIniItemKind Kind() const override { return TIniItemKind::TextLine; }
  UStringView Text() const override { return fText; }

protected:
  UString fText;
};

class TIniComment : public TIniTextLine {
public:
  TIniComment(UString text, int column) : TIniTextLine(std::move(text)), fColumn(column) {}
  TIniItemKind Kind() const override { return TIniItemKind::Comment; }
  int Column() const { return fColumn; } // of its ";"

private:
  int fColumn;
};

// A key = value line.
class TIniIdent : public TIniTextLine {
public:
  TIniIdent(UString text, int keyStart, int keyLength, int valueStart);
  TIniItemKind Kind() const override { return TIniItemKind::Ident; }

  UStringView Key() const { return UStringView(fText).substr(fKeyStart - 1, fKeyLength); }
  const UString &LowerKey() const { return fLowerKey; }
  // From the value column to the end of the line, trailing blanks removed.
  UStringView Value() const;
  // The line becomes the text before the value column followed by `value`, verbatim.
  void SetValue(UStringView value);
  int KeyStart() const { return fKeyStart; }
  int KeyLength() const { return fKeyLength; }
  int ValueStart() const { return fValueStart; }

private:
  friend class TIniIdentList;
  friend class TChainIndex<TIniIdent>;
  int fKeyStart, fKeyLength, fValueStart;
  UString fLowerKey;
  uint32_t fHash;
  TIniIdent *fNextInBucket = nullptr;
};

// Results of the point, vector and rectangle readers.
struct TIniPoint {
  int x = 0, y = 0;
  bool operator==(const TIniPoint &) const = default;
};
struct TIniFloatPoint {
  double x = 0, y = 0;
  bool operator==(const TIniFloatPoint &) const = default;
};
struct TIniVector {
  double x = 0, y = 0, z = 0;
  bool operator==(const TIniVector &) const = default;
};
struct TIniRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TIniRect &) const = default;
};
// Colours as the text writes them (red, green, blue, alpha).
struct TIniColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const TIniColor &) const = default;
};

// Parsing of single values, shared by every reader.
namespace iniparse {
bool ParseInteger(UStringView s, int32_t &out);
bool ParseBoolean(UStringView s, bool &out);
bool ParseFloat(UStringView s, double &out);
} // namespace iniparse

// A collection with a hash index of its key lines.
class TIniIdentList : public TIniCollection {
public:
  ~TIniIdentList() override;
  void Clear() override;
  // Case-insensitive; of two lines setting one key the later is found.
  TIniIdent *FindKey(UStringView key) const;

  // ---- Typed readers: the caller's default when the key is missing or does not parse ----
  UString ReadString(UStringView key, UStringView def = {}) const;
  int32_t ReadInteger(UStringView key, int32_t def) const;
  // The default is given in 64 bits; the result is 32-bit.
  int32_t ReadInteger64Def(UStringView key, int64_t def) const;
  bool ReadBool(UStringView key, bool def) const;
  double ReadFloat(UStringView key, double def) const;
  // Index of the first entry equal to the value (case-sensitive / both lower-cased).
  int ReadChoice(UStringView key, const std::vector<UString> &choices, int def) const;
  int ReadChoiceAnyCase(UStringView key, const std::vector<UString> &choices, int def) const;
  // Lists: fill at most `capacity` items but count every item. Return the count, or the
  // bitwise complement of the index of the first bad item. A missing key counts 0.
  int ReadIntegerList(UStringView key, int32_t *out, int capacity) const;
  int ReadFloatList(UStringView key, double *out, int capacity) const;
  TIniColor ReadColor(UStringView key, TIniColor def) const;      // exactly r,g,b
  TIniColor ReadColorAlpha(UStringView key, TIniColor def) const; // exactly r,g,b,a
  TIniPoint ReadPoint(UStringView key, TIniPoint def) const;
  TIniFloatPoint ReadFloatPoint(UStringView key, TIniFloatPoint def) const;
  TIniVector ReadVector(UStringView key, TIniVector def) const;
  // Four floats (the pair becomes (-1, -1)) or six (rectangle plus pair); else both
  // defaults. Returns true when the value read.
  bool ReadRect(UStringView key, TIniRect &rect, TIniFloatPoint &pair, const TIniRect &defRect,
                const TIniFloatPoint &defPair) const;

protected:
  TIniIdentList() = default;
  void Unlink(TCommonIniItem *item) override;
  void Linked(TCommonIniItem *item) override;

private:
  // Most objects hold a handful of keys: they keep one chain (newest first) and get a
  // hash index only when they grow past kChainLimit keys. Lookups find the same line
  // either way.
  static constexpr uint32_t kBuckets = 251;
  static constexpr int kChainLimit = 12;
  TIniIdent *First(uint32_t hash) const { return fIndexed ? fIndex.First(hash) : fChain; }
  void BuildIndex();
  TIniIdent *fChain = nullptr;
  int fKeyCount = 0;
  bool fIndexed = false;
  TChainIndex<TIniIdent> fIndex{kBuckets};
};

// A section or an object.
class TCommonIniSection : public TIniIdentList {
public:
  UStringView Text() const override { return fHeader; }
  UStringView Name() const { return UStringView(fHeader).substr(fNameStart - 1, fNameLength); }
  virtual void Rename(UStringView name);

  // Missing keys go in right after the last key line (at the front when there is none) as
  // indent spaces + key + "=": no indent in sections, the object's indent + 2 in objects.
  TIniIdent *FindOrAddKey(UStringView key);
  void WriteValue(UStringView key, UStringView value);
  void WriteInteger(UStringView key, int32_t value);

  // Nested objects in order (other children are skipped).
  TIniObject *FirstObject() const;
  // String list: items separated by ",", blanks before an item skipped; the count.
  int ReadStringList(UStringView key, std::vector<UString> &out) const;

protected:
  TCommonIniSection(UString header, int nameStart, int nameLength)
      : fHeader(std::move(header)), fNameStart(nameStart), fNameLength(nameLength) {}
  virtual int KeyIndent() const { return 0; }
  UString fHeader;
  int fNameStart, fNameLength;
};

class TIniObject : public TCommonIniSection {
public:
  // typeStart beyond the line means no type.
  TIniObject(UString header, int nameStart, int nameLength, int typeStart);
  TIniItemKind Kind() const override { return TIniItemKind::Object; }

  UStringView Type() const;
  // Without a type part ":" + type is appended (just the type after a trailing ":");
  // otherwise the type part is replaced.
  void SetType(UStringView type);
  void Rename(UStringView name) override;
  // Leading characters below 33 in the header line.
  int Indent() const { return fIndent; }
  int TypeStart() const { return fTypeStart; }
  TIniObject *NextSibling() const;

protected:
  int KeyIndent() const override { return fIndent + 2; }

private:
  int fTypeStart;
  int fIndent;
};

class TIniSection : public TCommonIniSection {
public:
  TIniSection(UString header, int nameStart, int nameLength);
  TIniItemKind Kind() const override { return TIniItemKind::Section; }
  const UString &LowerName() const { return fLowerName; }
  void Rename(UStringView name) override;

private:
  friend class TIniStorage;
  friend class TChainIndex<TIniSection>;
  UString fLowerName;
  uint32_t fHash = 0;
  TIniSection *fNextInBucket = nullptr;
};

// The root: lines before the first section, then the sections.
class TIniStorage : public TIniIdentList {
public:
  TIniStorage() = default;
  ~TIniStorage() override;
  void Clear() override;
  TIniItemKind Kind() const override { return TIniItemKind::Storage; }

  TIniSection *FindSection(UStringView name) const;
  bool SectionExists(UStringView name) const { return FindSection(name) != nullptr; }
  // A missing section is appended as "[" + name + "]", after a blank line when the text
  // ends with a section.
  TIniSection *FindOrAddSection(UStringView name);
  void ReadSections(std::vector<UString> &names) const;

  // Root keys (lines before the first section) read through the key forms.
  using TIniIdentList::ReadBool;
  using TIniIdentList::ReadFloat;
  using TIniIdentList::ReadInteger;
  using TIniIdentList::ReadString;
  UString ReadString(UStringView section, UStringView key, UStringView def) const;
  int32_t ReadInteger(UStringView section, UStringView key, int32_t def) const;
  double ReadFloat(UStringView section, UStringView key, double def) const;
  bool ReadBool(UStringView section, UStringView key, bool def) const;
  void WriteString(UStringView section, UStringView key, UStringView value);
  void WriteInteger(UStringView section, UStringView key, int32_t value);

  // Clears this tree and clones every item of `other`.
  void CopyFrom(const TIniStorage &other);
  // Clones `source` (a section or an object with everything below it) into `target` (this
  // storage, a section or an object): an object goes in before the target object's "end".
  static TCommonIniItem *CloneInto(const TCommonIniItem &source, TIniCollection &target);
  // Every line in tree order; false when the sink fails.
  bool SaveTo(const TIniLineSink &sink) const;

  // Items join the tree through these (the parser and the editing operations use them).
  TIniSection *AddSection(UString header, int nameStart, int nameLength);

protected:
  void Unlink(TCommonIniItem *item) override;
  void Linked(TCommonIniItem *item) override;

private:
  friend class TIniSection;
  void IndexSection(TIniSection *section);
  void UnindexSection(TIniSection *section);
  // Most texts hold a few sections (a skin, a small show): the index starts small and
  // doubles as sections come, rather than clearing a large table for every text.
  static constexpr uint32_t kSectionBuckets = 61;
  TChainIndex<TIniSection> fSections{kSectionBuckets};
};

// Structural errors of a load: (code, column of the line's first non-blank character,
// 0-based line number). 0: "end" outside an object; 1: objects left open at the end of the
// text; 2: a line that is no key, section, object, comment or blank.
enum TIniError : int { kIniErrorStrayEnd = 0, kIniErrorUnclosedObject = 1, kIniErrorBadLine = 2 };
using TIniErrorHook = std::function<void(int code, int column, int line)>;

class TIniFile : public TIniStorage {
public:
  TIniFile() = default;

  void SetErrorHook(TIniErrorHook hook) { fErrorHook = std::move(hook); }

  // Clears the tree and parses the text (encoding chosen by its byte-order mark). An empty
  // stream gives an empty tree. False only when the text cannot be decoded (malformed
  // UTF-8, a failing stream): the tree then holds the lines read before.
  bool LoadFromStream(TStream &stream);
  // The tree as UTF-8 with a byte-order mark, every line followed by CR LF.
  bool SaveToStream(TStream &stream) const;
  // Any failure gives false; the path is remembered after a successful load.
  bool LoadFromFile(const std::string &path);
  bool SaveToFile(const std::string &path) const;
  const std::string &FileName() const { return fFileName; }

private:
  TIniErrorHook fErrorHook;
  std::string fFileName;
};

} // namespace kel
