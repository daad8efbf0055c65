#pragma once
// The tokenizer of a GGUF model as the engine uses it: llama.cpp's
// vocabulary for encoding and decoding, the model's own chat template for
// prompts. `TransformersLoader` makes one for a model file or a loaded model.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "core/base/json_io.h"

struct llama_model;
struct llama_vocab;

namespace talvenor {

using TokenId = std::int32_t;

struct ChatMessage {
  std::string role;  // "system", "user", "assistant"
  std::string content;
};

// The tokenizer's failures.
class TokenizerError final : public LocalizedError, public std::exception {
 public:
  enum class Kind { missingChatTemplate, unsupportedChatTemplate, unreadable };
  static TokenizerError missingChatTemplate() { return TokenizerError(Kind::missingChatTemplate, {}); }
  static TokenizerError unsupportedChatTemplate() { return TokenizerError(Kind::unsupportedChatTemplate, {}); }
  static TokenizerError unreadable(std::string file) { return TokenizerError(Kind::unreadable, std::move(file)); }

  Kind kind() const { return kind_; }
  std::string localizedDescription() const override;
  const char* what() const noexcept override { return "tokenizer error"; }

 private:
  TokenizerError(Kind k, std::string file) : kind_(k), file_(std::move(file)) {}
  Kind kind_;
  std::string file_;
};

class TokenizerBridge {
 public:
  // Keeps the model (full or vocabulary only) alive for as long as it lives.
  explicit TokenizerBridge(std::shared_ptr<const llama_model> model);

  // Texts of special tokens in `text` become those tokens.
  std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const;
  // `text` as plain text: no special token comes of it, whatever it holds.
  std::vector<TokenId> encodeText(std::string_view text) const;
  std::string decode(std::span<const TokenId> tokens, bool skipSpecialTokens) const;
  std::optional<TokenId> convertTokenToId(std::string_view token) const;
  std::optional<std::string> convertIdToToken(TokenId id) const;
  std::optional<std::string> bosToken() const;
  std::optional<std::string> eosToken() const;
  std::optional<std::string> unknownToken() const;
  // The messages through the model's chat template, ending with the opening
  // of the assistant's reply, as token ids. Only the template's own markers
  // become special tokens; the messages are encoded as plain text. `context` holds the template's
  // variables; "enable_thinking": false closes the thinking block at once, as
  // the template of a model with that switch does. Fails with
  // `missingChatTemplate` for a model without a template.
  std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                         const std::optional<Json>& context) const;
  // The same, as text.
  std::string renderChatTemplate(const std::vector<ChatMessage>& messages, const std::optional<Json>& context) const;

  // Built on the above: the ids of the end and unknown tokens.
  std::optional<TokenId> eosTokenId() const;
  std::optional<TokenId> unknownTokenId() const;

  std::int32_t vocabularySize() const;

 private:
  // A stretch of the rendered prompt: the template's own text, or a message.
  struct Segment {
    bool message = false;
    std::string text;
  };
  struct ControlToken {
    std::string text;
    TokenId id;
  };
  std::vector<Segment> templateSegments(const std::vector<ChatMessage>& messages,
                                        const std::optional<Json>& context) const;
  std::vector<TokenId> tokenize(std::string_view text, bool addSpecialTokens, bool parseSpecial) const;

  std::shared_ptr<const llama_model> model_;
  const llama_vocab* vocab_;
  std::optional<std::string> template_;
  std::vector<ControlToken> controlTokens_;  // the longest first
};

class TransformersLoader {
 public:
  // The tokenizer of a loaded model.
  TokenizerBridge load(std::shared_ptr<const llama_model> model) const;
  // The tokenizer of a GGUF file, reading its vocabulary only.
  TokenizerBridge load(const std::filesystem::path& modelFile) const;
};

// llama.cpp's back end, set up once per process with its own messages silenced.
void ensureLlamaBackend();

}  // namespace talvenor
