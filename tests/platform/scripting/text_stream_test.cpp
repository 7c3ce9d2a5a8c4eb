// The members of a text stream: reading, writing, lines and columns, modes, encodings.
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "text_stream_fixture.h"

namespace ostrel::scripting::testing {
namespace {

constexpr HRESULT kBadFileMode = static_cast<HRESULT>(0x800A0036);
constexpr HRESULT kPastEnd = static_cast<HRESULT>(0x800A003E);

std::u16string read_line(ITextStream* s, HRESULT* status = nullptr) {
  BSTR text = nullptr;
  const HRESULT hr = s->ReadLine(&text);
  return taken(hr, text, status);
}

std::u16string read(ITextStream* s, LONG n, HRESULT* status = nullptr) {
  BSTR text = nullptr;
  const HRESULT hr = s->Read(n, &text);
  return taken(hr, text, status);
}

// VARIANT_TRUE is -1, so a getter that answered with 1 would count as False here.
bool at_end(ITextStream* s) {
  VARIANT_BOOL value = VARIANT_FALSE;
  EXPECT_EQ(s->get_AtEndOfStream(&value), S_OK);
  return value == VARIANT_TRUE;
}

bool at_end_of_line(ITextStream* s) {
  VARIANT_BOOL value = VARIANT_FALSE;
  EXPECT_EQ(s->get_AtEndOfLine(&value), S_OK);
  return value == VARIANT_TRUE;
}

std::pair<LONG, LONG> line_and_column(ITextStream* s) {
  LONG line = 0, column = 0;
  EXPECT_EQ(s->get_Line(&line), S_OK);
  EXPECT_EQ(s->get_Column(&column), S_OK);
  return {line, column};
}

// What ReadLine gives, line after line until the end, for each way lines can end.
TEST_F(TextStreamTest, ReadLineEndsLinesAtLfOrCrLfAndKeepsALoneCr) {
  // Only the CR directly before an LF belongs to the line's end: "a\r\r\nb\r" gives "a\r" and then
  // "b\r". An LF at the end of the file starts no further line, so "a\nb\n" gives two lines and
  // not three.
  struct Case {
    std::string content;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"a\nb\n", {u"a", u"b"}},
      {"a\r\nb\r\n", {u"a", u"b"}},
      {"a\r\n\r\n\nb", {u"a", u"", u"", u"b"}},
      {"\rt\r\re \rst", {u"\rt\r\re \rst"}},
      {"a\r\r\nb\r", {u"a\r", u"b\r"}},
      {"\n", {u""}},
      {"last line without an end", {u"last line without an end"}},
  };
  for (const Case& c : cases) {
    write_file(at("lines.txt"), c.content);
    auto s = reading("lines.txt");
    std::vector<std::u16string> got;
    while (!at_end(s.get())) got.push_back(read_line(s.get()));
    EXPECT_EQ(got, c.lines) << c.content;
    // The loop stopped at the end of the stream, so one more ReadLine has to fail instead of
    // giving an empty line, which "\n" shows to be a valid result.
    HRESULT status;
    read_line(s.get(), &status);
    EXPECT_EQ(status, kPastEnd) << c.content;
  }
}

// A line longer than one read of the file, its CR LF split between two reads.
TEST_F(TextStreamTest, ReadLineJoinsALineAcrossReadsOfTheFile) {
  // 65535 letters put the CR at offset 65535, the last byte of the first 64 KiB, and the LF at
  // offset 65536. A read size that does not divide 64 KiB would no longer split the pair, and the
  // length would have to follow it.
  const std::string first(64 * 1024 - 1, 'x');
  write_file(at("long.txt"), first + "\r\nnext");
  auto s = reading("long.txt");
  EXPECT_EQ(read_line(s.get()), std::u16string(first.size(), u'x'));
  EXPECT_EQ(read_line(s.get()), u"next");
}

TEST_F(TextStreamTest, ReadSkipAndTheEndOfLinesAndStream) {
  write_file(at("r.txt"), "ab\r\ncd\nef");
  auto s = reading("r.txt");
  EXPECT_FALSE(at_end_of_line(s.get()));
  EXPECT_EQ(read(s.get(), 0), u"");
  EXPECT_EQ(read(s.get(), 2), u"ab");
  EXPECT_TRUE(at_end_of_line(s.get()));  // before the CR of CR LF
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(1, 3));
  EXPECT_EQ(read(s.get(), 3), u"\r\nc");
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(2, 2));
  ASSERT_EQ(s->SkipLine(), S_OK);
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(3, 1));
  ASSERT_EQ(s->Skip(1), S_OK);
  EXPECT_EQ(read(s.get(), 100), u"f");  // fewer at the end
  EXPECT_TRUE(at_end(s.get()));
  EXPECT_TRUE(at_end_of_line(s.get()));
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(3, 3));
  // Skip at the end succeeds, unlike Read, ReadAll and SkipLine below, which report the end as an
  // error.
  EXPECT_EQ(s->Skip(5), S_OK);  // nothing left to skip

  HRESULT status;
  read(s.get(), 1, &status);
  EXPECT_TRUE(fails_with(status, kPastEnd, u"Input past end of file"));
  BSTR text = nullptr;
  EXPECT_EQ(s->ReadAll(&text), kPastEnd);
  EXPECT_EQ(s->SkipLine(), kPastEnd);
  EXPECT_EQ(read(s.get(), 0), u"");  // nothing asked for, nothing past the end
}

