// The control's toolbox bitmap as a resource:
//   ostrel-appearance dib BMP OUTPUT      the .bmp file without its 14-byte file header, as
//                                         the platform stores bitmaps
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int dib(const std::string& in_path, const std::string& out_path) {
  std::ifstream in(in_path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') {
    std::cerr << "ostrel-appearance: " << in_path << " is not a .bmp file\n";
    return 1;
  }
  return write(out_path, Bytes(file.begin() + 14, file.end())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "dib") return dib(args[1], args[2]);
  std::cerr << "usage: ostrel-appearance dib BMP OUTPUT\n";
  return 2;
}
