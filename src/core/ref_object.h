// Reference-counted objects and the intrusive pointer that holds them.
//
// A shared object starts with a count of 1 for its creator. AddRef/Release change it
// atomically and Release frees the object at 0. A count of 0 marks an object that is not
// counted: both operations then do nothing. Use MakeRef<T>(...) to create one and TRef<T>
// to hold it, so add-reference and release are never paired by hand.
//
// The checks report with the class name:
//  - destroying an object whose count is still positive (a direct delete),
//  - a count that is not positive right after construction,
//  - AddRef/Release on nothing,
//  - an exception leaving the clean-up before destruction (BeforeDestruction: clean-up that
//    can fail goes there, since a C++ destructor must not throw).
#pragma once

#include <atomic>
#include <string>
#include <typeinfo>
#include <utility>

namespace kel {

// Demangled C++ name of a type without the namespace ("TKelEngine").
std::string TypeName(const std::type_info &type);

class TRefObject {
public:
  TRefObject() noexcept = default;
  TRefObject(const TRefObject &) = delete;
  TRefObject &operator=(const TRefObject &) = delete;
  virtual ~TRefObject();

  // Thread-safe. Return the new count (0 for an uncounted object).
  int AddRef() noexcept;
  int Release();
  int RefCount() const noexcept { return fRefCount.load(std::memory_order_acquire); }

  // The dynamic class name, for messages.
  std::string ClassName() const { return TypeName(typeid(*this)); }

  // Called by MakeRef once the object is fully built: checks the starting count.
  void AfterConstruction();
  // Turns counting off for objects owned in another way (stack, member, static).
  void MakeUncounted() noexcept { fRefCount.store(0, std::memory_order_release); }

  // Null-checking forms; on nothing they report "(nil)._AddRef call" / "(nil)._Release call".
  static void AddRef(TRefObject *object);
  static void Release(TRefObject *object);

protected:
  // Runs when the last reference goes, before the destructor; may throw (reported as
  // "Unhandled Exception at "<class>" Disposing", and the object is freed all the same).
  virtual void BeforeDestruction() {}
  // For the checks in tests and derived classes.
  void SetRefCountForCheck(int count) noexcept { fRefCount.store(count); }

private:
  std::atomic<int> fRefCount{1};
  const std::type_info *fType = nullptr; // remembered for the destructor's message
};

template <class T> class TRef {
public:
  TRef() noexcept = default;
  TRef(std::nullptr_t) noexcept {}
  // Shares: adds a reference.
  explicit TRef(T *object) noexcept : fObject(object) {
    if (fObject) fObject->AddRef();
  }
  TRef(const TRef &other) noexcept : TRef(other.fObject) {}
  TRef(TRef &&other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
  template <class U>
  TRef(const TRef<U> &other) noexcept : TRef(static_cast<T *>(other.Get())) {}
  template <class U>
  TRef(TRef<U> &&other) noexcept : fObject(static_cast<T *>(other.Detach())) {}
  ~TRef() { Reset(); }

  TRef &operator=(TRef other) noexcept {
    std::swap(fObject, other.fObject);
    return *this;
  }

  // Takes over the creator's reference without adding one.
  static TRef Adopt(T *object) noexcept {
    TRef r;
    r.fObject = object;
    return r;
  }
  T *Detach() noexcept { return std::exchange(fObject, nullptr); }
  void Reset() noexcept {
    if (T *o = std::exchange(fObject, nullptr)) {
      try {
        o->Release();
      } catch (...) {
        // Release already reported it; a pointer's destructor must not throw.
      }
    }
  }

  T *Get() const noexcept { return fObject; }
  T *operator->() const noexcept { return fObject; }
  T &operator*() const noexcept { return *fObject; }
  explicit operator bool() const noexcept { return fObject != nullptr; }
  friend bool operator==(const TRef &a, const TRef &b) noexcept { return a.fObject == b.fObject; }
  friend bool operator==(const TRef &a, std::nullptr_t) noexcept { return !a.fObject; }

private:
  T *fObject = nullptr;
};

template <class T, class... Args> TRef<T> MakeRef(Args &&...args) {
  T *object = new T(std::forward<Args>(args)...);
  try {
    object->AfterConstruction();
  } catch (...) {
    delete object;
    throw;
  }
  return TRef<T>::Adopt(object);
}

} // namespace kel
