// The tick of Timer1: it removes only folders that completed clears emptied, only while they
// are still empty, and no failure of it reaches the host's loop.
#include <gmock/gmock.h>

#include <unistd.h>

#include <exception>

#include "operations_fixture.h"
#include "ostrel/forms/event_loop.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TickTest : public OperationsTest {
 protected:
  forms::Timer& timer() { return Inspect::Timer1(*control); }
  void clear(const std::string& folder) {
    set_folder(temp.at(folder));
    control->DelFolder();
    ASSERT_TRUE(timer().Enabled());
  }
  void tick() {
    service.clear_calls();
    Inspect::Timer1_Timer(*control);
  }
};

// Whatever the host put into the folder after DelFolder returned survives the tick.
TEST_F(TickTest, KeepsAFolderThatIsNoLongerEmpty) {
  for (const char* put_back : {"t/new.txt", "t/new/inner.txt"}) {
    SCOPED_TRACE(put_back);
    temp.file("t/old.txt", "x");
    clear("t");
    temp.file(put_back, "the host's");

    tick();

    EXPECT_EQ(temp.read(put_back), "the host's");
    EXPECT_EQ(service.count("DeleteFolder"), 0u);
    EXPECT_FALSE(timer().Enabled());
    EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
  }
}

// The tick removes the newest root first, and a root cleared again counts by its latest
// clear: a/b, cleared again after a, goes before a, which is then empty and goes too.
TEST_F(TickTest, ARootClearedAgainGoesBeforeTheFolderClearedInBetween) {
  temp.file("a/b/f.txt", "x");
  clear("a/b");
  clear("a");  // removes a/b with the rest of a
  temp.folder("a/b");
  clear("a/b");

  tick();

  EXPECT_THAT(calls_named({"DeleteFolder"}),
              ElementsAre("DeleteFolder(~/a/b, False)", "DeleteFolder(~/a, False)"));
  EXPECT_FALSE(temp.exists("a"));
  EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
}

TEST_F(TickTest, RemovesNoFolderThatNoClearEmptied) {
  temp.folder("empty");
  set_folder(temp.at("empty"));
  timer().set_Enabled(true);

  tick();

  EXPECT_THAT(service.calls(), IsEmpty());
  EXPECT_TRUE(temp.exists("empty"));
  EXPECT_FALSE(timer().Enabled());
}

// A removal that fails is dropped: the folder stays, the next tick does not try it again.
TEST_F(TickTest, DropsARemovalThatFails) {
  temp.folder("refused");
  clear("refused");
  temp.folder("gone");
  clear("gone");
  ASSERT_EQ(::rmdir(temp.at("gone").c_str()), 0);
  service.fail(CallFailure("DeleteFolder"));

  tick();

  EXPECT_TRUE(temp.exists("refused"));
  EXPECT_FALSE(timer().Enabled());
  EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
  service.clear_failures();
  tick();
  EXPECT_THAT(service.calls(), IsEmpty());
}

// On the thread's own loop, a failing removal never reaches the loop's failure handler.
TEST_F(TickTest, AFailureAtTheTickNeverReachesTheHostsLoop) {
  temp.folder("refused");
  clear("refused");
  service.fail(CallFailure("DeleteFolder"));
  std::vector<std::exception_ptr> escaped;
  forms::EventLoop& loop = forms::EventLoop::current();
  loop.set_failure_handler([&](std::exception_ptr e) { escaped.push_back(e); });

  EXPECT_TRUE(loop.run_until_idle(std::chrono::seconds(5)));

  loop.set_failure_handler({});
  EXPECT_TRUE(escaped.empty());
  EXPECT_EQ(service.count("DeleteFolder"), 1u);
  EXPECT_TRUE(temp.exists("refused"));
  EXPECT_FALSE(timer().Enabled());
}

}  // namespace
}  // namespace ostrel::testing
