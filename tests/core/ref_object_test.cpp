/*
 * Checks reference-counted objects: a new object starts at count one, TRef copies share and
 * release it, uncounted objects ignore counting, misuse raises EAssertion with fixed texts, and
 * counts stay exact under concurrent copies. Each helper type provokes one case: destruction
 * counting, a count left at zero, or a throw while disposing.
 */
#include "core/ref_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/exceptions.h"

namespace kel {
namespace {

struct TCounted : TRefObject {
  explicit TCounted(int *destroyed) : fDestroyed(destroyed) {}
  // Counts destructions through the pointer so tests see exactly when the object was freed.
  ~TCounted() override { ++*fDestroyed; }
  int *fDestroyed;
};

struct TBadConstruction : TRefObject {
  TBadConstruction() { SetRefCountForCheck(0); } // as if released once too often
};

struct TThrowsOnDispose : TRefObject {
  void BeforeDestruction() override { throw std::runtime_error("boom"); }
};

TEST(RefObject, CountStartsAtOneAndFreesAtZero) {
  int destroyed = 0;
  {
    TRef<TCounted> a = MakeRef<TCounted>(&destroyed);
    EXPECT_EQ(a->RefCount(), 1);
    TRef<TCounted> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    TRef<TRefObject> base = b; // converting copy shares too
    EXPECT_EQ(a->RefCount(), 3);
    b.Reset();
    base.Reset();
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);
  }
  // Leaving the scope drops a, the last reference, so the object is destroyed exactly once.
  EXPECT_EQ(destroyed, 1);
}

TEST(RefObject, UncountedObjectsIgnoreAddRefAndRelease) {
  int destroyed = 0;
  TCounted object(&destroyed);
  // The object lives on the stack, so it must be uncounted; otherwise the Release below would take
  // its count from one to zero.
  object.MakeUncounted();
  EXPECT_EQ(object.AddRef(), 0);
  EXPECT_EQ(object.Release(), 0);
  EXPECT_EQ(object.RefCount(), 0);
  EXPECT_EQ(destroyed, 0);
}

TEST(RefObject, ChecksReportWithTheirTexts) {
  auto text = [](auto f) {
    try {
      f();
    } catch (const EAssertion &e) {
      return e.Text();
    }
    return std::string("no assertion");
  };
  EXPECT_EQ(text([] { TRefObject::AddRef(nullptr); }), "(nil)._AddRef call");
  EXPECT_EQ(text([] { TRefObject::Release(nullptr); }), "(nil)._Release call");
  // Detach hands over the pointer without releasing, so the explicit Release is the last one and
  // runs BeforeDestruction.
  EXPECT_EQ(text([] { MakeRef<TThrowsOnDispose>().Detach()->Release(); }), "Unhandled Exception at \"TThrowsOnDispose\" Disposing");
  // Construction that leaves no count: reported with the class name.
  EXPECT_EQ(text([] { MakeRef<TBadConstruction>(); }),
            "Incorrect RefObject: \"TBadConstruction\" contruction COUNT, possible INHERITED CREATE "
            "is not call or too many _Release calls");
}

TEST(RefObject, CountsStayExactAcrossThreads) {
  int destroyed = 0;
  TRef<TCounted> shared = MakeRef<TCounted>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        TRef<TCounted> copy = shared;
      }
    });
  for (auto &t : threads) t.join();
  // Four threads make 10000 copies each; the count returns to exactly 1 only if every increment
  // and decrement is atomic.
  EXPECT_EQ(shared->RefCount(), 1);
  shared.Reset();
  EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace kel
