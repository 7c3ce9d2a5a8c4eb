/*
 * Checks the registry store from its text form up to its file on disk. The RegistryText and
 * RegistryHive tests work on hives in memory through parse and format. The RegistryStore tests run
 * on the fixture's scratch folder and go through the free functions, which find the file anew from
 * the environment, so pointing OSTREL_REGISTRY elsewhere switches registries in mid-test. Several
 * tests fork a child as a second writer or sleep past the runtime's short trust window, so the
 * order of writes, sleeps and reads is part of what they check. The refusal tests hand files to
 * other owners with chown, which takes root.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "registry_fixture.h"

using namespace ostrel::com;
using ostrel::testing::fails_with;
using ostrel::testing::ScopedEnv;
using registry::Hive;
using registry::Value;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Lt;
using ::testing::SizeIs;

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n";

// A key path of `depth` one-letter levels.
std::string nested(size_t depth) {
  // The first level is there before the loop, so a depth of 0 gives one level as well. nested(3)
  // is a\a\a, and in general the path has 2 * depth - 1 characters.
  std::string path = "a";
  for (size_t level = 1; level < depth; ++level) path += "\\a";
  return path;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no particular order. Sorting lets callers compare with a
  // literal list, which must itself be in byte order: "registry.reg" comes before
  // "registry.reg.lock".
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RegistryText, FormatIsTheExportFormat) {
  Hive hive;
  // The subkey is set before its parent has any value, yet the expected text lists the parent
  // first: the output follows key order, not the order of the calls.
  hive.set_value(u"Some.Class\\CLSID", u"",
                 Value::string(u"{0D43FE01-F093-11CF-8940-00A0C9054228}"));
  hive.set_value(u"Some.Class", u"Flags", Value::dword(0x2A));
  // The string itself is C:\dir "quoted". In the file each backslash and each quote gains a
  // backslash in front, which is doubled once more in the C++ literal below.
  hive.set_value(u"Some.Class", u"Path", Value::string(u"C:\\dir \"quoted\""));
  EXPECT_EQ(registry::format(hive), std::string(kHeader) +
                                        "\n[HKEY_CLASSES_ROOT\\Some.Class]\n"
                                        "\"Flags\"=dword:0000002a\n"
                                        "\"Path\"=\"C:\\\\dir \\\"quoted\\\"\"\n"
                                        "\n[HKEY_CLASSES_ROOT\\Some.Class\\CLSID]\n"
                                        "@=\"{0D43FE01-F093-11CF-8940-00A0C9054228}\"\n");
}

TEST(RegistryText, RoundTripKeepsEveryCharacter) {
  Hive hive;
  // Key, name and value hold the characters that the format itself uses: backslash, quote, equals
  // sign and closing bracket. The emoji is a surrogate pair in UTF-16, so it must also survive the
  // way to UTF-8 and back as one character.
  hive.set_value(u"A\\B \"c\" d\\Ключ", u"name \\ \" =", Value::string(u"\\\\server\\\"x\"\\ 😀 ]"));
  hive.set_value(u"A", u"", Value::string(u""));
  hive.set_value(u"A", u"max", Value::dword(0xFFFFFFFF));
  hive.create_key(u"Empty\\Leaf");
  Hive back = registry::parse(registry::format(hive), "test");
  EXPECT_EQ(back, hive);
  // Looks the value up with the ASCII letters in the other case, so this checks both the text that
  // came back and that key and value names match regardless of case.
  EXPECT_EQ(back.value(u"a\\b \"C\" D\\Ключ", u"NAME \\ \" =")->text, u"\\\\server\\\"x\"\\ 😀 ]");
  // Just "Empty\Leaf" was created. Its parent exists as a key too, and both come through the text
  // although neither holds a value.
  EXPECT_TRUE(back.has_key(u"Empty"));
  // CR LF line ends, a byte-order mark, comments and blank lines are read too.
  Hive crlf = registry::parse(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; note\r\n"
      "[HKEY_CLASSES_ROOT\\X]\r\n  @ = \"v\"  \r\n\"n\"=dword:1\r\n",
      "test");
  // The spaces around the name, the equals sign and the end of the line are not part of the value.
  // The number below has one digit where format writes eight, so parse accepts shorter ones.
  EXPECT_EQ(crlf.value(u"X", u"")->text, u"v");
  EXPECT_EQ(crlf.value(u"X", u"n")->number, 1u);
}

TEST(RegistryHive, KeysAndValues) {
  Hive hive;
  hive.set_value(u"CLSID\\{A}\\InprocServer32", u"", Value::string(u"/lib/a.so"));
  hive.set_value(u"CLSID\\{A}\\InprocServer32", u"ThreadingModel", Value::string(u"Apartment"));
  // These two siblings are awkward neighbours for "{A}". In plain text order both fall between
  // "{A}" and "{A}\InprocServer32", since the space (0x20) and B (0x42) come before the backslash
  // (0x5C). Code that takes a subtree to be one unbroken run of names sharing a prefix would go
  // wrong here.
  hive.create_key(u"CLSID\\{A}B");
  hive.create_key(u"CLSID\\{A} C");
  hive.set_value(u"CLSID\\{B}", u"", Value::string(u"b"));
  EXPECT_EQ(hive.subkeys(u"clsid"),
            (std::vector<std::u16string>{u"{A}", u"{A} C", u"{A}B", u"{B}"}));
  // Only direct children are listed, each by its own name and not by its full path.
  EXPECT_EQ(hive.subkeys(u"CLSID\\{A}"), std::vector<std::u16string>{u"InprocServer32"});
  EXPECT_EQ(hive.values(u"CLSID\\{a}\\inprocserver32").size(), 2u);
  EXPECT_FALSE(hive.delete_empty_key(u"CLSID\\{A}\\InprocServer32"));  // holds values
  EXPECT_TRUE(hive.delete_value(u"CLSID\\{A}\\InprocServer32", u"threadingmodel"));
  // The value went with the line before, which named it in lower case. Deleting what is not there
  // answers false and does not throw, as delete_tree does further down.
  EXPECT_FALSE(hive.delete_value(u"CLSID\\{A}\\InprocServer32", u"ThreadingModel"));
  EXPECT_FALSE(hive.delete_empty_key(u"CLSID\\{A}"));  // holds a subkey
  EXPECT_TRUE(hive.delete_tree(u"CLSID\\{A}"));
  EXPECT_FALSE(hive.has_key(u"CLSID\\{A}\\InprocServer32"));
  // Keys whose names merely start the same are not part of the tree.
  EXPECT_TRUE(hive.has_key(u"CLSID\\{A}B"));
  EXPECT_TRUE(hive.has_key(u"CLSID\\{A} C"));
  EXPECT_FALSE(hive.delete_tree(u"CLSID\\{A}"));

  for (const char16_t* bad : {u"", u"\\Lead", u"Trail\\", u"Two\\\\Slashes", u"Line\nFeed"})
    EXPECT_THROW(hive.create_key(bad), ComError);
  // A carriage return would split the value's line in the file, and the lone surrogate of the next
  // check has no UTF-8 form. In the one after, the explicit length 3 is needed: without it the
  // literal would end at its null character and the name would be a plain "a".
  EXPECT_THROW(hive.set_value(u"K", u"", Value::string(u"a\rb")), ComError);
  EXPECT_THROW(hive.set_value(u"K", u"", Value::string(std::u16string(1, u'\xD800'))), ComError);
  EXPECT_THROW(hive.set_value(u"K", std::u16string(u"a\0b", 3), Value::dword(1)), ComError);
  // All three refused calls named K, so the key's absence shows that a value is checked before its
  // key is created.
  EXPECT_FALSE(hive.has_key(u"K"));
}

TEST(RegistryText, BadFilesAreReportedByLine) {
  struct Case {
    std::string text;
    int line;
    std::string problem;
  };
  const Case cases[] = {
      {"", 0, "empty"},
      {"REGEDIT4\n", 1, "bad header"},
      {"Windows Registry Editor Version 5.0\n", 1, "bad header"},
      {std::string(kHeader) + "\n[HKEY_CLASSES_ROOT\\A]\n@=\"tex", 4, "truncated"},
      {std::string(kHeader) + "\n[HKEY_CLASSES_ROOT\\A]\n@=\"text\"", 4, "truncated"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A", 2, "truncated"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A\n", 2, "must end with ']'"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=\"a\\nb\"\n", 3, "bad escape"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=\"a\\\"\n", 3, "no closing quote"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=hex:00,01\n", 3, "bad value line"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=dword:123456789\n", 3, "bad value"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=dword:xyz\n", 3, "bad value"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=\"v\" junk\n", 3, "bad value"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n\"n\"\n", 3, "bad value"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n\"n\"=-\n", 3, "bad value"},
      {std::string(kHeader) + "@=\"orphan\"\n", 2, "before any key"},
      {std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\A]\n", 2, "HKEY_CLASSES_ROOT"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A\\\\B]\n", 2, "empty component"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=\"\xC3\x28\"\n", 3, "UTF-8"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\" + std::string(256, 'n') + "]\n", 2,
       "longer than 255 characters"},
      {std::string(kHeader) + "[HKEY_CLASSES_ROOT\\" + nested(513) + "]\n", 2,
       "deeper than 512 levels"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(
        fails_with([&] { registry::parse(c.text, "/some/registry.reg"); }, REGDB_E_READREGDB,
                   AllOf(HasSubstr("/some/registry.reg, line " + std::to_string(c.line) + ": "),
                         HasSubstr(c.problem))))
        << c.text;
}

TEST(RegistryText, KeysUpToThePlatformsLimitsAndNoFurther) {
  // The deepest and longest keys allowed are read and written back whole.
  std::string deepest = nested(Hive::kMaxKeyDepth);
  // Round brackets matter here: braces would make a string of two characters out of the length and
  // the 'L'.
  std::string longest(Hive::kMaxKeyNameLength, 'L');
  Hive hive = registry::parse(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\" + deepest +
                                  "]\n@=\"deep\"\n[HKEY_CLASSES_ROOT\\" + longest + "]\n",
                              "test");
  EXPECT_EQ(hive.value(utf8_to_utf16_lossy(deepest), u"")->text, u"deep");
  EXPECT_EQ(registry::parse(registry::format(hive), "test"), hive);
  // The limit holds for keys created directly on a hive as well as for parsed text. Otherwise a
  // hive could be written out that parse would then refuse.
  EXPECT_THROW(hive.create_key(utf8_to_utf16_lossy(deepest + "\\a")), ComError);

  // A key 40,000 levels deep on one line of 80 KB is refused, with a message of modest size.
  std::string line = "[HKEY_CLASSES_ROOT\\" + nested(40'000) + "]\n";
  // The path alone has 79,999 characters, so the bound of 300 proves that the message does not
  // quote the key.
  EXPECT_TRUE(
      fails_with([&] { registry::parse(std::string(kHeader) + line, "/r.reg"); }, REGDB_E_READREGDB,
                 AllOf(HasSubstr("/r.reg, line 2: A registry key lies deeper than 512 levels"),
                       SizeIs(Lt(300u)))))
      << "a key 40,000 levels deep";
}

using RegistryStore = RegistryTest;

TEST_F(RegistryStore, PathFromTheEnvironment) {
  EXPECT_EQ(registry::path(), registry_file_);
  const auto no_registry = ScopedEnv::unset("OSTREL_REGISTRY");
  std::string data_home = folder_ / "data";
  // Held in an optional so that one setting can take the place of another: emplace destroys the
  // old ScopedEnv before it builds the new one, so the two never overlap.
  std::optional<ScopedEnv> data;
  data.emplace("XDG_DATA_HOME", data_home);
  EXPECT_EQ(registry::path(), data_home + "/ostrel/registry.reg");
  // A relative XDG_DATA_HOME is not valid and falls back to the home folder.
  data.emplace("XDG_DATA_HOME", "relative");
  std::string home = folder_ / "home";
  // HOME points into the scratch folder as well, so the fallback cannot lead to the home folder of
  // whoever runs the tests.
  const ScopedEnv home_env("HOME", home);
  EXPECT_EQ(registry::path(), home + "/.local/share/ostrel/registry.reg");
  // The first write creates the folders.
  data.emplace("XDG_DATA_HOME", data_home);
  registry::set_value(u"K", u"", Value::string(u"v"));
  EXPECT_EQ(read_file(data_home + "/ostrel/registry.reg"),
            std::string(kHeader) + "\n[HKEY_CLASSES_ROOT\\K]\n@=\"v\"\n");
}

TEST_F(RegistryStore, MissingFileIsEmptyAndWritesReplaceTheFile) {
  EXPECT_FALSE(registry::query_value(u"K", u"").has_value());
  EXPECT_TRUE(registry::subkeys(u"CLSID").empty());
  EXPECT_FALSE(std::filesystem::exists(registry_file_));  // a read writes nothing

  registry::set_value(u"K", u"n", Value::dword(7));
  EXPECT_EQ(registry::query_value(u"k", u"N")->number, 7u);
  struct stat first;
  ASSERT_EQ(::stat(registry_file_.c_str(), &first), 0);
  // A transaction that changes nothing leaves the file alone.
  registry::set_value(u"K", u"n", Value::dword(7));
  EXPECT_FALSE(registry::delete_tree(u"Absent"));
  struct stat second;
  ASSERT_EQ(::stat(registry_file_.c_str(), &second), 0);
  // A rewrite puts a new file in place of the old one, and that file has another inode. The same
  // inode therefore means that neither call above wrote anything.
  EXPECT_EQ(first.st_ino, second.st_ino);
  // A change writes a new file in its place, and leaves nothing else behind but the lock.
  registry::set_value(u"K", u"n", Value::dword(8));
  ASSERT_EQ(::stat(registry_file_.c_str(), &second), 0);
  // The inodes must differ because the new file is made while the old one still exists, so the old
  // number cannot be given out again.
  EXPECT_NE(first.st_ino, second.st_ino);
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  // A transaction whose change throws writes nothing.
  EXPECT_THROW(registry::update([](Hive& hive) {
                 // The change is made before the throw, so the 8 read afterwards shows that update
                 // discards the altered hive rather than keeping it in memory.
                 hive.set_value(u"K", u"n", Value::dword(9));
                 throw ComError(E_ABORT, u"changed my mind");
               }),
               ComError);
  EXPECT_EQ(registry::query_value(u"K", u"n")->number, 8u);
}

TEST_F(RegistryStore, BadFileIsReportedAndNeverReplaced) {
  // A wrong header, a value cut short, an escape other than a backslash or a quote, and a value
  // type that the parser does not take.
  const std::string bad_files[] = {
      "Windows Registry Editor Version 4.00\n[HKEY_CLASSES_ROOT\\A]\n",
      std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=\"cut",
      std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=\"a\\tb\"\n",
      std::string(kHeader) + "[HKEY_CLASSES_ROOT\\A]\n@=hex(2):41,00\n",
  };
  for (const std::string& bytes : bad_files) {
    write_file(registry_file_, bytes);
    EXPECT_TRUE(fails_with([] { registry::snapshot(); }, REGDB_E_READREGDB,
                           HasSubstr(registry_file_ + ", line ")))
        << "read " << bytes;
    // A write has to read the file first, so it fails on the same line as the read does. The code
    // tells the two apart, while the message still names the file and line.
    EXPECT_TRUE(fails_with([] { registry::set_value(u"B", u"", Value::string(u"x")); },
                           REGDB_E_WRITEREGDB, HasSubstr(registry_file_ + ", line ")))
        << "wrote over " << bytes;
    EXPECT_EQ(read_file(registry_file_), bytes);
    // The lock stays behind after a failed write, but no temporary file does.
    EXPECT_EQ(folder_entries(folder_.path()),
              (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  }
}

TEST_F(RegistryStore, ReadsSeeEveryChangeOfTheFile) {
  registry::set_value(u"K", u"", Value::string(u"one"));
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"one");

  // An edit in place that keeps the size and restores the timestamp is still seen.
  struct stat before;
  ASSERT_EQ(::stat(registry_file_.c_str(), &before), 0);
  std::string bytes = read_file(registry_file_);
  // "one" and "two" are equally long, so the size of the file cannot give the edit away.
  bytes.replace(bytes.find("one"), 3, "two");
  {
    // Opening for both input and output keeps the same file and does not truncate it. The
    // enclosing block closes the stream before the times are put back; a later flush would set the
    // modification time anew.
    std::fstream f(registry_file_, std::ios::in | std::ios::out | std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, registry_file_.c_str(), times, 0), 0);
  // A read within moments of the last look trusts it unless a writer of the registry moved
  // its counter; an edit by other means is seen at the next look after that (20 ms). On a
  // quiet machine the file is still too recent to be trusted here, and so read again at
  // once; on a loaded one the first read may already have trusted it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"two");

  // Once the file has not changed for a while, reads share one parsed copy...
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  auto first = registry::snapshot();
  // Compares addresses, not contents: both calls must hand out the very same parsed hive.
  EXPECT_EQ(registry::snapshot().get(), first.get());
  // ...until another process writes through the registry: that is seen at once...
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The child leaves through _exit, which runs no destructors or exit handlers, so it cannot
    // tear down the fixture that the parent still uses.
    registry::set_value(u"K", u"", Value::string(u"ten"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // There is no sleep before this read on purpose: a write through the registry must show at once,
  // even though the parent has just been using its shared copy.
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"ten");

  // ...and a file put in its place by other means, even with the same size and time, is seen
  // after a short while.
  timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  // Gives the file a fixed old time that the replacement gets too. As "ten" and "six" are also
  // equally long, size and modification time match, and it takes something else, such as the
  // inode, to tell the files apart.
  ASSERT_EQ(::utimensat(AT_FDCWD, registry_file_.c_str(), old, 0), 0);
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"ten");
  std::string other = folder_ / "other.reg";
  bytes = read_file(registry_file_);
  bytes.replace(bytes.find("ten"), 3, "six");
  write_file(other, bytes);
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), old, 0), 0);
  ASSERT_EQ(::rename(other.c_str(), registry_file_.c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"six");
  // Removing the file empties the registry.
  std::filesystem::remove(registry_file_);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(registry::query_value(u"K", u"").has_value());
}

// A read of one registry, moments after reads of another, sees what another process wrote
// to the first one meanwhile: no answer outlives a change of the file it came from.
TEST_F(RegistryStore, AReadBackFromAnotherRegistrySeesWhatWasWrittenMeanwhile) {
  const std::string other = folder_ / "other.reg";
  registry::set_value(u"K", u"", Value::string(u"one"));
  {
    const ScopedEnv elsewhere("OSTREL_REGISTRY", other);
    registry::set_value(u"K", u"", Value::string(u"other"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // both trusted from here on
  for (const char* written : {"two", "three"}) {
    // Two equal pointers show that the first registry is being served from its shared copy when
    // the round starts. Without that, the read at the end of the round would prove nothing.
    EXPECT_EQ(registry::snapshot(), registry::snapshot());
    {
      const ScopedEnv elsewhere("OSTREL_REGISTRY", other);
      EXPECT_EQ(registry::query_value(u"K", u"")->text, u"other");
      pid_t writer = ::fork();
      ASSERT_GE(writer, 0);
      if (writer == 0) {
        ::setenv("OSTREL_REGISTRY", registry_file_.c_str(), 1);
        // The child inherited the setting that names the other registry, so it first points its
        // own environment back at the first one. The parent's environment is not touched by that.
        registry::set_value(u"K", u"", Value::string(utf8_to_utf16_lossy(written)));
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(writer, &status, 0), writer);
      EXPECT_EQ(registry::query_value(u"K", u"")->text, u"other");
    }
    // Read without a sleep: the look at the other registry a moment ago must not count as a look
    // at this one.
    EXPECT_EQ(registry::query_value(u"K", u"")->text, utf8_to_utf16_lossy(written));
    // Lets the freshly written file grow old enough to be trusted again, which the pointer
    // comparison of the next round needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

// Each write replaces the whole file, so two writers that read the same state would drop one of
// the two keys unless a lock covers reading, changing and replacing together. Four processes and
// two threads with 25 keys each must leave 150 keys.
TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kWrites = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent's test result, so failures are
      // counted and returned as the exit status. With at most 25 the count fits the eight bits of
      // a status; keep kWrites below 256.
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        try {
          std::u16string key = u"Writer" + utf8_to_utf16_lossy(std::to_string(p)) + u"\\Key" +
                               utf8_to_utf16_lossy(std::to_string(i));
          registry::set_value(key, u"n", Value::dword(static_cast<DWORD>(i)));
        } catch (...) {
          ++failures;
        }
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  // This process writes too, from two threads, while the children do.
  auto write_some = [](std::u16string prefix) {
    for (int i = 0; i < kWrites; ++i)
      registry::set_value(prefix + utf8_to_utf16_lossy(std::to_string(i)), u"",
                          Value::string(u"x"));
  };
  // The threads start after the last fork. A forked child has only the thread that called fork, so
  // a mutex held by another thread at that moment would stay locked in the child for good.
  std::thread a(write_some, u"ThreadA\\Key");
  std::thread b(write_some, u"ThreadB\\Key");
  a.join();
  b.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit status means something only if the child exited by itself, so a child killed by a
    // signal counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto hive = registry::snapshot();
  for (int p = 0; p < kProcesses; ++p)
    EXPECT_EQ(hive->subkeys(u"Writer" + utf8_to_utf16_lossy(std::to_string(p))).size(),
              size_t{kWrites});
  EXPECT_EQ(hive->subkeys(u"ThreadA").size(), size_t{kWrites});
  EXPECT_EQ(hive->subkeys(u"ThreadB").size(), size_t{kWrites});
}

TEST_F(RegistryStore, UnwritableLocationFailsCleanly) {
  write_file(folder_ / "not-a-folder", "x");
  // Uses a plain file as a folder, which fails for root as well. A folder without write permission
  // would not stop root.
  std::string inside = (folder_ / "not-a-folder") + "/registry.reg";
  const ScopedEnv registry_env("OSTREL_REGISTRY", inside);
  EXPECT_TRUE(fails_with([] { registry::set_value(u"K", u"", Value::string(u"v")); },
                         REGDB_E_WRITEREGDB, HasSubstr("not-a-folder")))
      << "wrote below a file";
}

}  // namespace

namespace {

// A folder of its own for one case of a table, inside the test's folder.
std::string case_folder(const ostrel::testing::ScratchFolder& folder, int number,
                        mode_t mode = 0700) {
  // mkdir applies the umask, so 0777 could come out as 0755. The chmod that follows sets the exact
  // mode the case asks for.
  std::string path = folder / ("case" + std::to_string(number));
  ::mkdir(path.c_str(), mode);
  ::chmod(path.c_str(), mode);
  return path;
}

constexpr uid_t kNobody = 65534;

// Tries a read and then a write; both must be refused with the same code and reason, and the file
// must keep its bytes. Here a write reports E_ACCESSDENIED, unlike the REGDB_E_WRITEREGDB it gives
// for a file it cannot parse.
void expect_refused(const std::string& registry_file, const std::string& problem) {
  std::string before = read_file(registry_file);
  for (bool write : {false, true}) {
    EXPECT_TRUE(fails_with(
        [&] {
          if (write)
            registry::set_value(u"B", u"", Value::string(u"x"));
          else
            registry::snapshot();
        },
        E_ACCESSDENIED,
        AllOf(HasSubstr(registry_file), HasSubstr(problem), HasSubstr("refusing it"))))
        << (write ? "wrote " : "read ") << registry_file;
  }
  EXPECT_EQ(read_file(registry_file), before);
}

TEST_F(RegistryStore, ARegistryOthersCouldChangeIsRefused) {
  const std::string bytes = std::string(kHeader) + "\n[HKEY_CLASSES_ROOT\\A]\n@=\"a\"\n";
  struct Case {
    mode_t folder_mode;
    mode_t file_mode;
    uid_t owner;
    const char* problem;
  };
  // Each case spoils one thing and leaves the rest in order: the file's mode, its owner, or the
  // mode of its folder. 0620 and 0770 grant writing to the group alone, which is already enough
  // for a refusal.
  const Case cases[] = {
      {0700, 0666, 0, "writable by its group or others (mode 0666)"},
      {0700, 0620, 0, "writable by its group or others (mode 0620)"},
      {0700, 0644, kNobody, "owned by user 65534, neither this user nor root (mode 0644)"},
      {0777, 0644, 0, "can write and which is not sticky (mode 0777)"},
      {0770, 0644, 0, "can write and which is not sticky (mode 0770)"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::string file = case_folder(folder_, ++number, c.folder_mode) + "/registry.reg";
    write_file(file, bytes);
    ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chown(file.c_str(), c.owner, 0), 0);
    const ScopedEnv registry_env("OSTREL_REGISTRY", file);
    expect_refused(file, c.problem);
  }

  // A link named as the registry, in a folder that others can write, could be pointed
  // anywhere: refused, though its target lies in a safe folder.
  std::string target = case_folder(folder_, ++number) + "/registry.reg";
  write_file(target, bytes);
  std::string link = case_folder(folder_, ++number, 0777) + "/registry.reg";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::optional<ScopedEnv> registry_env;
  registry_env.emplace("OSTREL_REGISTRY", link);
  // The message speaks of the link's folder, mode 0777, although the target's folder has mode
  // 0700: the place where the link lies is judged too.
  expect_refused(link, "not sticky (mode 0777)");

  // A sticky folder that everyone can write, such as /tmp, keeps others from the registry.
  std::string sticky = case_folder(folder_, ++number, 01777) + "/registry.reg";
  registry_env.emplace("OSTREL_REGISTRY", sticky);
  registry::set_value(u"K", u"", Value::string(u"v"));
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"v");
}

TEST_F(RegistryStore, ARegistryThatIsNoRegularFileIsRefusedWithoutWaiting) {
  // Mode 0600 keeps the permission checks out of it: the refusal is about the kind of file, and so
  // carries REGDB_E_READREGDB and not E_ACCESSDENIED. Opening a FIFO for reading normally blocks
  // until a writer comes.
  ASSERT_EQ(::mkfifo(registry_file_.c_str(), 0600), 0);
  ::alarm(20);  // a read that waited for a writer of the FIFO would end the test here
  EXPECT_TRUE(fails_with([] { registry::snapshot(); }, REGDB_E_READREGDB,
                         HasSubstr(registry_file_ + " is not a regular file")))
      << "read a FIFO";
  EXPECT_THROW(registry::set_value(u"K", u"", Value::string(u"v")), ComError);
  ::alarm(0);
}

TEST_F(RegistryStore, ALockFileThatIsNotTheOwnersOwnIsRefused) {
  const std::string victim_bytes = "ABCDEFGH and more";
  enum Kind { kSymbolicLink, kHardLink, kOtherOwner, kFifo };
  int number = 0;
  for (Kind kind : {kSymbolicLink, kHardLink, kOtherOwner, kFifo}) {
    SCOPED_TRACE(kind);
    // Each kind gets a folder of its own, so no lock or victim of an earlier round is in the way.
    std::string folder = case_folder(folder_, ++number);
    std::string file = folder + "/registry.reg";
    std::string lock = file + ".lock";
    std::string victim = folder + "/victim";
    write_file(victim, victim_bytes);
    int made = 0;
    // Both links lead to the victim's bytes, so anything written through the lock would show up
    // there. The hard link is a regular file with the right owner, and so has to be recognised by
    // other means than type and owner.
    if (kind == kSymbolicLink) made = ::symlink(victim.c_str(), lock.c_str());
    if (kind == kHardLink) made = ::link(victim.c_str(), lock.c_str());
    if (kind == kOtherOwner) {
      write_file(lock, std::string(8, '\0'));
      made = ::chown(lock.c_str(), kNobody, kNobody);
    }
    if (kind == kFifo) made = ::mkfifo(lock.c_str(), 0600);
    ASSERT_EQ(made, 0);
    const ScopedEnv registry_env("OSTREL_REGISTRY", file);
    ::alarm(20);
    EXPECT_TRUE(fails_with([] { registry::set_value(u"K", u"", Value::string(u"v")); },
                           E_ACCESSDENIED, HasSubstr("The registry's lock " + lock)))
        << "wrote through the lock";
    // Readers do not use such a lock either; they simply look at the file each time.
    EXPECT_FALSE(registry::query_value(u"K", u"").has_value());
    ::alarm(0);
    EXPECT_EQ(read_file(victim), victim_bytes);
    // The refused write stopped before it made the registry file: without a usable lock nothing is
    // written at all.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(RegistryStore, ALinkedRegistryIsWrittenAndLockedWhereItsTargetLies) {
  std::string target = case_folder(folder_, 1) + "/real.reg";
  ASSERT_EQ(::symlink(target.c_str(), registry_file_.c_str()), 0);
  // A link to nothing yet: the first write replaces the link by the file.
  registry::set_value(u"K", u"", Value::string(u"v"));
  // symlink_status looks at the link itself; a plain is_regular_file on the path would follow a
  // link and could not tell it from a file.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(registry_file_)));
  EXPECT_FALSE(std::filesystem::exists(target));

  ASSERT_EQ(::rename(registry_file_.c_str(), target.c_str()), 0);
  // The lock moves along with the file, so a lock found beside the link afterwards could only come
  // from the next write. The listings below show that there is none.
  ASSERT_EQ(::rename((registry_file_ + ".lock").c_str(), (target + ".lock").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), registry_file_.c_str()), 0);
  registry::set_value(u"K", u"", Value::string(u"w"));
  EXPECT_TRUE(std::filesystem::is_symlink(registry_file_));
  EXPECT_NE(read_file(target).find("@=\"w\""), std::string::npos);
  EXPECT_EQ(folder_entries(folder_.path()), (std::vector<std::string>{"case1", "registry.reg"}));
  EXPECT_EQ(folder_entries(folder_ / "case1"),
            (std::vector<std::string>{"real.reg", "real.reg.lock"}));
  EXPECT_EQ(registry::query_value(u"K", u"")->text, u"w");
}

TEST_F(RegistryStore, AWriterRemovesTheTemporaryFilesOfKilledWriters) {
  registry::set_value(u"K", u"", Value::string(u"v"));
  for (const char* name : {"registry.reg.new-Ab12Cd", "registry.reg.new-zzzzzz",
                           "registry.reg.backup", "registry.reg.new-toolong", "other.new-Ab12Cd"})
    write_file(folder_ / name, "left");
  // Writes another value than before, so the file really is replaced. Only names made of the
  // registry's file name, ".new-" and six characters are cleared away: "Ab12Cd" and "zzzzzz" go,
  // while "toolong" with its seven characters, the backup and the file of another name stay.
  registry::set_value(u"K", u"", Value::string(u"w"));
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"other.new-Ab12Cd", "registry.reg", "registry.reg.backup",
                                      "registry.reg.lock", "registry.reg.new-toolong"}));
}

}  // namespace
