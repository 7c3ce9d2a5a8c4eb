// The attribute members: the writes they make, recorded through the service double, and
// their effect on real files through the real service.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "../queries/real_service_control.h"
#include "fake_file_system.h"
#include "ostrel/com/error.h"

namespace ostrel::testing {
namespace {

using com::Variant;
using control::Quorvane;

// The names serve as keys for the Change tables and as failure messages; the pointers let one loop
// run all the members.
const NamedMember kAttributeMembers[] = {
    {"DelAttributesAll", &Quorvane::DelAttributesAll},
    {"InstallAttributesArchive", &Quorvane::InstallAttributesArchive},
    {"InstallAttributesReadonly", &Quorvane::InstallAttributesReadonly},
    {"InstallAttributesHidden", &Quorvane::InstallAttributesHidden},
    {"InstallAttributesSystem", &Quorvane::InstallAttributesSystem},
    {"DelAttributesArchive", &Quorvane::DelAttributesArchive},
    {"DelAttributesReadonly", &Quorvane::DelAttributesReadonly},
    {"DelAttributesHidden", &Quorvane::DelAttributesHidden},
    {"DelAttributesSystem", &Quorvane::DelAttributesSystem},
};

Member member_named(const std::string& name) {
  for (const NamedMember& m : kAttributeMembers)
    if (name == m.name) return m.member;
  // A function that returns a value cannot use the fatal FAIL, so a misspelt name is recorded as a
  // failure and some valid member is returned to let the test finish.
  ADD_FAILURE() << "no member " << name;
  return &Quorvane::DelAttributesAll;
}

// The values written, in order, from the record.
std::vector<LONG> writes(const ServiceDouble& service) {
  std::vector<LONG> values;
  const std::string prefix = "File.put_Attributes(";
  // Only records that begin with the prefix count. The number is read up to the closing bracket:
  // "File.put_Attributes(35)" gives 35.
  for (const std::string& call : service.calls())
    if (call.rfind(prefix, 0) == 0) values.push_back(std::stol(call.substr(prefix.size())));
  return values;
}

// One member run on a file whose attributes are `before`: the values it must write, in order, and
// how many times it must read the attributes.
struct Change {
  std::string member;
  LONG before;
  std::vector<LONG> written;
  size_t reads;
};

// DelAttributesAll clears 4, 1, 2 and 32 in that order, so 39 passes through 35, 34 and 32 to 0,
// with two reads for each of the four. On 3, the set flags 1 and 2 cost two reads each and the
// clear ones one each, 6 in all. Other bits stay: 64 + 16 + 1 becomes 80. The Install members read
// once, whether or not they write.
const Change kChanges[] = {
    {"DelAttributesAll", 39, {35, 34, 32, 0}, 8},
    {"DelAttributesAll", 3, {2, 0}, 6},
    {"DelAttributesAll", 0, {}, 4},
    {"DelAttributesAll", 64 + 16 + 1, {80}, 5},
    {"DelAttributesSystem", 3, {}, 1},
    {"DelAttributesSystem", 68, {64}, 2},
    {"DelAttributesReadonly", 129, {128}, 2},
    {"DelAttributesHidden", 6, {4}, 2},
    {"DelAttributesArchive", 1, {}, 1},
    {"DelAttributesArchive", 33, {1}, 2},
    {"InstallAttributesHidden", 128, {130}, 1},
    {"InstallAttributesHidden", 2, {}, 1},
    {"InstallAttributesReadonly", 33, {}, 1},
    {"InstallAttributesReadonly", 0, {1}, 1},
    {"InstallAttributesArchive", 0, {32}, 1},
    {"InstallAttributesSystem", 1, {5}, 1},
};

class AttributeMembersOnAFake : public ControlFixture {
 protected:
  // The factory shares `items` with the test, so a value changed there during a test is what the
  // service reports at its next read.
  ServiceDouble::InnerFactory inner_service() override {
    return [items = items] { return make_fake_file_system(items); };
  }
  std::shared_ptr<FakeItems> items = std::make_shared<FakeItems>();
  const std::u16string path = u"C:\\Data\\a.txt";
};

TEST_F(AttributeMembersOnAFake, WriteOncePerFlagThatChanges) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.member + " on " + std::to_string(c.before));
    items->files[path] = c.before;
    q->put_FileName(com::Bstr(path).get());
    // Drops the calls of the previous case, so the writes and reads counted below belong to this
    // member alone.
    service->clear_calls();
    Variant result = call(member_named(c.member));
    EXPECT_TRUE(result.is_empty());
    EXPECT_EQ(writes(*service), c.written);
    EXPECT_EQ(service->count("File.get_Attributes"), c.reads);
    // The last write is the final state; with no write the file must keep its starting value.
    EXPECT_EQ(items->files[path], c.written.empty() ? c.before : c.written.back());
  }
}

