/*
 * Tests a millisecond timer on a tick count the tests can drive, then an intrusive doubly linked
 * list and the elements it links. The timer tests set the count, construct a timer, advance the
 * count and compare the elapsed time. The list tests append heap elements that write their id to a
 * log when destroyed, so the log shows both which elements died and in what order. Ownership is
 * the thread through them: an appended element belongs to the list, a detached one to the caller,
 * and an element still linked takes those behind it along when deleted.
 */
#include <gtest/gtest.h>

#include <vector>

#include <windows.h>
#include <vq/testing.h>

#include "CElement.h"
#include "CElementList.h"
#include "CTimer.h"

namespace {

// The driven tick count is state shared beyond one test, so it is released after each; the test of
// the real count depends on that.
class TimerTest : public ::testing::Test {
 protected:
  void TearDown() override { VQReleaseClock(); }
};

TEST_F(TimerTest, StartsAtTheTickCountAndMeasuresFromIt) {
  VQDriveTickCount(1000);
  CTimer timer;
  EXPECT_EQ(1000u, timer.startTick);
  EXPECT_EQ(0, timer.Elapsed());
  VQAdvanceClock(250);
  EXPECT_EQ(250, timer.Elapsed());
  // Restart returns the new start tick, 1250, and not the 250 that had elapsed.
  EXPECT_EQ(1250u, timer.Restart());
  EXPECT_EQ(1250u, timer.startTick);
  EXPECT_EQ(0, timer.Elapsed());
  VQAdvanceClock(7);
  EXPECT_EQ(7, timer.Elapsed());
}

TEST_F(TimerTest, ElapsedAcrossTheWrapOfTheCounter) {
  struct Case {
    DWORD start;
    DWORD now;
    int32_t elapsed;
  } cases[] = {
      {4294967040u, 256u, 512},
      {4294967295u, 0u, 1},
      {0u, 2147483647u, 2147483647},
  };
  for (const Case& c : cases) {
    // The count has to be driven before the timer is constructed, since the constructor takes its
    // start tick from it.
    VQDriveTickCount(c.start);
    CTimer timer;
    VQDriveTickCount(c.now);
    EXPECT_EQ(c.elapsed, timer.Elapsed()) << c.start << " -> " << c.now;
  }
  // Advancing a driven count wraps as the real counter does.
  VQDriveTickCount(4294967040u);
  CTimer timer;
  VQAdvanceClock(512);
  EXPECT_EQ(256u, GetTickCount());
  EXPECT_EQ(512, timer.Elapsed());
}

TEST_F(TimerTest, RealTickCountRightAfterConstruction) {
  CTimer timer;
  int32_t elapsed = timer.Elapsed();
  EXPECT_GE(elapsed, 0);
  EXPECT_LT(elapsed, 1000);
}

TEST(Timer, SpareFieldsStartAsTheBoardsDo) {
  CTimer timer;
  EXPECT_EQ(0, timer.reserved1);
  EXPECT_EQ(-1, timer.reserved2);
  EXPECT_EQ(-1, timer.reserved3);
  EXPECT_EQ(0, timer.reserved4);
  EXPECT_EQ(&timer, timer.Object());
  EXPECT_EQ(nullptr, timer.next);
  EXPECT_EQ(nullptr, timer.prev);
}

// An element that records its destruction.
class Tracked : public CElement<Tracked, Tracked> {
 public:
  Tracked(int id, std::vector<int>& log) : id_(id), log_(log) {}
  ~Tracked() override { log_.push_back(id_); }
  int id() const { return id_; }

