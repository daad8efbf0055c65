/*
 * Writes working GGUF models of the Qwen3 architecture with pseudo-random weights, on the
 * vocabulary of another file. A list of tensor plans drives both the header and the data, so its
 * order must be the same for both; the values are made row by row from seeds while writing. On
 * request, the output matrix is shaped so that the model replies with a given text, each token
 * leading to its successor. Quantised shapes pass through a temporary 16-bit file, and the compact
 * variant adds a manifest next to the model.
 */
#include "cleanup/local/tools/llm_model_writer.h"

#include <ggml.h>
#include <gguf.h>
#include <llama.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cleanup/file_verification.h"
#include "cleanup/local/mlx_model.h"
#include "cleanup/mirror_downloader.h"
#include "cleanup/local/tokenizer_bridge.h"

#ifndef TALVENOR_LLAMA_VOCAB_FILE
#define TALVENOR_LLAMA_VOCAB_FILE ""
#endif

namespace talvenor::tools {
namespace {

// ChatML with the thinking switch of the Qwen3 templates: switched off, the
// reply opens with a closed, empty thinking block.
constexpr const char* kChatTemplate =
    "{%- for message in messages %}"
    "{{- '<|im_start|>' + message.role + '\\n' + message.content + '<|im_end|>\\n' }}"
    "{%- endfor %}"
    "{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}"
    "{%- if enable_thinking is defined and enable_thinking is false %}{{- '<think>\\n\\n</think>\\n\\n' }}{%- endif %}"
    "{%- endif %}";

constexpr float kCopyWeight = 6.0f;         // the successor's logit, in units of the embedding's length
constexpr float kQuietLayers = 0.01f;       // how much the layers add to the embedding of a copying model
// Tensor data is padded to this, matching the offsets that gguf_add_tensor works out for the
// header.
constexpr std::size_t kAlignment = 32;      // GGUF's default

// Mixes the bits, so that the close seeds of neighbouring rows lead to unrelated states.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A fast generator seeded per row, so that any row can be made again alone.
class RowRandom {
 public:
  // The lowest bit is forced on because the shifts and exclusive-ors in uniform would keep a state
  // of zero at zero for ever.
  explicit RowRandom(std::uint64_t seed) : state_(splitmix(seed) | 1) {}
  float uniform() {  // in [-1, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t x = state_ * 0x2545F4914F6CDD1Dull;
    // The shift keeps 24 bits, which a float holds exactly: 0 becomes -1, 8388608 becomes 0 and
    // 16777215 ends just below 1.
    return static_cast<float>(x >> 40) * (2.0f / 16777216.0f) - 1.0f;
  }

