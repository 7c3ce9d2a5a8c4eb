// A process killed with SIGKILL while it writes the registry, over and over: the file always
// reads back whole, it holds every change that a finished write made and none of a write cut
// short, the next writer is not kept out by the lock of the dead one, and it removes the
// temporary file that the dead one left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "temp_dir.h"

namespace ostrel::testing {
namespace {

namespace registry = com::registry;

std::u16string key(int n) {
  const std::string text = "Crash\\Key" + std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

// How many keys Crash\Key0, Crash\Key1, ... the registry holds, checking they have no gap.
int keys_in_order() {
  const std::shared_ptr<const registry::Hive> hive = registry::snapshot();
  int count = 0;
  while (hive->has_key(key(count))) ++count;
  for (int later = count + 1; later < count + 64; ++later)
    EXPECT_FALSE(hive->has_key(key(later))) << "key " << later << " without key " << count;
  return count;
}

TEST(KilledRegistryWriter, LeavesTheFileWholeAndTheLockFree) {
  TempDir temp;
  ScopedEnv file("OSTREL_REGISTRY", temp.at("registry.reg"));
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);

  int committed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int run = 0; run < 60 && std::chrono::steady_clock::now() < end; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const pid_t child = fork();
    if (child == 0) {
      for (int n = committed;; ++n) registry::set_value(key(n), u"", registry::Value::dword(n));
    }
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    int now = 0;
    ASSERT_NO_THROW(now = keys_in_order()) << "the registry file was left damaged";
    EXPECT_GE(now, committed) << "a finished write was lost";
    committed = now;
    // The dead writer held the lock: the next write must still go through, at once.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NO_THROW(registry::set_value(key(committed), u"", registry::Value::dword(0)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ++committed;
  }
  // Each write after a kill cleared away the temporary file that the killed writer left.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

}  // namespace
}  // namespace ostrel::testing