TEST_F(TextStreamTest, ANegativeCountIsAnInvalidArgument) {
  write_file(at("n.txt"), "abc");
  auto s = reading("n.txt");
  HRESULT status;
  read(s.get(), -1, &status);
  EXPECT_TRUE(fails_with(status, CTL_E_ILLEGALFUNCTIONCALL, u"Invalid procedure call or argument"));
  EXPECT_EQ(s->Skip(-1), CTL_E_ILLEGALFUNCTIONCALL);
  EXPECT_EQ(read(s.get(), 3), u"abc");  // nothing was consumed

  // This needs a stream open for writing: one open for reading would refuse the call with
  // kBadFileMode, whatever the count.
  auto w = create("w.txt").stream;
  EXPECT_EQ(w->WriteBlankLines(-1), CTL_E_ILLEGALFUNCTIONCALL);
}

// No text at all is an error for ReadAll and ReadLine, not an empty string, so a caller has to ask
// AtEndOfStream first.
TEST_F(TextStreamTest, AnEmptyFileIsAtItsEndAtOnce) {
  write_file(at("empty.txt"));
  auto s = reading("empty.txt");
  EXPECT_TRUE(at_end(s.get()));
  BSTR text = nullptr;
  EXPECT_EQ(s->ReadAll(&text), kPastEnd);
  EXPECT_EQ(s->ReadLine(&text), kPastEnd);
}

// WriteLine and WriteBlankLines write CR LF; Write writes exactly what it is given.
TEST_F(TextStreamTest, WritingPutsCrLfAfterLinesAndCountsLinesAndColumns) {
  auto s = create("w.txt").stream;
  ASSERT_TRUE(s);
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(1, 1));
  com::Bstr abc(u"abc"), two_lines(u"x\ny"), empty;
  ASSERT_EQ(s->Write(abc.get()), S_OK);
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(1, 4));
  ASSERT_EQ(s->WriteLine(abc.get()), S_OK);
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(2, 1));
  ASSERT_EQ(s->WriteLine(empty.get()), S_OK);  // the optional text left out
  ASSERT_EQ(s->WriteBlankLines(2), S_OK);
  ASSERT_EQ(s->WriteBlankLines(0), S_OK);
  ASSERT_EQ(s->Write(two_lines.get()), S_OK);
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(6, 2));
  ASSERT_EQ(s->Close(), S_OK);
  EXPECT_EQ(read_file(at("w.txt")), "abcabc\r\n\r\n\r\n\r\nx\ny");
}

