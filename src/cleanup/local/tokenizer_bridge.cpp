#include "cleanup/local/tokenizer_bridge.h"

#include <llama.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>

#include "core/base/localization.h"

namespace talvenor {
namespace {

// The closed thinking block the chat templates with a thinking switch add
// to the reply's opening when the switch is off.
constexpr std::string_view kClosedThinking = "<think>\n\n</think>\n\n";

// Encloses the number of the message a stand-in takes the place of; no
// template writes these characters itself.
constexpr std::string_view kStandInMark = "\x1f\x1e";

// Answers a token's spelling in the vocabulary, which need not be its decoded text. The range
// check matters because a model without such a token reports LLAMA_TOKEN_NULL, and an id read from
// metadata can be any number.
std::optional<std::string> textOf(const llama_vocab* vocab, llama_token id) {
  if (id == LLAMA_TOKEN_NULL || id < 0 || id >= llama_vocab_n_tokens(vocab)) return std::nullopt;
  const char* text = llama_vocab_get_text(vocab, id);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Only a literal false counts; a missing key, null or the string "false" changes nothing.
bool thinkingSwitchedOff(const std::optional<Json>& context) {
  if (!context || !context->is_object()) return false;
  auto it = context->find("enable_thinking");
  return it != context->end() && it->is_boolean() && !it->get<bool>();
}

// A null callback would bring back llama.cpp's default output to stderr, so silence takes a
// function that does nothing.
void dropLlamaMessages(ggml_log_level, const char*, void*) {}

}  // namespace

void ensureLlamaBackend() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Set before the back end starts, so that its start-up messages are dropped too.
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
  const int32_t n = llama_vocab_n_tokens(vocab_);
  for (int32_t id = 0; id < n; ++id) {
    // These are the kinds of token that llama.cpp leaves as text when special parsing is off, so
    // applyChatTemplate has to find them itself.
    if ((llama_vocab_get_attr(vocab_, id) & (LLAMA_TOKEN_ATTR_CONTROL | LLAMA_TOKEN_ATTR_UNKNOWN)) == 0) continue;
    const char* text = llama_vocab_get_text(vocab_, id);
    // An empty marker would match everywhere without moving the scan in applyChatTemplate forward,
    // and the scan would never end.
    if (text != nullptr && *text != '\0') controlTokens_.push_back({text, id});
  }
  // The longest first, so that a marker is never taken for a shorter one it begins with.
  std::stable_sort(controlTokens_.begin(), controlTokens_.end(),
                   [](const ControlToken& a, const ControlToken& b) { return a.text.size() > b.text.size(); });
}

std::int32_t TokenizerBridge::vocabularySize() const { return llama_vocab_n_tokens(vocab_); }

std::vector<TokenId> TokenizerBridge::tokenize(std::string_view text, bool addSpecialTokens, bool parseSpecial) const {
  // A first guess of one token per byte and 8 spare: 10 bytes get room for 18. If that is too
  // small, llama_tokenize answers the negated count it needs, and the second call gets exactly
  // that.
  std::vector<TokenId> tokens(text.size() + 8);
  int32_t n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                             static_cast<int32_t>(tokens.size()), addSpecialTokens, parseSpecial);
  if (n < 0) {
    // This value signals an overflow, and negating it would itself overflow.
    if (n == INT32_MIN) return {};
    tokens.resize(static_cast<size_t>(-n));
    n = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                       static_cast<int32_t>(tokens.size()), addSpecialTokens, parseSpecial);
  }
  tokens.resize(static_cast<size_t>(std::max(n, 0)));
  return tokens;
}

std::vector<TokenId> TokenizerBridge::encode(std::string_view text, bool addSpecialTokens) const {
  // Special-token texts in the input become their tokens.
  return tokenize(text, addSpecialTokens, true);
}

std::vector<TokenId> TokenizerBridge::encodeText(std::string_view text) const { return tokenize(text, false, false); }

