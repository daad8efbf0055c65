// The tokenizer bridge over llama.cpp's vocabulary: the Qwen2 vocabulary of
// the engine sources, and the chat templates of the written test models.
#include <gtest/gtest.h>

#include <gguf.h>

#include <memory>

#include "cleanup/engine_fixtures.h"
#include "cleanup/local/tokenizer_bridge.h"

namespace talvenor {
namespace {

const TokenizerBridge& vocabulary() {
  static const TokenizerBridge bridge = TransformersLoader().load(tools::defaultVocabularyFile());
  return bridge;
}

TEST(TokenizerBridge, EncodingAndDecodingGiveTheTextBack) {
  for (const std::string text : {"Die Dosis beträgt 2,5 mg zweimal täglich.", "Send 1,250 € to Müller & Söhne GmbH",
                                 "§ 823 Abs. 1 BGB", "  leading and trailing  ", "emoji 🙂 and ẞ"}) {
    const auto tokens = vocabulary().encode(text, true);
    ASSERT_FALSE(tokens.empty()) << text;
    EXPECT_EQ(vocabulary().decode(tokens, false), text);
    EXPECT_EQ(vocabulary().decode(tokens, true), text);
  }
  EXPECT_TRUE(vocabulary().encode("", true).empty());
}

TEST(TokenizerBridge, SpecialTokensAreOneTokenAndKeptUnlessSkipped) {
  const auto imEnd = vocabulary().convertTokenToId("<|im_end|>");
  ASSERT_TRUE(imEnd);
  const auto tokens = vocabulary().encode("done<|im_end|>", false);
  ASSERT_EQ(tokens.back(), *imEnd);
  EXPECT_EQ(vocabulary().decode(tokens, false), "done<|im_end|>");
  EXPECT_EQ(vocabulary().decode(tokens, true), "done");
}

TEST(TokenizerBridge, OptionalAnswersStayAbsent) {
  EXPECT_EQ(vocabulary().convertIdToToken(*vocabulary().convertTokenToId("<|im_end|>")), "<|im_end|>");
  EXPECT_FALSE(vocabulary().convertTokenToId("<|no such token|>"));
  EXPECT_FALSE(vocabulary().convertIdToToken(-1));
  EXPECT_FALSE(vocabulary().convertIdToToken(vocabulary().vocabularySize()));
  EXPECT_EQ(vocabulary().eosToken(), "<|endoftext|>");
  EXPECT_EQ(vocabulary().eosTokenId(), vocabulary().convertTokenToId("<|endoftext|>"));
  EXPECT_FALSE(vocabulary().unknownToken()) << "the byte-level vocabulary has no unknown token";
  EXPECT_FALSE(vocabulary().unknownTokenId());
}

struct TemplateCase {
  const char* name;
  bool writtenModel;         // the test model's template has the thinking switch; the vocabulary's has not
  std::optional<Json> context;
  std::string ending;
};

class ChatTemplate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(ChatTemplate, RendersTheMessagesAndTheThinkingSwitch) {
  const auto& c = GetParam();
  const TokenizerBridge bridge = c.writtenModel
                                     ? TransformersLoader().load(testing::TinyModels::fileIn(testing::tinyModels().random))
                                     : vocabulary();
  const std::vector<ChatMessage> messages{{"system", "Be brief."}, {"user", "Hallo Welt"}};
  const std::string text = bridge.renderChatTemplate(messages, c.context);
  EXPECT_EQ(text, "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nHallo Welt<|im_end|>\n" + c.ending);
  EXPECT_EQ(bridge.applyChatTemplate(messages, c.context), bridge.encode(text, false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatTemplate,
    ::testing::Values(
        TemplateCase{"switchedOff", true, Json{{"enable_thinking", false}},
                     "<|im_start|>assistant\n<think>\n\n</think>\n\n"},
        TemplateCase{"switchedOn", true, Json{{"enable_thinking", true}}, "<|im_start|>assistant\n"},
        TemplateCase{"noContext", true, std::nullopt, "<|im_start|>assistant\n"},
        TemplateCase{"textFalseIsNotTheBoolean", true, Json{{"enable_thinking", "false"}}, "<|im_start|>assistant\n"},
        TemplateCase{"templateWithoutTheSwitch", false, Json{{"enable_thinking", false}}, "<|im_start|>assistant\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenizerBridge, AModelWithoutAChatTemplateLoadsButCannotPreparePrompts) {
  testing::TempDir dir;
  const auto file = dir / "no-template.gguf";
  {
    gguf_init_params read{true, nullptr};
    std::unique_ptr<gguf_context, decltype(&gguf_free)> source(
        gguf_init_from_file(tools::defaultVocabularyFile().c_str(), read), gguf_free);
    ASSERT_TRUE(source);
    std::unique_ptr<gguf_context, decltype(&gguf_free)> copy(gguf_init_empty(), gguf_free);
    gguf_set_kv(copy.get(), source.get());
    gguf_remove_key(copy.get(), "tokenizer.chat_template");
    ASSERT_TRUE(gguf_write_to_file(copy.get(), file.c_str(), false));
  }
  const TokenizerBridge bridge = TransformersLoader().load(file);
  EXPECT_FALSE(bridge.encode("still encodes", false).empty());
  try {
    bridge.applyChatTemplate({{"user", "x"}}, std::nullopt);
    ADD_FAILURE() << "no template, no prompt";
  } catch (const TokenizerError& error) {
    EXPECT_EQ(error.kind(), TokenizerError::Kind::missingChatTemplate);
    EXPECT_EQ(error.localizedDescription(), "The language model has no chat template.");
  }
}

TEST(TokenizerBridge, AnUnreadableFileFailsTheLoadWithItsName) {
  testing::TempDir dir;
  testing::writeFile(dir / "broken.gguf", "not a model");
  try {
    TransformersLoader().load(dir / "broken.gguf");
    ADD_FAILURE() << "a broken file must not load";
  } catch (const TokenizerError& error) {
    EXPECT_EQ(error.kind(), TokenizerError::Kind::unreadable);
    EXPECT_EQ(error.localizedDescription(), "The model file \"broken.gguf\" could not be loaded.");
  }
}

}  // namespace
}  // namespace talvenor
