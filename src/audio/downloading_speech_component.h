#pragma once
// The speech component of the program: before the recogniser is loaded, its
// model files are brought from the model server into the models folder, the
// detector's into the sibling folder "vad" and the recogniser's with the
// progress reported, through the program's downloader (resumable, checked,
// recorded in each folder's manifest). Files that are already complete are
// used without a request. The loading itself is the inner component's.
#include <filesystem>
#include <memory>
#include <string>

#include "audio/speech_component.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/cancellation.h"

namespace talvenor {

// One model file on the model server and the subfolder it goes to.
struct SpeechModelFile {
  const char* repository;
  const char* file;
  const char* subfolder;
};
inline constexpr SpeechModelFile kRecognizerModel{"ggml-org/parakeet-GGUF", "parakeet-tdt-0.6b-v3-f16.bin",
                                                  "parakeet-tdt-0.6b-v3-coreml"};
inline constexpr SpeechModelFile kDetectorModel{"ggml-org/whisper-vad", "ggml-silero-v5.1.2.bin", "vad"};

class DownloadingSpeechComponent final : public SpeechComponent {
 public:
  // `downloader` brings the files (its host is the model server);
  // `modelsFolder` holds the subfolders when the engine names no folder.
  DownloadingSpeechComponent(std::shared_ptr<SpeechComponent> inner, MirrorDownloader downloader,
                             std::filesystem::path modelsFolder);

  // Downloads both models, then loads the recogniser. A failed download is
  // thrown as it is (the engine keeps it as the cause of its error).
  std::unique_ptr<SpeechRecognizer> loadRecognizer(const std::optional<std::filesystem::path>& folder,
                                                   const LoadProgress& progress) override;
  std::unique_ptr<VoiceActivityDetector> loadDetector(const std::optional<std::filesystem::path>& folder,
                                                      const VoiceActivitySettings& settings) override;
  void cancel() override;

 private:
  std::shared_ptr<SpeechComponent> inner_;
  MirrorDownloader downloader_;
  std::filesystem::path modelsFolder_;
  CancellationSource cancellation_;
};

}  // namespace talvenor
