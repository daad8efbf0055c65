#pragma once
// Writes random-weight language models in GGUF with a real vocabulary (the
// Qwen2 tokenizer of llama.cpp's sources, which the Qwen3 models share) and
// a chat template with the thinking switch. Tests use a tiny one; the speed
// benchmark one of the compact model's real shapes, quantised like the
// downloaded file (speed depends on the shapes, not on the values).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace talvenor::tools {

struct LlmModelShape {
  std::int32_t layers = 28;
  std::int32_t embedding = 2048;
  std::int32_t feedForward = 6144;
  std::int32_t heads = 16;
  std::int32_t kvHeads = 8;
  std::int32_t headDim = 128;  // values per attention head
  std::int32_t contextLength = 40960;
  float ropeBase = 1000000.0f;
  bool quantized = true;  // Q4_K_M, else 32-bit floats

  static LlmModelShape compact() { return {}; }  // Qwen3 1.7B
  static LlmModelShape smaller();                // Qwen3 0.6B, the family's smallest
  static LlmModelShape larger();                 // Qwen3 4B, the catalogue's larger model
  static LlmModelShape tiny();
};

struct LlmModelOptions {
  std::uint32_t seed = 7;
  // A text the model writes as its reply: the reply's opening predicts the
  // text's first token, every token of it the token after its last
  // occurrence in the text, the last one the end of the reply. The layers
  // then add little to the embedding, so that the output head decides; a
  // text without repeated tokens comes out whole. Absent: every weight
  // random.
  std::optional<std::string> copies;
};

// The vocabulary-only GGUF file installed with the engines.
std::filesystem::path defaultVocabularyFile();

void writeLlmModel(const std::filesystem::path& file, const std::filesystem::path& vocabularyFile,
                   const LlmModelShape& shape, const LlmModelOptions& options);

// The model as the compact catalogue entry's file under `modelsFolder`
// (TALVENOR_MLX_DIR), with the folder's manifest naming it downloaded and
// checked, so that the program loads it without the network; answers the file.
std::filesystem::path writeCompactLlmModel(const std::filesystem::path& modelsFolder,
                                           const std::filesystem::path& vocabularyFile, const LlmModelShape& shape,
                                           const LlmModelOptions& options);

}  // namespace talvenor::tools
