#include "audio/downloading_speech_component.h"

namespace talvenor {

DownloadingSpeechComponent::DownloadingSpeechComponent(std::shared_ptr<SpeechComponent> inner,
                                                       MirrorDownloader downloader, std::filesystem::path modelsFolder)
    : inner_(std::move(inner)), downloader_(std::move(downloader)), modelsFolder_(std::move(modelsFolder)) {}

std::unique_ptr<SpeechRecognizer> DownloadingSpeechComponent::loadRecognizer(
    const std::optional<std::filesystem::path>& folder, const LoadProgress& progress) {
  const std::filesystem::path recognizerFolder = folder ? *folder : modelsFolder_ / kRecognizerModel.subfolder;
  // The engine keeps the detector beside the recogniser, in either layout.
  const std::filesystem::path detectorFolder = recognizerFolder.parent_path() / kDetectorModel.subfolder;
  const CancellationToken token = cancellation_.token();
  // A file copied straight into the models folder is found by its name.
  MirrorDownloader downloader = downloader_;
  downloader.local.copyFolders = {recognizerFolder.parent_path()};

  // The detector first: it is small, and a missing one would leave the
  // engine without voice-activity detection for the rest of the run.
  downloader.downloadInto(detectorFolder, kDetectorModel.repository, "main", {kDetectorModel.file}, false, {},
                           token);
  downloader.downloadInto(
      recognizerFolder, kRecognizerModel.repository, "main", {kRecognizerModel.file}, false,
      [&progress](const MirrorDownloader::Progress& p) {
        if (progress) progress(p.total > 0 ? static_cast<double>(p.completed) / static_cast<double>(p.total) : 1.0);
      },
      token);
  return inner_->loadRecognizer(folder, progress);
}

std::unique_ptr<VoiceActivityDetector> DownloadingSpeechComponent::loadDetector(
    const std::optional<std::filesystem::path>& folder, const VoiceActivitySettings& settings) {
  return inner_->loadDetector(folder, settings);
}

void DownloadingSpeechComponent::cancel() { cancellation_.cancel(); }

}  // namespace talvenor