// A clear reads, reads again, then writes; a flag already clear costs one read.
TEST_F(AttributeMembersOnAFake, ClearingReadsTwiceBeforeEachWrite) {
  items->files[path] = 3;
  q->put_FileName(com::Bstr(path).get());
  q->DelAttributesAll();
  std::vector<std::string> file_calls;
  for (const std::string& call : service->calls())
    if (call.rfind("File.", 0) == 0) file_calls.push_back(call);
  const std::vector<std::string> expected = {
      "File.get_Attributes",                                                   // system
      "File.get_Attributes", "File.get_Attributes", "File.put_Attributes(2)",  // read-only
      "File.get_Attributes", "File.get_Attributes", "File.put_Attributes(0)",  // hidden
      "File.get_Attributes",                                                   // archive
  };
  EXPECT_EQ(file_calls, expected);
}

// Should the flag go between the two reads, the write must not flip other bits.
TEST_F(AttributeMembersOnAFake, AFlagClearedBetweenTheReadsIsNotSubtractedAgain) {
  items->files[path] = 33;
  q->put_FileName(com::Bstr(path).get());
  int reads = 0;
  service->before_call([&](const std::string& call) {
    // The hook runs before the call is answered, so the first read sees 33 with the flag set and
    // the second sees 32. The write must then be 32; subtracting 1 again would give 31 and set
    // bits 16, 8, 4 and 2.
    if (call == "File.get_Attributes" && ++reads == 2) items->files[path] = 32;
  });
  q->DelAttributesReadonly();
  EXPECT_EQ(writes(*service), std::vector<LONG>{32});
}

TEST_F(AttributeMembersOnAFake, AFailingWriteEndsTheMemberAndKeepsEarlierWrites) {
  items->files[path] = 39;
  q->put_FileName(com::Bstr(path).get());
  service->fail(CallFailure("File.put_Attributes").occurrence(2));
  EXPECT_TRUE(fails_with([&] { q->DelAttributesAll(); }, CTL_E_PERMISSIONDENIED))
      << "the failing write";
  EXPECT_EQ(items->files[path], 35);
  EXPECT_EQ(service->count("File.put_Attributes"), 2u);
}

TEST_F(AttributeMembersOnAFake, AFailingReadReachesTheCaller) {
  items->files[path] = 0;
  q->put_FileName(com::Bstr(path).get());
  service->fail(CallFailure("File.get_Attributes"));
  // All nine members read the attributes before deciding on a write, so a failing read must
  // surface from each of them.
  for (const NamedMember& m : kAttributeMembers)
    EXPECT_THROW(call(m.member), com::ComError) << m.name;
}

class AttributeMembers : public ControlFixture {};

