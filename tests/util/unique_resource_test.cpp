// The one owner template: a value is closed exactly once, whichever way it leaves (scope, reset,
// move, put for an out-parameter), and release hands it back unclosed. Counted with a made-up kind.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "util/unique_resource.h"

namespace {

std::vector<int> closed;

struct CountedTraits {
  using Type = int;
  static Type Invalid() { return -1; }
  static bool IsValid(Type v) { return v >= 0; }
  static void Close(Type v) { closed.push_back(v); }
};
using Counted = UniqueResource<CountedTraits>;

class Owners : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(Owners, EveryValueIsClosedOnceOnEveryWayOut) {
  {
    Counted scope(1);
    Counted reassigned(2);
    reassigned.reset(3);  // 2 closed now
    Counted moved(std::move(reassigned));
    EXPECT_FALSE(reassigned.valid());
    Counted target(4);
    target = std::move(moved);   // 4 closed now, target holds 3
    target = std::move(target);  // self-move keeps it
    Counted out(5);
    *out.put() = 6;  // 5 closed before the slot is handed out
    Counted handedBack(7);
    EXPECT_EQ(handedBack.release(), 7);
    Counted invalid;
    invalid.reset(-5);  // not a value of the kind: never closed
  }
  EXPECT_EQ(closed, (std::vector<int>{2, 4, 5, 6, 3, 1}));
}

TEST_F(Owners, CloseNowClosesAValueTakenOutOfAStructure) {
  CloseNow<CountedTraits>(8);
  CloseNow<CountedTraits>(-1);
  EXPECT_EQ(closed, std::vector<int>{8});
}

}  // namespace
