#include "cleanup/local/tokenizer_bridge.h"

#include <llama.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "core/base/localization.h"

namespace talvenor {
namespace {

// The closed thinking block the chat templates with a thinking switch add
// to the reply's opening when the switch is off.
constexpr std::string_view kClosedThinking = "<think>\n\n</think>\n\n";

std::optional<std::string> textOf(const llama_vocab* vocab, llama_token id) {
  if (id == LLAMA_TOKEN_NULL || id < 0 || id >= llama_vocab_n_tokens(vocab)) return std::nullopt;
  const char* text = llama_vocab_get_text(vocab, id);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

bool thinkingSwitchedOff(const std::optional<Json>& context) {
  if (!context || !context->is_object()) return false;
  auto it = context->find("enable_thinking");
  return it != context->end() && it->is_boolean() && !it->get<bool>();
}

void dropLlamaMessages(ggml_log_level, const char*, void*) {}

}  // namespace

void ensureLlamaBackend() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(dropLlamaMessages, nullptr);
    llama_backend_init();
  });
}

std::string TokenizerError::localizedDescription() const {
  switch (kind_) {
    case Kind::missingChatTemplate: return localized("The language model has no chat template.");
    case Kind::unsupportedChatTemplate: return localized("The chat template of the language model is not supported.");
    case Kind::unreadable: return localizedFormat("The model file \"%@\" could not be loaded.", {file_});
  }
  return {};
}

TokenizerBridge::TokenizerBridge(std::shared_ptr<const llama_model> model)
    : model_(std::move(model)), vocab_(llama_model_get_vocab(model_.get())) {
  if (const char* text = llama_model_chat_template(model_.get(), nullptr)) template_ = text;
}

std::int32_t TokenizerBridge::vocabularySize() const { return llama_vocab_n_tokens(vocab_); }

std::vector<TokenId> TokenizerBridge::encode(std::string_view text, bool addSpecialTokens) const {
  // Special-token texts in the input become their tokens: the prompts carry
  // the chat template's markers.
  std::vector<TokenId> tokens(text.size() + 8);
  int32_t n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                             static_cast<int32_t>(tokens.size()), addSpecialTokens, true);
  if (n < 0) {
    if (n == INT32_MIN) return {};
    tokens.resize(static_cast<size_t>(-n));
    n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                       static_cast<int32_t>(tokens.size()), addSpecialTokens, true);
  }
  tokens.resize(static_cast<size_t>(std::max(n, 0)));
  return tokens;
}

std::string TokenizerBridge::decode(std::span<const TokenId> tokens, bool skipSpecialTokens) const {
  if (tokens.empty()) return {};
  std::string text(tokens.size() * 8 + 16, '\0');
  auto run = [&] {
    return llama_detokenize(vocab_, tokens.data(), static_cast<int32_t>(tokens.size()), text.data(),
                            static_cast<int32_t>(text.size()), skipSpecialTokens, !skipSpecialTokens);
  };
  int32_t n = run();
  if (n < 0) {
    text.resize(static_cast<size_t>(-n));
    n = run();
  }
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

std::optional<TokenId> TokenizerBridge::convertTokenToId(std::string_view token) const {
  // Asked a handful of times per model (the stop tokens); a scan keeps no
  // second copy of the vocabulary in memory.
  const int32_t n = llama_vocab_n_tokens(vocab_);
  for (int32_t id = 0; id < n; ++id) {
    const char* text = llama_vocab_get_text(vocab_, id);
    if (text != nullptr && std::strlen(text) == token.size() && token == text) return id;
  }
  return std::nullopt;
}

std::optional<std::string> TokenizerBridge::convertIdToToken(TokenId id) const { return textOf(vocab_, id); }
std::optional<std::string> TokenizerBridge::bosToken() const { return textOf(vocab_, llama_vocab_bos(vocab_)); }
std::optional<std::string> TokenizerBridge::eosToken() const { return textOf(vocab_, llama_vocab_eos(vocab_)); }

std::optional<std::string> TokenizerBridge::unknownToken() const {
  char value[32];
  if (llama_model_meta_val_str(model_.get(), "tokenizer.ggml.unknown_token_id", value, sizeof value) < 0)
    return std::nullopt;
  char* end = nullptr;
  const long id = std::strtol(value, &end, 10);
  if (end == value || *end != '\0') return std::nullopt;
  return textOf(vocab_, static_cast<llama_token>(id));
}

std::optional<TokenId> TokenizerBridge::eosTokenId() const {
  auto text = eosToken();
  return text ? convertTokenToId(*text) : std::nullopt;
}

std::optional<TokenId> TokenizerBridge::unknownTokenId() const {
  auto text = unknownToken();
  return text ? convertTokenToId(*text) : std::nullopt;
}

std::string TokenizerBridge::renderChatTemplate(const std::vector<ChatMessage>& messages,
                                                const std::optional<Json>& context) const {
  if (!template_) throw TokenizerError::missingChatTemplate();
  std::vector<llama_chat_message> chat;
  chat.reserve(messages.size());
  std::size_t length = 0;
  for (const auto& m : messages) {
    chat.push_back({m.role.c_str(), m.content.c_str()});
    length += m.role.size() + m.content.size();
  }
  std::string text(2 * length + 256, '\0');
  int32_t n = llama_chat_apply_template(template_->c_str(), chat.data(), chat.size(), true, text.data(),
                                        static_cast<int32_t>(text.size()));
  if (n < 0) throw TokenizerError::unsupportedChatTemplate();
  if (static_cast<std::size_t>(n) > text.size()) {
    text.resize(static_cast<std::size_t>(n));
    n = llama_chat_apply_template(template_->c_str(), chat.data(), chat.size(), true, text.data(),
                                  static_cast<int32_t>(text.size()));
    if (n < 0) throw TokenizerError::unsupportedChatTemplate();
  }
  text.resize(static_cast<std::size_t>(n));
  // Only a template that has the switch reacts to it.
  if (thinkingSwitchedOff(context) && template_->find("enable_thinking") != std::string::npos)
    text += kClosedThinking;
  return text;
}

std::vector<TokenId> TokenizerBridge::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                        const std::optional<Json>& context) const {
  // The template writes its own markers; nothing is added in front.
  return encode(renderChatTemplate(messages, context), false);
}

TokenizerBridge TransformersLoader::load(std::shared_ptr<const llama_model> model) const {
  return TokenizerBridge(std::move(model));
}

TokenizerBridge TransformersLoader::load(const std::filesystem::path& modelFile) const {
  ensureLlamaBackend();
  llama_model_params params = llama_model_default_params();
  params.vocab_only = true;
  llama_model* model = llama_model_load_from_file(modelFile.c_str(), params);
  if (model == nullptr) throw TokenizerError::unreadable(modelFile.filename().string());
  return TokenizerBridge(std::shared_ptr<const llama_model>(model, [](const llama_model* m) {
    llama_model_free(const_cast<llama_model*>(m));
  }));
}

}  // namespace talvenor
