// A downloaded model file is checked once, before it is used: the SHA-256
// or git blob hash must keep up with the download. The prompt is built and
// the reply taken apart at every dictation that uses the language model.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cleanup/file_verification.h"
#include "cleanup/prompt_builder.h"

namespace {

using talvenor::MirrorDownloader;

class ModelFile {
 public:
  explicit ModelFile(std::size_t bytes) {
    path_ = std::filesystem::temp_directory_path() / ("talvenor-bench-" + std::to_string(::getpid()) + ".bin");
    std::ofstream out(path_, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (std::size_t done = 0; done < bytes; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  ~ModelFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void BM_VerifyModelFile(benchmark::State& state) {
  const std::size_t bytes = 256u << 20;
  ModelFile file(bytes);
  MirrorDownloader::Entry entry{"file", "model.bin", static_cast<std::int64_t>(bytes), "0", std::nullopt};
  if (state.range(0) == 1) entry.lfsOid = "0";  // SHA-256 instead of the git blob hash
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::verifyFile(file.path(), entry));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(state.range(0) == 1 ? "sha256" : "git sha1");
}
BENCHMARK(BM_VerifyModelFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string dictation(int words) {
  const char* pool[] = {"der", "Patient", "erhält", "ab", "morgen", "zweimal", "täglich", "Ibuprofen",
                        "vierhundert", "Milligramm", "und", "kommt", "in", "drei", "Wochen", "zur", "Kontrolle"};
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += pool[i % 17];
  }
  return out;
}

void BM_CleanupMessages(benchmark::State& state) {
  talvenor::CleanupRequest request;
  request.transcript = dictation(200);
  request.appName = "Thunderbird";
  request.styleInstruction = "A formal e-mail: complete sentences, a polite and respectful tone.";
  request.dictionary = {"Talvenor", "Metoprolol", "Ramipril", "Kubernetes", "Dr. Hämmerle"};
  request.languageCode = "de";
  request.terms = std::vector<std::string>{"Ibuprofen", "Pantoprazol"};
  request.customStyle = "Always address the reader with Sie.";
  const std::string system(4000, 's');
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::Prompts::cleanupMessages(request, system));
}
BENCHMARK(BM_CleanupMessages);

void BM_ExtractCleanedText(benchmark::State& state) {
  const std::string reference = dictation(static_cast<int>(state.range(0)));
  const std::string reply = "<think>short</think>\n<output>" + reference + ".  \n\n\n\nEnde.</output>";
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::Prompts::extractCleanedText(reply, reference));
}
BENCHMARK(BM_ExtractCleanedText)->Arg(50)->Arg(1000);

}  // namespace
