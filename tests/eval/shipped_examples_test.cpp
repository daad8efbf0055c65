// The evaluation folder shipped with the program: every case file decodes,
// every recording can be read and has its expected text.
#include <gtest/gtest.h>

#include "core/base/json_io.h"
#include "eval/audio_file_reader.h"
#include "eval/case_file.h"
#include "eval/text_compare.h"

namespace talvenor::eval {
namespace {

const std::filesystem::path kExamples = TALVENOR_EXAMPLES;

TEST(ShippedExamples, EveryCaseFileDecodes) {
  const auto files = caseFilesAt(kExamples / "cases");
  ASSERT_GE(files.size(), 3u);
  bool german = false, english = false, vocabulary = false;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto bytes = readWholeFile(file);
    ASSERT_TRUE(bytes);
    std::string reason;
    const auto decoded = decodeCaseFile(*bytes, &reason);
    ASSERT_TRUE(decoded) << reason;
    EXPECT_FALSE(decoded->cases.empty());
    german = german || decoded->language == std::optional<std::string>("de");
    english = english || decoded->language == std::optional<std::string>("en");
    vocabulary = vocabulary || decoded->isVocabularyFile();
  }
  EXPECT_TRUE(german && english && vocabulary);
}

TEST(ShippedExamples, EveryRecordingIsReadableAndHasItsExpectedText) {
  const auto recordings = audioFilesIn(kExamples / "audio");
  ASSERT_GE(recordings.size(), 4u);
  for (const auto& recording : recordings) {
    SCOPED_TRACE(recording.string());
    const std::vector<float> samples = readAudioFile16kMono(recording);
    EXPECT_GT(samples.size(), 16000u);  // at least a second of speech
    EXPECT_TRUE(std::filesystem::exists(kExamples / "expected" / (recording.stem().string() + ".txt")));
  }
}

}  // namespace
}  // namespace talvenor::eval