// Each member against the stream's mode, and every member once it is closed.
TEST_F(TextStreamTest, MembersAgainstTheModeOrAfterCloseAreABadFileMode) {
  write_file(at("m.txt"), "text\n");
  com::Bstr text(u"t");
  // The two end tests stand with the readers because a stream for writing or appending refuses
  // them too, whereas Line and Column answer in each mode until Close. The names serve only the
  // failure messages.
  const std::vector<std::pair<const char*, std::function<HRESULT(ITextStream*)>>> readers = {
      {"Read",
       [](ITextStream* s) {
         BSTR t = nullptr;
         return s->Read(1, &t);
       }},
      {"ReadLine",
       [](ITextStream* s) {
         BSTR t = nullptr;
         return s->ReadLine(&t);
       }},
      {"ReadAll",
       [](ITextStream* s) {
         BSTR t = nullptr;
         return s->ReadAll(&t);
       }},
      {"Skip", [](ITextStream* s) { return s->Skip(1); }},
      {"SkipLine", [](ITextStream* s) { return s->SkipLine(); }},
      {"AtEndOfStream",
       [](ITextStream* s) {
         VARIANT_BOOL v;
         return s->get_AtEndOfStream(&v);
       }},
      {"AtEndOfLine",
       [](ITextStream* s) {
         VARIANT_BOOL v;
         return s->get_AtEndOfLine(&v);
       }},
  };
  // These lambdas hold `text` by reference, so it has to outlive the table.
  const std::vector<std::pair<const char*, std::function<HRESULT(ITextStream*)>>> writers = {
      {"Write", [&](ITextStream* s) { return s->Write(text.get()); }},
      {"WriteLine", [&](ITextStream* s) { return s->WriteLine(text.get()); }},
      {"WriteBlankLines", [](ITextStream* s) { return s->WriteBlankLines(1); }},
  };
  const std::vector<std::pair<const char*, std::function<HRESULT(ITextStream*)>>> both = {
      {"Line",
       [](ITextStream* s) {
         LONG v;
         return s->get_Line(&v);
       }},
      {"Column",
       [](ITextStream* s) {
         LONG v;
         return s->get_Column(&v);
       }},
  };
  for (LONG mode : {text::kForReading, text::kForWriting, text::kForAppending}) {
    auto s = open("m.txt", mode).stream;
    ASSERT_TRUE(s) << mode;
    const auto& refused = mode == text::kForReading ? writers : readers;
    for (const auto& [name, call] : refused) EXPECT_EQ(call(s.get()), kBadFileMode) << name;
    for (const auto& [name, call] : both) EXPECT_EQ(call(s.get()), S_OK) << name;
    EXPECT_TRUE(fails_with(refused[0].second(s.get()), kBadFileMode, u"Bad file mode"));

    ASSERT_EQ(s->Close(), S_OK);
    for (const auto* members : {&readers, &writers, &both})
      for (const auto& [name, call] : *members) EXPECT_EQ(call(s.get()), kBadFileMode) << name;
    EXPECT_EQ(s->Close(), S_OK);  // the second Close does nothing
  }
}

