// The tree clear on a very deep tree and on a very wide folder: all cleared, with a small
// descriptor limit, and in reasonable time. The sanitizer build runs smaller trees; the deep
// one stays well beyond PATH_MAX.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "operations_fixture.h"
#include "pump_hook.h"

namespace ostrel::testing {
namespace {

// The service's work per call grows with the length of the path, so the trees are sized for
// the build that runs them, named here rather than read from the optimisation level: the plain
// build twice PATH_MAX deep, the sanitizer build (several times slower) still beyond it.
#if defined(OSTREL_SANITIZE_BUILD)
constexpr int kDepth = 2500;
constexpr int kWidth = 20000;
#else
constexpr int kDepth = 4500;
constexpr int kWidth = 100000;
#endif
// Far fewer descriptors than levels: the clear must not hold one per level.
constexpr rlim_t kDescriptorLimit = 256;

class LargeTreeTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_limit_), 0);
  }
  void TearDown() override {
    ::setrlimit(RLIMIT_NOFILE, &saved_limit_);
    OperationsTest::TearDown();  // the fixture's folder goes, however deep a tree is left
  }

  // Clears FolderName's tree with the descriptor limit lowered, keeping the record short.
  void clear_with_few_descriptors() {
    PumpHook pump([this] { service.clear_calls(); });
    {
      FewDescriptors low(saved_limit_);
      ASSERT_TRUE(low.lowered);
      ASSERT_NO_THROW(control->DelFolder());
    }
    Inspect::Timer1_Timer(*control);
  }

  // The descriptor limit lowered for a scope, and the saved one back when it ends.
  struct FewDescriptors {
    explicit FewDescriptors(const rlimit& saved) : saved(saved) {
      const rlimit low{kDescriptorLimit, saved.rlim_max};
      lowered = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;
    rlimit saved;
    bool lowered = false;
  };

 private:
  rlimit saved_limit_{};
};

TEST_F(LargeTreeTest, ClearsATreeFarDeeperThanPathMax) {
  static_assert(2 * kDepth > PATH_MAX);  // "d/" per level
  int fd = ::open(temp.folder("t").c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    if (level % 1000 == 500) {  // a protected file now and then, and one at the bottom
      const int file = ::openat(fd, "p", O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int child = ::openat(fd, "d", O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(fd = child, 0);
  }
  const int bottom = ::openat(fd, "p", O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
  ASSERT_GE(bottom, 0);
  ::close(bottom);
  ::close(fd);
  temp.file("keep.txt", "keep");
  set_folder(temp.at("t"));

  clear_with_few_descriptors();

  EXPECT_FALSE(temp.exists("t"));
  EXPECT_EQ(temp.read("keep.txt"), "keep");
}

TEST_F(LargeTreeTest, ClearsAFolderOfVeryManyFiles) {
  const int folder = ::open(temp.folder("t").c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < kWidth; ++i) {
    const std::string name = "f" + std::to_string(i);
    const int file =
        ::openat(folder, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, i % 10 == 0 ? 0444 : 0644);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  ::close(folder);
  temp.file("keep.txt", "keep");
  set_folder(temp.at("t"));

  clear_with_few_descriptors();

  EXPECT_FALSE(temp.exists("t"));
  EXPECT_EQ(temp.read("keep.txt"), "keep");
}

}  // namespace
}  // namespace ostrel::testing
