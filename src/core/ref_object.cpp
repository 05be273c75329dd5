/*
 * Implements the counted base. AddRef and Release change the count with compare-and-swap loops
 * that never move it from 0 or below. Release deletes the object when it takes the count from 1 to
 * 0, after running BeforeDestruction. AfterConstruction records the dynamic type, so the
 * destructor can name the class.
 */
#include "core/ref_object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "core/exceptions.h"

namespace kel {

std::string TypeName(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  auto colons = name.rfind("::");
  // Keeps only what follows the last "::": kel::TKelEngine gives TKelEngine.
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

TRefObject::~TRefObject() {
  if (fRefCount.load() > 0) {
    std::string name = fType ? TypeName(*fType) : "TRefObject";
    // Reported, not thrown: the object is going away in any case.
    DebugOutput(EAssertion::Format("Disposing the Non Zerro Ref Object, possible the \"" + name +
                                       ".Free\" method direct call",
                                   __FILE__, __LINE__));
  }
}

void TRefObject::AfterConstruction() {
  // Stored here because typeid inside the base destructor would name TRefObject, not the derived
  // class.
  fType = &typeid(*this);
  if (fRefCount.load() <= 0)
    KEL_FAIL("Incorrect RefObject: \"" + ClassName() +
             "\" contruction COUNT, possible INHERITED CREATE is not call or too many _Release "
             "calls");
}

int TRefObject::AddRef() noexcept {
  int count = fRefCount.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads count, so the loop retries with the fresh value and
  // stops if another thread brought it to 0.
  while (count > 0 &&
         !fRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
  }
  return count > 0 ? count + 1 : 0;
}

int TRefObject::Release() {
  int count = fRefCount.load(std::memory_order_relaxed);
  while (count > 0 &&
         !fRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  // An uncounted object (count 0) is never deleted here.
  if (count <= 0) return 0;
  if (count > 1) return count - 1;
  bool failed = false;
  try {
    BeforeDestruction();
  } catch (...) {
    failed = true;
  }
  // The name is taken before delete this, since ClassName cannot be called afterwards.
  std::string name = failed ? ClassName() : std::string();
  delete this;
  if (failed) KEL_FAIL("Unhandled Exception at \"" + name + "\" Disposing");
  return 0;
}

void TRefObject::AddRef(TRefObject *object) {
  if (!object) KEL_FAIL("(nil)._AddRef call");
  object->AddRef();
}

void TRefObject::Release(TRefObject *object) {
  if (!object) KEL_FAIL("(nil)._Release call");
  object->Release();
}

} // namespace kel