 private:
  std::uint64_t state_;
};

// The recipe for one tensor instead of its values, so that a large model can be written without
// being held in memory. A row count of 1 also marks the tensors that are stored as 32-bit vectors.
struct Plan {
  std::string name;
  std::int64_t columns;  // ne0
  std::int64_t rows;     // ne1 (1 for vectors)
  bool ones = false;     // norm weights
  float scale = 0;       // bound of the uniform values
  std::uint64_t seed = 0;
};

void fillRow(const Plan& plan, std::int64_t row, std::vector<float>& out) {
  out.resize(static_cast<std::size_t>(plan.columns));
  if (plan.ones) {
    std::fill(out.begin(), out.end(), 1.0f);
    return;
  }
  // Consecutive tensor seeds land 2^40 + 435 apart, so adding the row number does not run into the
  // next tensor's range. The values depend on nothing but plan and row, which lets writeRows
  // compute embedding rows again.
  RowRandom random(plan.seed * 0x100000001B3ull + static_cast<std::uint64_t>(row));
  for (auto& v : out) v = random.uniform() * plan.scale;
}

std::vector<Plan> planTensors(const LlmModelShape& s, std::int64_t vocabulary, bool copying, bool untiedOutput,
                              std::uint32_t seed) {
  const std::int64_t headDim = s.headDim;
  const std::int64_t q = headDim * s.heads, kv = headDim * s.kvHeads;
  // Uniform values with unit variance after the product: sqrt(3 / fan-in).
  auto linear = [](std::int64_t fanIn) { return std::sqrt(3.0f / static_cast<float>(fanIn)); };
  // Applied only to the two matrices of a block whose results are added to the running state, so
  // that a copying model's state still points mostly along the last token's embedding after the
  // layers.
  const float quiet = copying ? kQuietLayers : 1.0f;
  std::vector<Plan> plans;
  // Leaves 20 bits for counting tensors, so that models with different seeds share no tensor seed:
  // seed 1 starts at 1048577.
  std::uint64_t next = static_cast<std::uint64_t>(seed) << 20;
  auto add = [&](std::string name, std::int64_t columns, std::int64_t rows, bool ones, float scale) {
    plans.push_back(Plan{std::move(name), columns, rows, ones, scale, ++next});
  };
  // Has to stay first, because writeGguf passes plans.front() to writeRows as the embedding.
  add("token_embd.weight", s.embedding, vocabulary, false, std::sqrt(3.0f));
  for (int i = 0; i < s.layers; ++i) {
    const std::string b = "blk." + std::to_string(i) + ".";
    add(b + "attn_norm.weight", s.embedding, 1, true, 0);
    add(b + "attn_q.weight", s.embedding, q, false, linear(s.embedding));
    add(b + "attn_k.weight", s.embedding, kv, false, linear(s.embedding));
    add(b + "attn_v.weight", s.embedding, kv, false, linear(s.embedding));
    add(b + "attn_output.weight", q, s.embedding, false, linear(q) * quiet);
    add(b + "attn_q_norm.weight", headDim, 1, true, 0);
    add(b + "attn_k_norm.weight", headDim, 1, true, 0);
    add(b + "ffn_norm.weight", s.embedding, 1, true, 0);
    add(b + "ffn_gate.weight", s.embedding, s.feedForward, false, linear(s.embedding));
    add(b + "ffn_up.weight", s.embedding, s.feedForward, false, linear(s.embedding));
    add(b + "ffn_down.weight", s.feedForward, s.embedding, false, linear(s.feedForward) * quiet);
  }
  add("output_norm.weight", s.embedding, 1, true, 0);
  // Without this tensor llama.cpp uses the embedding matrix for the output as well.
  if (untiedOutput) add("output.weight", s.embedding, vocabulary, false, linear(s.embedding));
  return plans;
}

// For each output row: the tokens whose successor it is.
std::map<TokenId, std::vector<TokenId>> successorsOf(const std::string& text, const TokenizerBridge& tokenizer) {
  const std::vector<TokenId> tokens = tokenizer.encode(text, false);
  if (tokens.empty()) throw std::runtime_error("the text to copy yields no tokens");
  const auto end = tokenizer.convertTokenToId("<|im_end|>");
  if (!end) throw std::runtime_error("the vocabulary has no <|im_end|>");
  std::map<TokenId, TokenId> next;  // a later occurrence overrides an earlier one
  // A token keeps one successor only. Tokens 5 6 5 7 give 5 to 7, 6 to 5 and 7 to the end token,
  // so the reply runs 5, 7 and stops; a text comes back whole only if no token repeats.
  for (std::size_t i = 0; i < tokens.size(); ++i) next[tokens[i]] = i + 1 < tokens.size() ? tokens[i + 1] : *end;
  // The reply opens after the template's last token: a closed thinking
  // block, or the assistant's line.
  for (const char* opening : {"</think>\n\n", "<|im_start|>assistant\n"}) {
    const auto last = tokenizer.encode(opening, false).back();
    if (!next.contains(last)) next[last] = tokens.front();
  }
  std::map<TokenId, std::vector<TokenId>> sources;
  // Turned round because writeRows works by output row: the step from 5 to 7 files 5 under 7.
  for (const auto& [from, to] : next) sources[to].push_back(from);
  return sources;
}

void writeRows(std::ofstream& out, const Plan& plan, ggml_type type,
               const std::map<TokenId, std::vector<TokenId>>* copyRows, const Plan* embedding) {
  std::vector<float> row, source;
  std::vector<ggml_fp16_t> halves;
  for (std::int64_t r = 0; r < plan.rows; ++r) {
    fillRow(plan, r, row);
    if (copyRows) {
      if (auto it = copyRows->find(static_cast<TokenId>(r)); it != copyRows->end()) {
        for (TokenId from : it->second) {
          fillRow(*embedding, from, source);
          float norm = 0;
          for (float v : source) norm += v * v;
          norm = std::sqrt(norm);
          // Adds the direction of the source token's embedding at a fixed strength. With 64
          // columns the normalised final state has length 8, so a state along that direction gains
          // 6 * 8 = 48, against random logits with a spread of about 1. Several sources add up in
          // the same row.
          for (std::size_t i = 0; i < row.size(); ++i) row[i] += kCopyWeight * source[i] / norm;
        }
      }
    }
    if (type == GGML_TYPE_F16) {
      halves.resize(row.size());
      ggml_fp32_to_fp16_row(row.data(), halves.data(), static_cast<std::int64_t>(row.size()));
      out.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(halves.size() * 2));
    } else {
      out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
    }
  }
}

void writeGguf(const std::filesystem::path& file, const std::filesystem::path& vocabularyFile,
               const LlmModelShape& shape, const LlmModelOptions& options, ggml_type type) {
  gguf_init_params read{true, nullptr};
  std::unique_ptr<gguf_context, decltype(&gguf_free)> vocab(gguf_init_from_file(vocabularyFile.c_str(), read),
                                                           gguf_free);
  if (!vocab) throw std::runtime_error("cannot read the vocabulary " + vocabularyFile.string());
  const std::int64_t tokensKey = gguf_find_key(vocab.get(), "tokenizer.ggml.tokens");
  if (tokensKey < 0) throw std::runtime_error("no tokens in " + vocabularyFile.string());
  const auto vocabulary = static_cast<std::int64_t>(gguf_get_arr_n(vocab.get(), tokensKey));

  std::unique_ptr<gguf_context, decltype(&gguf_free)> out(gguf_init_empty(), gguf_free);
  gguf_set_kv(out.get(), vocab.get());
  // Runs backwards because removing a key shifts those behind it down, and a forward loop would
  // skip one each time. Only the tokenizer's keys stay; the model's own are set below.
  for (std::int64_t i = gguf_get_n_kv(out.get()) - 1; i >= 0; --i) {
    const std::string key = gguf_get_key(out.get(), i);
    if (key.rfind("tokenizer.", 0) != 0) gguf_remove_key(out.get(), key.c_str());
  }
  gguf_set_val_str(out.get(), "general.architecture", "qwen3");
  gguf_set_val_str(out.get(), "general.name", "Talvenor test model");
  gguf_set_val_u32(out.get(), "general.file_type", type == GGML_TYPE_F16 ? 1 : 0);
  gguf_set_val_u32(out.get(), "qwen3.context_length", static_cast<std::uint32_t>(shape.contextLength));
  gguf_set_val_u32(out.get(), "qwen3.embedding_length", static_cast<std::uint32_t>(shape.embedding));
  gguf_set_val_u32(out.get(), "qwen3.block_count", static_cast<std::uint32_t>(shape.layers));
  gguf_set_val_u32(out.get(), "qwen3.feed_forward_length", static_cast<std::uint32_t>(shape.feedForward));
  gguf_set_val_u32(out.get(), "qwen3.attention.head_count", static_cast<std::uint32_t>(shape.heads));
  gguf_set_val_u32(out.get(), "qwen3.attention.head_count_kv", static_cast<std::uint32_t>(shape.kvHeads));
  gguf_set_val_u32(out.get(), "qwen3.attention.key_length", static_cast<std::uint32_t>(shape.headDim));
  gguf_set_val_u32(out.get(), "qwen3.attention.value_length", static_cast<std::uint32_t>(shape.headDim));
  gguf_set_val_f32(out.get(), "qwen3.rope.freq_base", shape.ropeBase);
  gguf_set_val_f32(out.get(), "qwen3.attention.layer_norm_rms_epsilon", 1e-6f);
  gguf_set_val_str(out.get(), "tokenizer.chat_template", kChatTemplate);

  const bool copying = options.copies.has_value();
  std::map<TokenId, std::vector<TokenId>> copyRows;
  // Tokenizer and token list come from the same file, so the ids match the matrix rows.
  if (copying) copyRows = successorsOf(*options.copies, TransformersLoader().load(vocabularyFile));
  // Copying needs an output matrix of its own, since changing a shared one would change the
  // embeddings too.
  const std::vector<Plan> plans = planTensors(shape, vocabulary, copying, copying, options.seed);

  // Room for descriptors only: these tensors carry name, type and dimensions, but no data.
  ggml_init_params params{ggml_tensor_overhead() * (plans.size() + 1), nullptr, true};
  std::unique_ptr<ggml_context, decltype(&ggml_free)> meta(ggml_init(params), ggml_free);
  for (const auto& plan : plans) {
    const ggml_type t = plan.rows == 1 ? GGML_TYPE_F32 : type;  // norm weights stay 32-bit
    ggml_tensor* tensor = plan.rows == 1 ? ggml_new_tensor_1d(meta.get(), t, plan.columns)
                                         : ggml_new_tensor_2d(meta.get(), t, plan.columns, plan.rows);
    ggml_set_name(tensor, plan.name.c_str());
    gguf_add_tensor(out.get(), tensor);
  }

  std::filesystem::create_directories(file.parent_path());
  // Writes the header alone. The values are appended below in the order of the plans, in which the
  // tensors also got their offsets.
  if (!gguf_write_to_file(out.get(), file.c_str(), true)) throw std::runtime_error("cannot write " + file.string());
  std::ofstream data(file, std::ios::binary | std::ios::app);
  if (!data) throw std::runtime_error("cannot write " + file.string());
  for (const auto& plan : plans) {
    const ggml_type t = plan.rows == 1 ? GGML_TYPE_F32 : type;
    const bool head = copying && plan.name == "output.weight";
    writeRows(data, plan, t, head ? &copyRows : nullptr, &plans.front());
    const std::size_t bytes = static_cast<std::size_t>(plan.columns * plan.rows) * ggml_type_size(t);
    // Ten 32-bit values take 40 bytes and get 24 more to reach 64; the outer remainder turns a
    // full 32 into none.
    const std::size_t padding = (kAlignment - bytes % kAlignment) % kAlignment;
    static const char zeros[kAlignment] = {};
    data.write(zeros, static_cast<std::streamsize>(padding));
  }
  // Flushed before the check, so that data still in the buffer can fail in time. An earlier
  // failure stays set on the stream, so one check covers the whole loop.
  data.flush();
  if (!data) throw std::runtime_error("writing " + file.string() + " failed");
}

}  // namespace

