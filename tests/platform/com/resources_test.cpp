/*
 * Checks the resource directory in memory first and then inside ELF libraries on disk. The
 * directory tests encode a list, decode it and compare, then damage one good encoding in a single
 * place per case and expect a matching status and message. The library tests read a prebuilt
 * library against the files its resources came from, then write altered copies of it to a scratch
 * folder and expect each to be refused for its own reason.
 */
#include <cstring>
#include <filesystem>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/resources.h"
#include "registry_fixture.h"

using namespace ostrel::com;

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<uint8_t> file_bytes(const std::string& file) {
  return bytes_of(read_file(file));
}

// Writes `v` low byte first, so 0x10000000 is stored as 00 00 00 10. The caller must leave four
// bytes from `at` inside the vector, since nothing here checks the range.
void put_u32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ResourceDirectory, RoundTrip) {
  // The list mixes the shapes a decoder could lose: an empty payload, a payload of zeros, and one
  // type under two ids. The comparison goes index by index, so order has to survive as well.
  std::vector<Resource> items = {
      {"TYPELIB", 1, bytes_of("MSFT-ish")},
      {"BITMAP", 30000, std::vector<uint8_t>(1000, 0xAB)},
      {"VERSION", 1, {}},
      {"TYPELIB", 2, {0, 0, 0}},
  };
  std::vector<uint8_t> encoded = encode_resource_directory(items);
  std::vector<Resource> decoded = decode_resource_directory(encoded.data(), encoded.size());
  ASSERT_EQ(decoded.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(decoded[i].type, items[i].type);
    EXPECT_EQ(decoded[i].id, items[i].id);
    EXPECT_EQ(decoded[i].bytes, items[i].bytes);
  }
  // A section may be padded past the directory's end.
  encoded.resize(encoded.size() + 13, 0);
  EXPECT_EQ(decode_resource_directory(encoded.data(), encoded.size()).size(), 4u);
  // An empty list encodes to the 16-byte header alone. The temporary vector lives until the end of
  // the full expression, so its `data()` is still valid during the decode.
  EXPECT_TRUE(decode_resource_directory(encode_resource_directory({}).data(), 16).empty());

  EXPECT_THROW(encode_resource_directory({{"", 1, {}}}), ComError);
  EXPECT_THROW(encode_resource_directory({{"TWO WORDS", 1, {}}}), ComError);
  // The pair of type and id has to be unique; TYPELIB 1 beside TYPELIB 2 above is accepted.
  EXPECT_THROW(encode_resource_directory({{"A", 1, {}}, {"A", 1, {}}}), ComError);
}

TEST(ResourceDirectory, CorruptDirectoriesAreRefused) {
  const std::vector<uint8_t> good = encode_resource_directory(
      {{"TYPELIB", 1, bytes_of("abc")}, {"BITMAP", 30000, bytes_of("defg")}});
  // The header takes 16 bytes and an entry 20, so the second entry starts at 36. Within an entry
  // the cases below patch the type's offset at +0 and length at +4, and the data's offset at +12
  // and length at +16.
  constexpr size_t kFirstEntry = 16, kSecondEntry = 36;
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    const char* problem;
  };
  // The large values are picked to wrap in 32-bit arithmetic. A count of 0x10000000 times 20 bytes
  // is 0x140000000, which truncates to 0x40000000, and a data offset of 0xFFFFFFFE plus the 4
  // bytes of "defg" gives 2. A decoder has to compare without such sums to refuse them.
  const Case cases[] = {
      {"short", [](std::vector<uint8_t>& d) { d.resize(15); }, "shorter than its header"},
      {"magic", [](std::vector<uint8_t>& d) { d[0] = 'X'; }, "OSRC"},
      {"version", [](std::vector<uint8_t>& d) { d[4] = 2; }, "version 2"},
      {"cut", [](std::vector<uint8_t>& d) { d.resize(d.size() - 1); }, "claims"},
      {"count", [](std::vector<uint8_t>& d) { put_u32(d, 8, 0x10000000); }, "do not fit"},
      {"type offset", [](std::vector<uint8_t>& d) { put_u32(d, kFirstEntry, 0xFFFFFFFF); },
       "type lies outside"},
      {"type length", [](std::vector<uint8_t>& d) { put_u32(d, kFirstEntry + 4, 0xFFFFFFF0); },
       "type lies outside"},
      {"data offset", [](std::vector<uint8_t>& d) { put_u32(d, kSecondEntry + 12, 0xFFFFFFFE); },
       "bytes lie outside"},
      {"data length",
       [](std::vector<uint8_t>& d) {
         // No wrap here: the data starts after the header, so a length equal to the whole
         // directory must run past the end.
         put_u32(d, kSecondEntry + 16, static_cast<uint32_t>(d.size()));
       },
       "bytes lie outside"},
      {"empty type", [](std::vector<uint8_t>& d) { put_u32(d, kFirstEntry + 4, 0); }, "not a name"},
      {"duplicate",
       [](std::vector<uint8_t>& d) {
         // The copied entry keeps valid offsets, so the repeated type and id are what is left to
         // refuse.
         std::copy(d.begin() + kFirstEntry, d.begin() + kFirstEntry + 20, d.begin() + kSecondEntry);
       },
       "appears twice"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = good;
    c.damage(damaged);
    EXPECT_TRUE(ostrel::testing::fails_with(
        [&] { decode_resource_directory(damaged.data(), damaged.size()); },
        HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), ::testing::HasSubstr(c.problem)))
        << c.what;
  }
  // The undamaged bytes still decode, which ties the failures above to the damage.
  EXPECT_NO_THROW(decode_resource_directory(good.data(), good.size()));
}

