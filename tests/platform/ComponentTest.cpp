// The component base: an owner destroys what it owns, a component destroyed
// on its own leaves its owner, removal notifications reach the partners that
// asked for them and die with either side, links made and dropped from
// several threads at once, and the designer flag.
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "Component.h"
#include "DynLib.h"
#include "Tick.h"

namespace quz {
namespace {

// Records its own destruction and every removal it is told about.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  ~TProbe() override { log_->push_back("destroy " + Name()); }

  std::vector<const TComponent*> removed;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove) removed.push_back(component);
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Component, OwnerDestroysWhatItOwnsLastMadeFirst) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, "owner", &log);
  new TProbe(owner, "a", &log);
  new TProbe(owner, "b", &log);
  ASSERT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(0)->Owner(), owner);
  delete owner;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy owner", "destroy b", "destroy a"}));
}

TEST(Component, OwnedComponentDestroyedFirstLeavesItsOwnerAndIsNotDestroyedTwice) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, "owner", &log);
  auto* child = new TProbe(owner, "child", &log);
  new TProbe(owner, "other", &log);
  delete child;
  ASSERT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0)->Name(), "other");
  // The owner hears of the removal like any partner.
  ASSERT_EQ(owner->removed.size(), 1u);
  EXPECT_EQ(owner->removed[0], child);
  delete owner;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy child", "destroy owner", "destroy other"}));
}

TEST(Component, RemovalReachesEachPartnerOnceAndTheLinkDiesWithEitherSide) {
  std::vector<std::string> log;
  TProbe a(nullptr, "a", &log);
  {
    TProbe b(nullptr, "b", &log);
    a.FreeNotification(&b);
    a.FreeNotification(&b);  // asking twice links once
  }
  ASSERT_EQ(a.removed.size(), 1u);
  {
    auto* c = new TProbe(nullptr, "c", &log);
    c->FreeNotification(&a);
    c->RemoveFreeNotification(&a);
    delete c;
  }
  EXPECT_EQ(a.removed.size(), 1u) << "a removed link still notified";
  // A partner destroyed first must not be told later (the sanitizer build
  // catches a call through the stale pointer).
  auto* d = new TProbe(nullptr, "d", &log);
  {
    TProbe e(nullptr, "e", &log);
    d->FreeNotification(&e);
    delete d;
    ASSERT_EQ(e.removed.size(), 1u);
  }
}

// Counts removals without keeping them (the churn test's partners are told
// of thousands).
class TCounter : public TComponent {
 public:
  using TComponent::TComponent;
  std::atomic<int> removals{0};

 protected:
  void Notification(TComponent*, TOperation operation) override {
    if (operation == TOperation::opRemove) ++removals;
  }
};

// Statements made and released on one shared transaction link to it from
// many threads; the lists of the shared component were changed without a
// lock and the heap broke (the sanitizer build reports it at once).
TEST(Component, LinksToOneSharedComponentChurnFromManyThreads) {
  TCounter shared;
  TCounter owner;
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  std::atomic<int> expected_removals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        switch ((round + t) % 3) {
          case 0: {  // linked, then released: the shared side is told
            TCounter own;
            own.FreeNotification(&shared);
            shared.FreeNotification(&own);  // the same link again, from the other side
            ++expected_removals;
            break;
          }
          case 1: {  // linked and unlinked again: nobody is told
            TCounter own;
            own.FreeNotification(&shared);
            own.RemoveFreeNotification(&shared);
            break;
          }
          default: {  // owned by a shared owner and linked: both lists change
            auto* own = new TCounter(&owner);
            own->FreeNotification(&shared);
            ++expected_removals;
            delete own;
            break;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.removals.load(), expected_removals.load());
  EXPECT_EQ(owner.ComponentCount(), 0);
  // `shared` goes at the end of the test: a stale link left in its list
  // would be a call through a freed pointer, which the sanitizer build
  // reports.
}

TEST(Component, DesignerFlagIsOffAtRunTimeAndPassesToOwnedComponents) {
  std::vector<std::string> log;
  TProbe run(nullptr, "run", &log);
  EXPECT_FALSE(run.Designing());
  TProbe form(nullptr, "form", &log);
  form.SetDesigning(true);
  auto* placed = new TProbe(&form, "placed", &log);
  EXPECT_TRUE(placed->Designing());
}

TEST(Component, ClassRecordsTagsAndLookupByName) {
  static const TClassInfo kForm{"TForm", &TComponent::kClass};
  static const TClassInfo kMirelo{"TfrmMirelo", &kForm};
  class TMireloLike : public TComponent {
   public:
    using TComponent::TComponent;
    TClass ClassType() const noexcept override { return &kMirelo; }
  };
  std::vector<std::string> log;
  TComponent owner;
  TMireloLike form(&owner);
  form.SetName("frmMirelo");
  form.SetTag(-1);
  auto* other = new TProbe(&owner, "ActionList", &log);
  EXPECT_EQ(form.ClassName(), "TfrmMirelo");
  EXPECT_EQ(form.ClassType()->ClassParent()->ClassName(), "TForm");
  EXPECT_TRUE(form.ClassType()->InheritsFrom(&TComponent::kClass));
  EXPECT_FALSE(kForm.InheritsFrom(&kMirelo));
  EXPECT_EQ(owner.ClassName(), "TComponent");
  EXPECT_EQ(form.Tag(), -1);
  EXPECT_EQ(owner.FindComponent("FRMMIRELO"), &form);
  EXPECT_EQ(owner.FindComponent("actionlist"), other);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  EXPECT_EQ(owner.FindComponent("Missing"), nullptr);
  delete other;
  EXPECT_EQ(owner.FindComponent("ActionList"), nullptr);
}

uint32_t FixedTicks(void* context) { return *static_cast<uint32_t*>(context); }

TEST(Tick, ReplacedSourceAnswersUntilRestored) {
  uint32_t now = 42;
  SetTickSource(&FixedTicks, &now);
  EXPECT_EQ(GetTickCount(), 42u);
  now = 0xFFFFFFF0u;
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  SetTickSource(nullptr, &now);
  const uint32_t first = GetTickCount();
  EXPECT_NE(first, 0xFFFFFFF0u);
  EXPECT_GE(GetTickCount() - first, 0u);
}

TEST(DynLib, ModulePathNamesTheModuleOfAnAddress) {
  const std::string self = ModulePath(reinterpret_cast<const void*>(&FixedTicks));
  EXPECT_NE(self.find("quz_platform_tests"), std::string::npos) << self;
  // A function of a shared library the program uses (not one the
  // sanitizers replace).
  const std::string cxx = ModulePath(reinterpret_cast<const void*>(&std::terminate));
  EXPECT_NE(cxx.find("libstdc++"), std::string::npos) << cxx;
  EXPECT_EQ(ModulePath(nullptr), "");
}

}  // namespace
}  // namespace quz
