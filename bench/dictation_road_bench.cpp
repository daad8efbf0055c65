// The dictation road against the bare speech engine, and the start of a
// recording against the first sample, as the user feels them:
//  - key release -> text handed to the inserter, for 10 s of espeak-ng
//    speech, against the engine's own warm time on the same samples (the
//    road adds the queue hops, the worker and the text pipeline; goal: at
//    most 1.05 times the engine);
//  - key press -> first sample recorded from PulseAudio (goal: 50 ms), under
//    scripts/test-session.sh.
// Real shapes: talvenor-write-speech-models DIR --real --vad=speech, then
// TALVENOR_BENCH_SPEECH_MODELS=DIR. Without it a tiny model is written.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "app/engine_adapters.h"
#include "app/stand_ins.h"
#include "audio/tools/speech_model_writer.h"
#include "audio/whisper_speech_component.h"
#include "core/base/log.h"
#include "core/base/settings_file.h"
#include "state/app_state.h"
#include "state/program_rule_passes.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "platform/frontmost/fake_frontmost.h"
#include "bench_state.h"

namespace {

using namespace talvenor;
using Clock = std::chrono::steady_clock;
using bench::Parts;
using bench::ReplayRecorder;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The main thread's queue, pumped by the benchmark itself.
class PumpedQueue final : public MainQueue {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back({Clock::now(), std::move(task), {}});
    }
    posted_.notify_all();
  }
  TaskHandle postAfter(Seconds delay, std::function<void()> task) override {
    auto handle = TaskHandle::make();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back({Clock::now() + std::chrono::duration_cast<Clock::duration>(delay), std::move(task), handle});
    }
    posted_.notify_all();
    return handle;
  }
  // Runs what is due, after waiting at most `wait` for something to be posted.
  void pump(std::chrono::microseconds wait = std::chrono::microseconds(0)) {
    std::vector<Entry> due;
    {
      std::unique_lock lock(mutex_);
      if (wait.count() > 0) posted_.wait_for(lock, wait, [&] {
          const auto now = Clock::now();
          return std::any_of(tasks_.begin(), tasks_.end(), [&](const Entry& e) { return e.due <= now; });
        });
      const auto now = Clock::now();
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->due <= now) {
          due.push_back(std::move(*it));
          it = tasks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& e : due)
      if (!e.handle.isCancelled()) e.task();
  }

 private:
  struct Entry {
    Clock::time_point due;
    std::function<void()> task;
    TaskHandle handle;
  };
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Entry> tasks_;
};

class TimingInserter final : public TextInserterControl {
 public:
  void insert(const InsertionText& text, bool, InsertionMethod, std::function<void()> handedOver,
              std::function<void(InsertionOutcome)> done) override {
    handedAt = Clock::now();
    last = text.plain;
    handedOver();
    done(InsertionOutcome{});
  }
  bool copy(const InsertionText&, bool) override { return true; }
  void exclusive(std::function<void(std::function<void()> finished)> job) override { job([] {}); }
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override { done(nullptr); }
  void restoreClipboard(const ClipboardSnapshot&) override {}
  std::uint64_t clipboardChangeCount() override { return 0; }
  void clipboardText(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  void sendCopyKeystroke() override {}
  std::optional<Clock::time_point> handedAt;
  std::string last;
};

const char* kSpokenWords =
    "Der Patient stellt sich heute mit seit drei Tagen bestehenden Kopfschmerzen vor. "
    "Der Blutdruck beträgt hundertvierzig zu neunzig, die Temperatur ist normal. "
    "Wir empfehlen Ibuprofen vierhundert Milligramm bei Bedarf.";

// With random weights the engine's text is noise (one word of kilobytes, or
// nothing), which the rules would then spend their time on. The real engine
// does all its work and the words spoken are answered, so that the road
// handles the text a real engine gives.
class SpokenWords final : public TranscriptionEngine {
 public:
  explicit SpokenWords(std::shared_ptr<ParakeetEngine> engine) : engine_(std::move(engine)) {}
  std::string displayName() const override { return engine_->displayName(); }
  std::string transcribe(const std::vector<float>& samples, RecognitionLanguage language, bool mute) override {
    // Random weights of the real shapes emit no token at all.
    engine_->transcribe(samples, language, mute);
    return kSpokenWords;
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>& samples,
                                                        RecognitionLanguage language) override {
    return engine_->transcribeTimed(samples, language);
  }
  GatedTranscript transcribeGated(const std::vector<float>& samples, RecognitionLanguage language,
                                  std::optional<double> level) override {
    return engine_->transcribeGated(samples, language, level);
  }
  bool detectSpeech(const std::vector<float>& samples) noexcept override { return engine_->detectSpeech(samples); }