TEST(LibraryResources, ReadFromABuiltLibrary) {
  auto items = read_library_resources(TEST_SERVER_LIBRARY);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(read_library_resource(TEST_SERVER_LIBRARY, "TYPELIB", 1),
            file_bytes(TEST_RESOURCE_TYPELIB));
  EXPECT_EQ(read_library_resource(TEST_SERVER_LIBRARY, "BITMAP", 30000),
            file_bytes(TEST_RESOURCE_BITMAP));
  // Id 1 exists under TYPELIB, so this fails only if the lookup matches type and id together.
  EXPECT_TRUE(ostrel::testing::fails_with(
      [] { read_library_resource(TEST_SERVER_LIBRARY, "BITMAP", 1); }, TYPE_E_ELEMENTNOTFOUND))
      << "found a resource that is not there";
}

TEST(LibraryResources, FilesThatCarryNone) {
  ostrel::testing::ScratchFolder folder("ostrel-com-");
  std::string library = read_file(TEST_SERVER_LIBRARY);
  // Writes one altered copy and returns its path. The files exist as soon as `cases` is built, and
  // `folder` must outlive the loop that reads them.
  auto variant = [&](const std::string& name, std::string bytes) {
    std::string file = folder / name;
    write_file(file, bytes);
    return file;
  };
  std::string no_headers = library;
  std::memset(no_headers.data() + 40, 0, 8);  // e_shoff
  std::string far_headers = library;
  std::memset(far_headers.data() + 40, 0x7F, 8);
  std::string huge_count = library;
  // Little-endian 0xFEFF is 65279, just below the range ELF reserves from 0xFF00. At 64 bytes a
  // header the table would need about 4 MB, so the case relies on the library being smaller than
  // that.
  huge_count[60] = '\xFF', huge_count[61] = '\xFE';  // e_shnum
  std::string bad_names = library;
  // This reads as index 65520, far past the section count, and avoids 0xFFFF, which ELF uses to
  // say that the index is stored elsewhere.
  bad_names[62] = '\xF0', bad_names[63] = '\xFF';  // e_shstrndx
  std::string narrow = library;
  narrow[4] = 1;  // a 32-bit file
  struct Case {
    std::string file;
    HRESULT status;
    const char* problem;
  };
  // Each case passes the checks before the one it aims at: the text is longer than a 64-byte ELF
  // header, so its signature fails rather than its length, and the 40-byte copy keeps the
  // signature but not the whole header. An intact library without a directory gets a status of its
  // own, not the bad-format one.
  const Case cases[] = {
      {folder / "missing.so", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "Cannot open"},
      {folder.path(), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "not a regular file"},
      {variant("text.so", "plain text, long enough to hold an ELF header if it were one......"),
       HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "no ELF signature"},
      {variant("short.so", library.substr(0, 40)), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT),
       "beyond the file"},
      {variant("cut.so", library.substr(0, library.size() / 2)),
       HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "beyond the file"},
      {variant("noheaders.so", no_headers), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "no section"},
      {variant("far.so", far_headers), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "beyond the file"},
      {variant("count.so", huge_count), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "beyond the file"},
      {variant("names.so", bad_names), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "section-name"},
      {variant("narrow.so", narrow), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "64-bit"},
      {TEST_NO_FACTORY_LIBRARY, HRESULT_FROM_WIN32(1812), "carries no resource directory"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(ostrel::testing::fails_with([&] { read_library_resources(c.file); }, c.status,
                                            ::testing::HasSubstr(c.problem)))
        << c.file;
}

}  // namespace