 private:
  int id_;
  // Held by reference, so the vector must outlive the element.
  std::vector<int>& log_;
};

class ListTest : public ::testing::Test {
 protected:
  // The list owns the new element; the pointer returned stays valid until the list deletes it,
  // unless the test detaches it first.
  Tracked* Add(int id) {
    Tracked* element = new Tracked(id, destroyed);
    EXPECT_TRUE(list.Append(element));
    return element;
  }
  // The ids from first to last along the next links, checking the prev links on the way.
  std::vector<int> Ids() {
    std::vector<int> ids;
    CElementBase* before = nullptr;
    for (CElementBase* e = list.FirstElement(); e != nullptr; e = e->next) {
      EXPECT_EQ(before, e->prev);
      // The cast holds because the fixture's list is given Tracked objects and nothing else.
      ids.push_back(static_cast<Tracked*>(e->ObjectAddress())->id());
      before = e;
    }
    // For an empty list both sides are null.
    EXPECT_EQ(before, list.LastElement());
    return ids;
  }

  // Declared before the list because members are destroyed in reverse order: the list's destructor
  // still deletes elements that write to this log.
  std::vector<int> destroyed;
  CElementList list;
};

TEST_F(ListTest, StartsEmpty) {
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.FirstElement());
  EXPECT_EQ(nullptr, list.LastElement());
  EXPECT_EQ(nullptr, list.CurrentElement());
  EXPECT_FALSE(list.HasCurrent());
  EXPECT_EQ(nullptr, list.First());
  EXPECT_FALSE(list.HasCurrent());
  EXPECT_EQ(nullptr, list.DetachCurrent());
  EXPECT_EQ(nullptr, list.DeleteCurrent());
  list.Clear();
  EXPECT_EQ(0, list.Count());
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(ListTest, AppendLinksInOrderAndRefusesLinkedElements) {
  Tracked* a = Add(1);
  Tracked* b = Add(2);
  Add(3);
  EXPECT_EQ(3, list.Count());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Ids());
  EXPECT_FALSE(list.Append(nullptr));
  EXPECT_FALSE(list.Append(b)) << "already linked";
  EXPECT_FALSE(list.Append(a)) << "the head has a next link";
  EXPECT_EQ(3, list.Count());

  CElementList other;
  Tracked* only = new Tracked(9, destroyed);
  ASSERT_TRUE(other.Append(only));
  // A sole element has null links on both sides, just like a free one, so its links alone can't
  // show that it is already in the list.
  EXPECT_FALSE(other.Append(only)) << "the only element of the list";
  EXPECT_EQ(1, other.Count());
}

TEST_F(ListTest, FirstSetsTheCursor) {
  Tracked* a = Add(1);
  Add(2);
  EXPECT_EQ(a, list.First());
  EXPECT_TRUE(list.HasCurrent());
  EXPECT_EQ(a, list.CurrentElement());
}

TEST_F(ListTest, DetachTheOnlyElement) {
  Tracked* a = Add(1);
  list.First();
  EXPECT_EQ(a, list.DetachCurrent());
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.FirstElement());
  EXPECT_EQ(nullptr, list.LastElement());
  EXPECT_EQ(nullptr, list.CurrentElement());
  EXPECT_TRUE(list.HasCurrent()) << "the flag is left as First set it";
  EXPECT_EQ(nullptr, a->next);
  EXPECT_EQ(nullptr, a->prev);
  EXPECT_TRUE(destroyed.empty()) << "a detached element belongs to the caller";
  delete a;
  EXPECT_EQ((std::vector<int>{1}), destroyed);
}

TEST_F(ListTest, DetachFromTheMiddleAndTheEnd) {
  Add(1);
  Tracked* b = Add(2);
  Tracked* c = Add(3);
  list.First();
  list.DeleteCurrent();  // current moves to 2
  EXPECT_EQ(b, list.CurrentElement());
  Add(4);
  // The list is 2, 3, 4 here with the cursor on 2; detaching moves the cursor on to 3.
  EXPECT_EQ(b, list.DetachCurrent());
  EXPECT_EQ(c, list.CurrentElement());
  EXPECT_EQ((std::vector<int>{3, 4}), Ids());
  delete b;
  list.DetachCurrent();  // 3, now the head
  EXPECT_EQ((std::vector<int>{4}), Ids());
  delete c;
  Tracked* e = Add(5);
  // Walk to the tail: detaching it moves last back.
  list.First();
  list.DeleteCurrent();
  EXPECT_EQ(e, list.CurrentElement());
  EXPECT_EQ(e, list.DetachCurrent());
  EXPECT_EQ(nullptr, list.CurrentElement());
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.LastElement());
  delete e;
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), destroyed);
}