 private:
  std::shared_ptr<ParakeetEngine> engine_;
};

class SpokenWordsControl final : public SpeechEngineControl {
 public:
  explicit SpokenWordsControl(std::shared_ptr<ParakeetEngine> engine)
      : adapter_(engine), words_(std::make_shared<SpokenWords>(engine)) {}
  std::string displayName() const override { return adapter_.displayName(); }
  void load(LoadProgress progress, LoadDone done) override { adapter_.load(std::move(progress), std::move(done)); }
  std::shared_ptr<TranscriptionEngine> recognizer() const override { return words_; }

 private:
  SpeechEngineAdapter adapter_;
  std::shared_ptr<SpokenWords> words_;
};

// About ten seconds of German speech from espeak-ng, as 16 kHz mono floats.
std::vector<float> speech(const std::filesystem::path& folder) {
  const auto wav = folder / "speech.wav", raw = folder / "speech.raw";
  const std::string words = kSpokenWords;
  const std::string command = "espeak-ng -v de -w '" + wav.string() + "' '" + words + "' && sox '" + wav.string() +
                              "' -r 16000 -c 1 -e floating-point -b 32 -t raw '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  return samples;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / ("talvenor-road-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  std::filesystem::path models;
  if (const char* dir = std::getenv("TALVENOR_BENCH_SPEECH_MODELS")) {
    models = dir;
  } else {
    models = folder / "models";
    tools::writeSpeechModels(models, tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::alwaysSpeech, 5);
  }
  ::setenv("TALVENOR_MODELS_DIR", models.c_str(), 1);
  const std::vector<float> samples = speech(folder);
  if (samples.empty()) {
    std::fprintf(stderr, "espeak-ng and sox are needed\n");
    return 1;
  }

  PumpedQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  SettingsFile settings(folder / "settings.json");
  auto engine = std::make_shared<ParakeetEngine>(queue, std::make_shared<WhisperSpeechComponent>());
  FakeFrontmost desktop;
  desktop.front("org.gnome.TextEditor", "Text Editor");
  TimingInserter inserter;
  Parts parts(settings, [&] { return std::make_unique<ReplayRecorder>(samples); },
              [&] { return std::make_unique<SpokenWordsControl>(engine); });
  AppState::Environment env;
  env.queue = &queue;
  env.clock = &clock;
  env.wallClock = &wall;
  env.frontmost = &desktop;
  env.inserter = &inserter;
  env.passes = programRulePasses();
  AppState state(parts, env);
  state.loadSpeechModel();
  while (!state.speechModel().isReady() && !state.speechModel().isFailed()) queue.pump(std::chrono::milliseconds(5));
  if (!state.speechModel().isReady()) {
    std::fprintf(stderr, "the speech model did not load: %s\n", state.speechModel().message.c_str());
    return 1;
  }

  // The engine alone, called as the pipeline calls it (background voices gated).
  auto bare = [&] {
    const auto t0 = Clock::now();
    std::string text;
    std::thread([&] { text = engine->transcribe(samples, RecognitionLanguage::automatic, true); }).join();
    return msSince(t0);
  };
  // The program's own lines during a run, with their time after the key release.
  std::mutex linesMutex;
  std::vector<std::pair<Clock::time_point, std::string>> lines;
  appLog().addSink([&](const LogRecord& r) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(Clock::now(), r.message);
  });
  Clock::time_point releasedAt;
  auto road = [&] {
    {
      std::lock_guard lock(linesMutex);
      lines.clear();
    }
    inserter.handedAt.reset();
    state.handleHotkeyEvent(HotkeyEvent::pressed(false));
    queue.pump();
    const auto t0 = Clock::now();
    releasedAt = t0;
    state.handleHotkeyEvent(HotkeyEvent::released());
    while (!inserter.handedAt && !state.phase().isMessage()) queue.pump(std::chrono::milliseconds(5));
    const double ms = inserter.handedAt ? std::chrono::duration<double, std::milli>(*inserter.handedAt - t0).count()
                                        : -1;
    // Past the banners and timers of this round.
    for (int i = 0; i < 30; ++i) {
      queue.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (std::getenv("TALVENOR_BENCH_LINES")) {
      std::lock_guard lock(linesMutex);
      for (const auto& [at, text] : lines)
        std::fprintf(stderr, "%8.1f ms  %s\n", std::chrono::duration<double, std::milli>(at - releasedAt).count(), text.c_str());
      std::fprintf(stderr, "%8.1f ms  (handed to the inserter)\n", ms);
    }
    return ms;
  };
  bare();  // warm
  road();
  std::vector<double> bareTimes, roadTimes;
  for (int i = 0; i < 6; ++i) {
    // Turn about, so that a busy machine slows both alike.
    if (i % 2 == 0) {
      bareTimes.push_back(bare());
      roadTimes.push_back(road());
    } else {
      roadTimes.push_back(road());
      bareTimes.push_back(bare());
    }
  }
  std::printf("inserted text: %zu bytes, %s\n", inserter.last.size(), inserter.last.substr(0, 300).c_str());
  std::printf("speech %.1f s, model %s\n", static_cast<double>(samples.size()) / 16000,
              std::getenv("TALVENOR_BENCH_SPEECH_MODELS") ? "as given" : "tiny");
  std::printf("key release -> text to the inserter: median %.0f ms\n", median(roadTimes));
  std::printf("bare engine, warm, same samples:      median %.0f ms\n", median(bareTimes));
  std::printf("ratio: %.3f (goal <= 1.05)\n", median(roadTimes) / median(bareTimes));

  // Key press -> first sample, through the program's recorder, from a
  // source that runs like a microphone: the null sink's monitor of the test
  // session wakes only every two seconds while nothing plays.
  PulseCaptureEngine probe;
  std::optional<std::uint32_t> source;
  if (probe.sourceIndex("talvenor_test.monitor") &&
      std::system("pactl load-module module-sine-source source_name=talvenor_bench_sine >/dev/null") == 0)
    source = probe.sourceIndex("talvenor_bench_sine");
  if (!source) {
    std::printf("key press -> first sample: skipped (no test PulseAudio server)\n");
  } else {
    RecorderAdapter* adapter = nullptr;
    Parts pulseParts(settings,
                     [&] {
                       auto a = std::make_unique<RecorderAdapter>(std::make_unique<AudioRecorder>(
                           [] { return std::make_unique<PulseCaptureEngine>(); }, queue, wall));
                       adapter = a.get();
                       return a;
                     },
                     [&] { return std::make_unique<SpeechEngineAdapter>(engine); });
    AppState live(pulseParts, env);
    live.setSpeechModel(ModelState::ready());
    live.store().setPlaySounds(false);
    live.recorder().setInputDevice(*source);
    std::vector<double> starts;
    for (int i = 0; i < 10; ++i) {
      const auto t0 = Clock::now();
      live.handleHotkeyEvent(HotkeyEvent::pressed(false));
      while (adapter->recorder().buffer().count() == 0 && msSince(t0) < 2000) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      starts.push_back(msSince(t0));
      live.cancelRecording();
      for (int k = 0; k < 5; ++k) {
        queue.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::printf("key press -> first sample: median %.1f ms, worst %.1f ms (goal <= 50 ms)\n", median(starts),
                *std::max_element(starts.begin(), starts.end()));
    [[maybe_unused]] int unloaded = std::system("pactl unload-module module-sine-source >/dev/null 2>&1");
  }
  std::filesystem::remove_all(folder);
  return 0;
}