TEST_F(TextStreamTest, OpeningRefusesWhatItCannotOpen) {
  write_file(at("f.txt"), "x");
  make_folder(at("dir"));
  write_file(at("ro.txt"), "keep");
  // Root may write a file of mode 0444, so when the tests run as root the "read-only mode" rows
  // pass only if the service looks at the mode itself.
  chmod(at("ro.txt").c_str(), 0444);
  write_file(at("flagged.txt"), "keep");
  // The refusal of this file rests on the stored value; its mode is not changed here as that of
  // ro.txt is.
  set_stored(at("flagged.txt"), "0x21");
  // The calls run while the array is built, row by row, so the files above have to be ready before
  // it. The loop below only compares statuses. The numeric modes are sums of the single ones: 3 is
  // 1 + 2, 9 is 1 + 8 and 10 is 2 + 8.
  struct Case {
    const char* what;
    Opened opened;
    HRESULT status;
  } cases[] = {
      {"ForReading | ForWriting", open("f.txt", 3), CTL_E_ILLEGALFUNCTIONCALL},
      {"ForReading | ForAppending", open("f.txt", 9), CTL_E_ILLEGALFUNCTIONCALL},
      {"ForWriting | ForAppending", open("f.txt", 10), CTL_E_ILLEGALFUNCTIONCALL},
      {"mode 0", open("f.txt", 0), CTL_E_ILLEGALFUNCTIONCALL},
      {"format 1", open("f.txt", text::kForReading, false, 1), CTL_E_ILLEGALFUNCTIONCALL},
      {"missing, read", open("none.txt", text::kForReading), CTL_E_FILENOTFOUND},
      {"missing, write", open("none.txt", text::kForWriting), CTL_E_FILENOTFOUND},
      {"missing, append", open("none.txt", text::kForAppending), CTL_E_FILENOTFOUND},
      {"missing folder, read", open("no/f.txt", text::kForReading), CTL_E_PATHNOTFOUND},
      {"missing folder, create", create("no/f.txt"), CTL_E_PATHNOTFOUND},
      {"missing folder, open with create", open("no/f.txt", text::kForWriting, true),
       CTL_E_PATHNOTFOUND},
      {"exists, overwrite False", create("f.txt", false), CTL_E_FILEALREADYEXISTS},
      {"a folder, read", open("dir", text::kForReading), CTL_E_FILENOTFOUND},
      {"a folder, create", create("dir"), CTL_E_PERMISSIONDENIED},
      {"a folder, append", open("dir", text::kForAppending), CTL_E_PERMISSIONDENIED},
      {"read-only mode, write", open("ro.txt", text::kForWriting), CTL_E_PERMISSIONDENIED},
      {"read-only mode, append", open("ro.txt", text::kForAppending), CTL_E_PERMISSIONDENIED},
      {"read-only flag, create", create("flagged.txt"), CTL_E_PERMISSIONDENIED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.opened.status, c.status) << c.what;
  // A status alone would not show a file that was emptied before the refusal, so the contents are
  // compared as well.
  EXPECT_EQ(read_file(at("ro.txt")), "keep");
  EXPECT_EQ(read_file(at("flagged.txt")), "keep");
  EXPECT_EQ(read_all("ro.txt"), u"keep");  // reading a read-only file is fine
  // The three "missing" rows opened without `create`, and none of them may leave a file behind.
  EXPECT_FALSE(exists(at("none.txt")));
}

TEST_F(TextStreamTest, CreateMakesMissingFilesForEveryMode) {
  for (LONG mode : {text::kForReading, text::kForWriting, text::kForAppending}) {
    // Each mode gets a name of its own, such as made1.txt for ForReading, or the second round
    // would find the file of the first.
    const std::string name = "made" + std::to_string(mode) + ".txt";
    Opened opened = open(name, mode, true);
    ASSERT_EQ(opened.status, S_OK) << mode;
    ASSERT_EQ(opened.stream->Close(), S_OK);
    EXPECT_EQ(read_file(at(name)), "") << mode;
  }
}

// "ASCII" is UTF-8; every byte that does not decode reads as a lone surrogate and is written
// back as itself, so a file goes through a read and a write unchanged.
TEST_F(TextStreamTest, BytesThatAreNotUtf8GoThroughAReadAndAWriteUnchanged) {
  // Besides valid sequences this holds FF and FE, an E9 with no continuation byte, a three-byte
  // sequence cut after two, an overlong form and an encoded surrogate. The last has to read as
  // three single bytes: as U+D800 it would be written back as U+FFFD and the bytes lost.
  std::string bytes = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF\xFE latin1 \xE9t\xE9 cut \xE2\x82";
  bytes += " overlong \xC0\xAF surrogate \xED\xA0\x80\r\n";
  // Each byte value once, NUL included. The counter is an int because a char could not reach 256.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  write_file(at("in.txt"), bytes);
  const std::u16string text = read_all("in.txt");
  EXPECT_EQ(text.substr(0, 5), u"caf\u00E9 ");
  EXPECT_EQ(text.substr(5, 3), u"\U0001F600 ");
  EXPECT_EQ(text.substr(8, 2), u"\xDCFF\xDCFE");
  write_with("out.txt", text::kForWriting, text::kTristateFalse, text);
  EXPECT_EQ(read_file(at("out.txt")), bytes);
}

TEST_F(TextStreamTest, UnicodeFilesAreUtf16WithAMark) {
  // A new Unicode file holds the mark alone.
  ASSERT_EQ(create("u.txt", true, true).stream->Close(), S_OK);
  EXPECT_EQ(read_file(at("u.txt")), "\xFF\xFE");

  // Overwriting starts the file anew, so the mark is expected once, not twice.
  auto s = create("u.txt", true, true).stream;
  com::Bstr line(u"a\U0001F600\xDC80");
  ASSERT_EQ(s->WriteLine(line.get()), S_OK);
  ASSERT_EQ(s->Close(), S_OK);
  // The explicit length keeps the NUL bytes, at the first of which a plain literal would end: 2
  // bytes of mark and six units of 2 bytes make 14. The literal is split after the mark because
  // "a" is a hex digit and would join the escape. The lone U+DC80 stays a unit here, written as 80
  // DC.
  const std::string expected(
      "\xFF\xFE"
      "a\0\x3D\xD8\x00\xDE\x80\xDC\r\0\n\0",
      14);
  EXPECT_EQ(read_file(at("u.txt")), expected);

  EXPECT_EQ(read_all("u.txt", text::kTristateTrue), u"a\U0001F600\xDC80\r\n");
  EXPECT_EQ(read_all("u.txt", text::kTristateUseDefault), u"a\U0001F600\xDC80\r\n");
  // Read as "ASCII", the mark is two characters like any other bytes.
  EXPECT_EQ(read_all("u.txt", text::kTristateFalse).substr(0, 3),
            u"\xDCFF\xDCFE"
            u"a");
}

TEST_F(TextStreamTest, AUnicodeReadPairsBytesAndDropsAnOddLastOne) {
  // Pairs are little-endian: "abc" is 61 62, thus U+6261, and the 63 is dropped. After a mark the
  // pairing starts behind it, so FF FE 62 leaves half a unit and no text.
  struct Case {
    std::string content;
    std::u16string text;  // empty: at the end at once
  } cases[] = {
      {"a", u""},
      {"abc", u"\u6261"},
      {"\xFF\xFE"
       "b",
       u""},
      {std::string("\xFF\xFE"
                   "b\0c",
                   5),
       u"b"},
  };
  for (const Case& c : cases) {
    write_file(at("p.txt"), c.content);
    auto s = reading("p.txt", text::kTristateTrue);
    // `read_all` would turn these cases into "<failed>", so the end and the exact status are
    // checked on the stream itself.
    if (c.text.empty()) {
      EXPECT_TRUE(at_end(s.get())) << c.content;
      BSTR t = nullptr;
      EXPECT_EQ(s->ReadAll(&t), kPastEnd) << c.content;
    } else {
      EXPECT_EQ(read_all("p.txt", text::kTristateTrue), c.text) << c.content;
    }
  }
}

// TristateUseDefault reads by the file's mark, appends in the file's own encoding and writes
// "ASCII".
TEST_F(TextStreamTest, UseDefaultFollowsTheMark) {
  // Only a whole mark counts and is left out of the text. EF BB without BF is no mark, so both
  // bytes read as lone surrogates, and so does a single FF.
  struct Read {
    std::string content;
    std::u16string text;
  } reads[] = {
      {std::string("\xFF\xFE"
                   "h\0i\0",
                   6),
       u"hi"},
      {"\xEF\xBB\xBFhi", u"hi"},
      {"\xEF\xBBhi", u"\xDCEF\xDCBBhi"},
      {"hi", u"hi"},
      {"\xFF", u"\xDCFF"},
  };
  for (const Read& r : reads) {
    write_file(at("d.txt"), r.content);
    EXPECT_EQ(read_all("d.txt", text::kTristateUseDefault), r.text) << r.content;
  }
  // "ASCII" keeps a UTF-8 mark as the character it is.
  write_file(at("d.txt"), "\xEF\xBB\xBFhi");
  EXPECT_EQ(read_all("d.txt"), u"\uFEFFhi");

  ASSERT_EQ(create("ua.txt", true, true).stream->Close(), S_OK);
  write_with("ua.txt", text::kForAppending, text::kTristateUseDefault, u"\u00E9");
  // The existing FF FE makes the appended character E9 00, with no second mark. The length is
  // given because the last byte is NUL.
  EXPECT_EQ(read_file(at("ua.txt")), std::string("\xFF\xFE\xE9\x00", 4));
  write_file(at("aa.txt"), "x");
  write_with("aa.txt", text::kForAppending, text::kTristateUseDefault, u"\u00E9");
  EXPECT_EQ(read_file(at("aa.txt")), "x\xC3\xA9");
  write_with("uw.txt", text::kForWriting, text::kTristateUseDefault, u"\u00E9");
  EXPECT_EQ(read_file(at("uw.txt")), "\xC3\xA9");
  // A Unicode stream that starts a file gives it the mark; one that appends does not.
  write_with("ue.txt", text::kForAppending, text::kTristateTrue, u"a");
  write_with("ue.txt", text::kForAppending, text::kTristateTrue, u"b");
  EXPECT_EQ(read_file(at("ue.txt")), std::string("\xFF\xFE"
                                                 "a\0b\0",
                                                 6));
}

TEST_F(TextStreamTest, ASurrogatePairSplitBetweenTwoWritesIsOneCharacter) {
  auto s = create("s.txt").stream;
  com::Bstr high(u"\xD83D"), low(u"\xDE00"), lone(u"\xD800x\xDFFF");
  // Half a pair has to wait for the next Write: encoded alone it could only become U+FFFD, whereas
  // D83D and DE00 together are U+1F600, the bytes F0 9F 98 80.
  ASSERT_EQ(s->Write(high.get()), S_OK);
  ASSERT_EQ(s->Write(low.get()), S_OK);
  // Only U+DC80 to U+DCFF stand for bytes, so D800 and DFFF are each written as EF BF BD.
  ASSERT_EQ(s->Write(lone.get()), S_OK);  // no bytes of their own: U+FFFD
  ASSERT_EQ(s->Write(high.get()), S_OK);  // the text ends with half a pair
  // Close has to write the half that still waits, which is the last EF BF BD expected below.
  ASSERT_EQ(s->Close(), S_OK);
  EXPECT_EQ(read_file(at("s.txt")), "\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(TextStreamTest, AppendingKeepsWhatIsThere) {
  write_file(at("a.txt"), "one\r\n");
  auto s = open("a.txt", text::kForAppending).stream;
  // The position counts from where this stream starts, not from the top of the file, which already
  // holds a line.
  EXPECT_EQ(line_and_column(s.get()), std::make_pair(1, 1));
  com::Bstr two(u"two");
  ASSERT_EQ(s->WriteLine(two.get()), S_OK);
  ASSERT_EQ(s->Close(), S_OK);
  EXPECT_EQ(read_file(at("a.txt")), "one\r\ntwo\r\n");
}

// A read beyond what a String can hold fails before anything is read or allocated: a sparse
// file of 3.3 GB decodes to more than 2^30 UTF-16 units however its bytes decode.
TEST_F(TextStreamTest, AReadBeyondTheStringLimitIsOutOfMemory) {
  write_file(at("huge.txt"), "start");
  // UTF-8 gives the fewest units with three-byte sequences, one unit for three bytes, so 3.3
  // billion bytes make at least 1.1 billion units, above 2^30 (1,073,741,824). The LL keeps the
  // product out of 32-bit arithmetic, which it would overflow.
  ASSERT_EQ(truncate(at("huge.txt").c_str(), 3300LL * 1000 * 1000), 0);
  auto s = reading("huge.txt");
  HRESULT status;
  BSTR text = nullptr;
  const HRESULT hr = s->ReadAll(&text);
  taken(hr, text, &status);
  EXPECT_TRUE(fails_with(status, E_OUTOFMEMORY, u"Out of memory"));
  // A count above the limit fails too, since the file could fill it; near the end of a file a
  // large count just gives fewer characters.
  read(s.get(), 0x7FFFFFFF, &status);
  EXPECT_EQ(status, E_OUTOFMEMORY);
  EXPECT_EQ(read(s.get(), 5), u"start");  // the stream goes on
}

// The standard streams are numbered 0 to 2, so -1 and 3 are the nearest values outside on either
// side.
TEST_F(TextStreamTest, StandardStreamsRefuseAnUnknownType) {
  for (LONG type : {-1, 3}) {
    Opened opened = opening([&] { return standard_stream(type, false); });
    EXPECT_EQ(opened.status, CTL_E_ILLEGALFUNCTIONCALL) << type;
  }
}

}  // namespace
}  // namespace ostrel::scripting::testing