TEST_F(ListTest, DeleteCurrentReturnsTheNextObject) {
  Add(1);
  Tracked* b = Add(2);
  list.First();
  // Element 1 must be unlinked before it is deleted, or its destructor would take 2 along with it.
  EXPECT_EQ(b, list.DeleteCurrent());
  EXPECT_EQ((std::vector<int>{1}), destroyed) << "only the detached element";
  EXPECT_EQ(nullptr, list.DeleteCurrent()) << "the last element has no next";
  EXPECT_EQ((std::vector<int>{1, 2}), destroyed);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.FirstElement());
  EXPECT_EQ(nullptr, list.LastElement());
}

TEST_F(ListTest, ClearDestroysEachElementOnce) {
  Add(1);
  Add(2);
  Add(3);
  list.Clear();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), destroyed);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.FirstElement());
  EXPECT_EQ(nullptr, list.LastElement());
  EXPECT_EQ(nullptr, list.CurrentElement());
  list.Clear();
  EXPECT_EQ(3u, destroyed.size());
  // The list can be used again.
  Add(4);
  EXPECT_EQ((std::vector<int>{4}), Ids());
}

TEST(List, DestroyingTheListClearsIt) {
  std::vector<int> destroyed;
  {
    CElementList list;
    list.Append(new Tracked(1, destroyed));
    list.Append(new Tracked(2, destroyed));
  }
  EXPECT_EQ((std::vector<int>{1, 2}), destroyed);
}

// Only the head is deleted here; deleting b or c as well would free them twice.
TEST(Element, DestroyingALinkedElementDestroysTheChainBehindIt) {
  std::vector<int> destroyed;
  Tracked* a = new Tracked(1, destroyed);
  Tracked* b = new Tracked(2, destroyed);
  Tracked* c = new Tracked(3, destroyed);
  a->next = b;
  b->prev = a;
  b->next = c;
  c->prev = b;
  delete a;
  EXPECT_EQ((std::vector<int>{1, 2, 3}), destroyed);
}

// A destructor that recursed into the next element would nest 200000 calls deep. The last id in
// the log, 199999, shows that the tail goes last.
TEST(Element, ALongChainDoesNotExhaustTheStack) {
  std::vector<int> destroyed;
  Tracked* head = new Tracked(0, destroyed);
  Tracked* tail = head;
  for (int i = 1; i < 200000; ++i) {
    Tracked* e = new Tracked(i, destroyed);
    tail->next = e;
    e->prev = tail;
    tail = e;
  }
  delete head;
  ASSERT_EQ(200000u, destroyed.size());
  EXPECT_EQ(199999, destroyed.back());
}

TEST(Element, UnlinkJoinsTheNeighbours) {
  std::vector<int> destroyed;
  Tracked* a = new Tracked(1, destroyed);
  Tracked* b = new Tracked(2, destroyed);
  Tracked* c = new Tracked(3, destroyed);
  a->next = b;
  b->prev = a;
  b->next = c;
  c->prev = b;
  b->Unlink();
  EXPECT_EQ(c, a->next);
  EXPECT_EQ(a, c->prev);
  EXPECT_EQ(nullptr, b->next);
  EXPECT_EQ(nullptr, b->prev);
  // With its next link cleared, b dies alone. Deleting a afterwards reaches c through the joined
  // link, which gives the order 2, 1, 3.
  delete b;
  EXPECT_EQ((std::vector<int>{2}), destroyed);
  delete a;
  EXPECT_EQ((std::vector<int>{2, 1, 3}), destroyed);
}

}  // namespace