std::string TokenizerBridge::decode(std::span<const TokenId> tokens, bool skipSpecialTokens) const {
  if (tokens.empty()) return {};
  // The same guess and retry as in tokenize, here with 40 bytes for 3 tokens. The one flag drives
  // both library switches, so skipped special tokens are not written out as text either.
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
  // The whole value must be a number: "12" passes, while "12x" stops at the x and is refused.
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

// llama.cpp matches the template against those it knows instead of running it, and takes no
// template variables, so the closed thinking block is appended by hand. The segments come back in
// prompt order, and the last one is always template text, possibly empty.
std::vector<TokenizerBridge::Segment> TokenizerBridge::templateSegments(const std::vector<ChatMessage>& messages,
                                                                       const std::optional<Json>& context) const {
  if (!template_) throw TokenizerError::missingChatTemplate();
  // The template is rendered around stand-ins, never around the messages
  // themselves, so that what the template writes and what a message says
  // stay apart.
  std::vector<std::string> standIns;
  standIns.reserve(messages.size());
  std::vector<llama_chat_message> chat;
  chat.reserve(messages.size());
  std::size_t length = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    standIns.push_back(std::string(kStandInMark) + std::to_string(i) + std::string(kStandInMark));
    length += messages[i].role.size() + standIns.back().size();
  }
  for (std::size_t i = 0; i < messages.size(); ++i) chat.push_back({messages[i].role.c_str(), standIns[i].c_str()});
  std::string text(2 * length + 256, '\0');
  int32_t n = llama_chat_apply_template(template_->c_str(), chat.data(), chat.size(), true, text.data(),
                                        static_cast<int32_t>(text.size()));
  if (n < 0) throw TokenizerError::unsupportedChatTemplate();
  // The answer is the full length needed, even when the buffer was too small for it.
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

  std::vector<Segment> segments;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = text.find(kStandInMark, from);
    const std::size_t close =
        open == std::string::npos ? std::string::npos : text.find(kStandInMark, open + kStandInMark.size());
    if (close == std::string::npos) {
      segments.push_back({false, text.substr(from)});
      return segments;
    }
    const std::string_view number(text.data() + open + kStandInMark.size(), close - open - kStandInMark.size());
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    // A template that changed a stand-in cannot be told apart from its messages.
    if (error != std::errc() || end != number.data() + number.size() || index >= messages.size())
      throw TokenizerError::unsupportedChatTemplate();
    segments.push_back({false, text.substr(from, open - from)});
    segments.push_back({true, messages[index].content});
    from = close + kStandInMark.size();
  }
}

// In the joined text a marker inside a message looks like one of the template's, so passing the
// result to encode would lose the distinction that applyChatTemplate keeps.
std::string TokenizerBridge::renderChatTemplate(const std::vector<ChatMessage>& messages,
                                                const std::optional<Json>& context) const {
  std::string text;
  for (const auto& segment : templateSegments(messages, context)) text += segment.text;
  return text;
}

std::vector<TokenId> TokenizerBridge::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                        const std::optional<Json>& context) const {
  // The template's own markers become their control tokens; everything
  // else, the messages with the template's plain text around them, is
  // encoded as text only. A message holding "<|im_end|>" thus cannot end its
  // turn or open another. Nothing is added in front.
  std::vector<TokenId> tokens;
  // Gathers text across segments, so that a message and the plain template text beside it are
  // tokenised in one piece. From "<|im_start|>user\n", "Hi" and "<|im_end|>" come the start
  // marker, the tokens of "user\nHi" and the end marker.
  std::string plain;
  auto flush = [&] {
    if (plain.empty()) return;
    const auto part = encodeText(plain);
    tokens.insert(tokens.end(), part.begin(), part.end());
    plain.clear();
  };
  for (const auto& segment : templateSegments(messages, context)) {
    if (segment.message) {
      plain += segment.text;
      continue;
    }
    std::size_t at = 0;
    while (at < segment.text.size()) {
      const ControlToken* found = nullptr;
      for (const auto& control : controlTokens_) {  // longest first
        if (segment.text.compare(at, control.text.size(), control.text) == 0) {
          found = &control;
          break;
        }
      }
      if (found) {
        // The text before the marker has to go out first to keep the prompt's order.
        flush();
        tokens.push_back(found->id);
        at += found->text.size();
      } else {
        plain += segment.text[at++];
      }
    }
  }
  flush();
  return tokens;
}

TokenizerBridge TransformersLoader::load(std::shared_ptr<const llama_model> model) const {
  return TokenizerBridge(std::move(model));
}

TokenizerBridge TransformersLoader::load(const std::filesystem::path& modelFile) const {
  ensureLlamaBackend();
  llama_model_params params = llama_model_default_params();
  // Leaves out the weights, which tokenising does not need.
  params.vocab_only = true;
  llama_model* model = llama_model_load_from_file(modelFile.c_str(), params);
  if (model == nullptr) throw TokenizerError::unreadable(modelFile.filename().string());
  return TokenizerBridge(std::shared_ptr<const llama_model>(model, [](const llama_model* m) {
    llama_model_free(const_cast<llama_model*>(m));
  }));
}

}  // namespace talvenor