TEST_F(AttributeMembers, NoFileChangesNothing) {
  const std::string missing = temp.at("missing.txt");
  const std::string folder = temp.folder("sub");
  for (const NamedMember& m : kAttributeMembers) {
    // No name, a name with nothing behind it, and a folder are treated alike: no error, no prompt,
    // an empty result. The file is never opened, as the GetFile count below shows.
    for (const std::string& p : {std::string(), missing, folder}) {
      file_name(p);
      Variant result;
      EXPECT_NO_THROW(result = call(m.member)) << m.name << " on '" << p << "'";
      EXPECT_TRUE(result.is_empty());
    }
  }
  EXPECT_TRUE(site->messages.empty());
  EXPECT_EQ(service->count("GetFile"), 0u);
  EXPECT_EQ(service->count("File.put_Attributes"), 0u);
}

// Real files: the stored flags and the owner's write bit, read back through the member.
TEST_F(AttributeMembers, RealFilesReportWhatWasWritten) {
  const Change cases[] = {
      {"DelAttributesAll", 39, {35, 34, 32, 0}, 8},
      {"DelAttributesAll", 3, {2, 0}, 6},
      {"DelAttributesAll", 0, {}, 4},
      {"DelAttributesReadonly", 33, {32}, 2},
      {"InstallAttributesHidden", 2, {}, 1},
      {"InstallAttributesReadonly", 32, {33}, 1},
      {"InstallAttributesSystem", 0, {4}, 1},
  };
  int n = 0;
  for (const Change& c : cases) {
    SCOPED_TRACE(c.member + " on " + std::to_string(c.before));
    // A fresh file for each case keeps flags stored by one from reaching the next.
    const std::string relative = "f" + std::to_string(n++) + ".txt";
    file_name(temp.file(relative, "x"));
    // Flags are kept in user extended attributes; on a file system without them the whole test is
    // skipped, not just this case.
    if (!temp.set_stored_flags(relative, static_cast<uint32_t>(c.before)))
      GTEST_SKIP() << "no user extended attributes";
    // Confirms that the prepared flags are really read back, so that a later mismatch points to
    // the member and not to the setup.
    ASSERT_EQ(q->FileAttributesNumber().raw().lVal, c.before);
    // The check above reads the attributes itself, so its calls are dropped before the member
    // runs.
    service->clear_calls();
    call(member_named(c.member));
    EXPECT_EQ(writes(*service), c.written);
    const LONG after = c.written.empty() ? c.before : c.written.back();
    EXPECT_EQ(q->FileAttributesNumber().raw().lVal, after);
    struct stat st {};
    ASSERT_EQ(::stat(temp.at(relative).c_str(), &st), 0);
    // Read-only is bit 1 and must mirror the mode: after 33 the owner's write bit is gone, after
    // 32 it is present.
    EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (after & 1) != 0) << "owner write bit";
  }
}

// A dot-name reports hidden until flags are stored; clearing it stores them, so it shows.
TEST_F(AttributeMembers, ADotFileCanBeMadeVisible) {
  file_name(temp.file(".profile", "x"));
  EXPECT_EQ(text_of(q->FileAttributesName()), u"Скрытый ");
  q->DelAttributesHidden();
  // The file reported 2 only because of its name, so clearing hidden writes 0. That write is
  // needed although no flag was stored before: from then on the stored value counts, not the
  // leading dot.
  EXPECT_EQ(writes(*service), std::vector<LONG>{0});
  EXPECT_EQ(q->FileAttributesNumber().raw().lVal, 0);
}

// A link stores no flags: setting one fails and reaches the caller; nothing changes.
TEST_F(AttributeMembers, SettingAFlagOnALinkReachesTheCallerAsItsError) {
  temp.file("target.txt", "x");
  file_name(temp.symlink("target.txt", "link.txt"));
  EXPECT_EQ(text_of(q->FileAttributesName()), u"Ярлык");
  EXPECT_TRUE(fails_with([&] { q->InstallAttributesSystem(); }, CTL_E_PERMISSIONDENIED,
                         u"Permission denied"))
      << "the refused write";
  EXPECT_EQ(q->FileAttributesNumber().raw().lVal, 64);
  EXPECT_NO_THROW(q->DelAttributesAll());
}

}  // namespace
}  // namespace ostrel::testing