LlmModelShape LlmModelShape::smaller() {
  LlmModelShape shape;
  shape.embedding = 1024;
  shape.feedForward = 3072;
  return shape;
}

LlmModelShape LlmModelShape::larger() {
  LlmModelShape shape;
  shape.layers = 36;
  shape.embedding = 2560;
  shape.feedForward = 9728;
  shape.heads = 32;
  shape.contextLength = 262144;
  shape.ropeBase = 5000000.0f;
  return shape;
}

// Its two heads of 32 make up the 64 of the embedding. Being unquantised, it is written straight
// as 32-bit floats.
LlmModelShape LlmModelShape::tiny() {
  LlmModelShape shape;
  shape.layers = 2;
  shape.embedding = 64;
  shape.feedForward = 128;
  shape.heads = 2;  // heads of 32 values, as 8-bit key and value blocks need
  shape.kvHeads = 1;
  shape.headDim = 32;
  shape.contextLength = 8192;
  shape.quantized = false;
  return shape;
}

std::filesystem::path defaultVocabularyFile() {
  if (const char* file = std::getenv("TALVENOR_LLAMA_VOCAB")) return file;
  return TALVENOR_LLAMA_VOCAB_FILE;
}

void writeLlmModel(const std::filesystem::path& file, const std::filesystem::path& vocabularyFile,
                   const LlmModelShape& shape, const LlmModelOptions& options) {
  if (!shape.quantized) {
    writeGguf(file, vocabularyFile, shape, options, GGML_TYPE_F32);
    return;
  }
  // Through 16-bit floats into llama.cpp's own quantiser, which picks the
  // mix of 4- and 6-bit tensors the downloaded Q4_K_M files have.
  const std::filesystem::path wide = file.string() + ".f16";
  writeGguf(wide, vocabularyFile, shape, options, GGML_TYPE_F16);
  ensureLlamaBackend();
  llama_model_quantize_params params = llama_model_quantize_default_params();
  params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
  params.nthread = 3;
  const std::uint32_t status = llama_model_quantize(wide.c_str(), file.c_str(), &params);
  // Removed before the status is looked at, so that a failed quantisation does not leave the
  // 16-bit file behind either.
  std::filesystem::remove(wide);
  if (status != 0) throw std::runtime_error("quantising " + file.string() + " failed");
}

