// Text streams in process: WriteLine through the interface's function table beside an
// std::ofstream writing the same lines, each then synced once; ReadAll of a large UTF-8 file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ostrel/com/bstr.h"
#include "ostrel/scripting/text_stream.h"
#include "paths/name_text.h"
#include "support/scratch_folder.h"

using namespace ostrel;

namespace {

constexpr int kLines = 1'000'000;

// A thousand lines of the length of a typical log line, used in turn.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> made = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i)
      v.push_back("line " + std::to_string(i) + " of the text that the benchmark writes out");
    return v;
  }();
  return made;
}

std::string scratch(const char* name) {
  return (bench::scratch_folder() / name).string();
}

void BM_WriteLineThenClose(benchmark::State& state) {
  std::vector<com::Bstr> texts;
  // Converted to BSTRs ahead of the timed loop, so that the loop measures WriteLine and not the
  // change from UTF-8 to UTF-16.
  for (const std::string& line : lines()) texts.emplace_back(scripting::bytes_to_utf16(line));
  const std::u16string path = scripting::bytes_to_utf16(scratch("written.txt"));
  for (auto _ : state) {
    com::ComPtr<ITextStream> stream = scripting::create_text_file(path, true, false);
    ITextStream* s = stream.get();
    for (int i = 0; i < kLines; ++i) s->WriteLine(texts[i % texts.size()].get());
    if (s->Close() != S_OK) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WriteLineThenClose)->Unit(benchmark::kMillisecond);

void BM_OfstreamLinesThenSync(benchmark::State& state) {
  const std::string path = scratch("ofstream.txt");
  for (auto _ : state) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < kLines; ++i) out << lines()[i % lines().size()] << "\r\n";
    }
    // The scope above has closed the stream and so handed its buffer to the system. std::ofstream
    // offers no sync of its own, so the file is opened again for fsync, which covers what was
    // written through the earlier descriptor too.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) std::abort();
    close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_OfstreamLinesThenSync)->Unit(benchmark::kMillisecond);

// 100 MB of text, one line in 16 with two-byte characters.
const std::string& large_file() {
  static const std::string path = [] {
    std::string p = scratch("large.txt");
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i)
      block += i % 16 ? "plain ASCII text of a large file, line after line\n"
                      : "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 d\xC3\xA9j\xC3\xA0 vu\n";
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < 100; ++i) out << block;
    return p;
  }();
  return path;
}

void BM_ReadAll100MB(benchmark::State& state) {
  const std::u16string path = scripting::bytes_to_utf16(large_file());
  for (auto _ : state) {
    com::ComPtr<ITextStream> stream = scripting::open_text_file(
        path, scripting::text::kForReading, false, scripting::text::kTristateFalse);
    BSTR text = nullptr;
    if (stream->ReadAll(&text) != S_OK) std::abort();
    benchmark::DoNotOptimize(text);
    // ReadAll hands the string over to its caller. Without this, each iteration would leave a
    // UTF-16 copy of the whole file in memory, about twice the file's size.
    SysFreeString(text);
  }
  // Counts bytes of the file, not of the UTF-16 result: 100 blocks of 1,048,576, leaving out the
  // few bytes by which a block may run over.
  state.SetBytesProcessed(state.iterations() * 100 * (1 << 20));
}
BENCHMARK(BM_ReadAll100MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
