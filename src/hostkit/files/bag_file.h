// The property-bag file: UTF-8 text in the shape of a form file.
//
//   ' comment
//   Begin Ostrel.Quorvane Quorvane1
//      m_FileName = "C:\Data\a.txt"
//      m_FolderName = 12
//   End
//
// A value is a double-quoted text, with "" for a quote inside, or a number. A comment starts
// with ' outside a text and runs to the end of its line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel::hostkit {

using BagValue = std::variant<std::u16string, int32_t, double>;

struct BagEntry {
  std::u16string key;
  BagValue value;
};

struct BagFile {
  std::u16string name = u"Quorvane1";  // the instance's name on the Begin line
  std::vector<BagEntry> entries;       // in the order of the file
};

// A file that is not a bag file. `line` is 1-based (0 when the fault has no line).
class BagFileError : public std::runtime_error {
 public:
  BagFileError(size_t line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
  size_t line() const { return line_; }

 private:
  size_t line_;
};

inline constexpr std::string_view kBagClass = "Ostrel.Quorvane";

// The most a bag file may hold, in bytes. A bag holds the six path texts of one control; six
// paths of the longest the platform allows (32,767 UTF-16 units, at most 3 bytes each in
// UTF-8) take under 600 KiB, so 1 MiB leaves room for comments and never cuts a real bag.
inline constexpr size_t kBagFileLimit = 1024 * 1024;

// Parses the whole text first, so a fault anywhere means nothing is taken from it.
BagFile parse_bag_file(std::string_view text);

// The file's text. Throws BagFileError (line 0) for what a bag file cannot carry faithfully:
// a key that is not a name, a text with a line break or another control character (tab
// excepted), a text that is not valid Unicode, a number that is not finite, a bag larger than
// kBagFileLimit (it could not be read back).
std::string format_bag_file(const BagFile& bag);

}  // namespace ostrel::hostkit
