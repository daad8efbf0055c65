#include "audio/downloading_speech_component.h"

#include <optional>
#include <vector>

#include "cleanup/download_errors.h"

namespace talvenor {

namespace {

// The hand copy a failed download names, when it names one.
std::optional<LocalCopyRefused> refusedCopyIn(const std::exception_ptr& error) {
  for (const auto& link : DownloadErrors::chain(error)) {
    try {
      std::rethrow_exception(link);
    } catch (const LocalCopyRefused& refused) {
      return refused;
    } catch (...) {
    }
  }
  return std::nullopt;
}

// Throws `refused` with the network failure beneath `original` as its cause,
// so the error still counts as the network's.
[[noreturn]] void throwRefusedWithCause(const LocalCopyRefused& refused, const std::exception_ptr& original) {
  std::exception_ptr cause = original;
  try {
    std::rethrow_exception(original);
  } catch (const std::nested_exception& nested) {
    if (nested.nested_ptr()) cause = nested.nested_ptr();
  } catch (...) {
  }
  try {
    std::rethrow_exception(cause);
  } catch (...) {
    std::throw_with_nested(refused);
  }
}

}  // namespace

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
  std::exception_ptr detectorRefused;
  try {
    downloader.downloadInto(detectorFolder, kDetectorModel.repository, "main", {kDetectorModel.file}, false, {},
                             token);
  } catch (...) {
    // A hand copy that cannot be used: the recogniser's copy is looked at
    // too, so that the user hears of both files at once.
    detectorRefused = std::current_exception();
    if (!refusedCopyIn(detectorRefused)) throw;
  }
  try {
    downloader.downloadInto(
        recognizerFolder, kRecognizerModel.repository, "main", {kRecognizerModel.file}, false,
        [&progress](const MirrorDownloader::Progress& p) {
          if (progress) progress(p.total > 0 ? static_cast<double>(p.completed) / static_cast<double>(p.total) : 1.0);
        },
        token);
  } catch (...) {
    if (!detectorRefused) throw;
    const auto first = refusedCopyIn(detectorRefused);
    const auto second = refusedCopyIn(std::current_exception());
    if (!second || second->reason() != first->reason()) std::rethrow_exception(detectorRefused);
    std::vector<std::string> paths = first->paths();
    paths.insert(paths.end(), second->paths().begin(), second->paths().end());
    throwRefusedWithCause(LocalCopyRefused(first->reason(), std::move(paths)), detectorRefused);
  }
  if (detectorRefused) std::rethrow_exception(detectorRefused);
  return inner_->loadRecognizer(folder, progress);
}

std::unique_ptr<VoiceActivityDetector> DownloadingSpeechComponent::loadDetector(
    const std::optional<std::filesystem::path>& folder, const VoiceActivitySettings& settings) {
  return inner_->loadDetector(folder, settings);
}

void DownloadingSpeechComponent::cancel() { cancellation_.cancel(); }

}  // namespace talvenor