std::filesystem::path writeCompactLlmModel(const std::filesystem::path& modelsFolder,
                                           const std::filesystem::path& vocabularyFile, const LlmModelShape& shape,
                                           const LlmModelOptions& options) {
  const MLXModel& model = MLXModel::small();
  const auto folder = modelFolder(modelsFolder, model.configuration);
  // Folder and name both come from the model's configuration, so the file lies where that
  // configuration places it.
  const std::string name = model.configuration.files.front();
  const auto file = folder / name;
  writeLlmModel(file, vocabularyFile, shape, options);
  // A manifest that lists the file as downloaded and checked: the program
  // then loads it without asking the model server.
  MirrorDownloader::Entry entry;
  entry.type = "file";
  entry.path = name;
  entry.size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  entry.lfsOid = std::string(64, '0');  // asks verifyFile for the SHA-256
  // Cuts the algorithm's name off the answer, so that the entry holds the bare digest.
  entry.lfsOid = verifyFile(file, entry).substr(std::string_view("sha256:").size());
  MirrorDownloader::Manifest manifest;
  // This copies the entry, so its size and digest have to be final by now.
  manifest.entries = {entry};
  manifest.verified[entry.path] = entry.verificationKey();
  manifest.write(folder);
  return file;
}

}  // namespace talvenor::tools
