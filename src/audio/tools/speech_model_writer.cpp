#include "audio/tools/speech_model_writer.h"

#include "cleanup/mirror_downloader.h"

#include <ggml.h>

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvenor::tools {
namespace {

constexpr uint32_t kMagic = 0x67676d6c;  // "ggml"

class ModelFile {
 public:
  ModelFile(const std::filesystem::path& path, uint32_t seed) : out_(path, std::ios::binary), random_(seed) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }
  ~ModelFile() = default;

  void i32(int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void u32(uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  enum class Fill { random, ones, zeros, constant };

  // One tensor record: dims, name length, type, sizes, name, data.
  void tensor(const std::string& name, std::vector<int32_t> ne, ggml_type type, Fill fill, float scale = 0) {
    i32(static_cast<int32_t>(ne.size()));
    i32(static_cast<int32_t>(name.size()));
    i32(static_cast<int32_t>(type));
    int64_t count = 1;
    for (int32_t n : ne) {
      i32(n);
      count *= n;
    }
    bytes(name);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr int64_t kChunk = 1 << 16;
    std::vector<float> values;
    std::vector<ggml_fp16_t> halves;
    for (int64_t done = 0; done < count; done += kChunk) {
      const int64_t n = std::min(kChunk, count - done);
      values.resize(static_cast<size_t>(n));
      for (auto& v : values) {
        switch (fill) {
          case Fill::random: v = uniform(random_) * scale; break;
          case Fill::ones: v = 1; break;
          case Fill::zeros: v = 0; break;
          case Fill::constant: v = scale; break;
        }
      }
      if (type == GGML_TYPE_F16) {
        halves.resize(values.size());
        for (size_t k = 0; k < values.size(); ++k) halves[k] = ggml_fp32_to_fp16(values[k]);
        out_.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(halves.size() * 2));
      } else if (type == GGML_TYPE_I32) {
        for (size_t k = 0; k < values.size(); ++k) i32(static_cast<int32_t>(values[k]));
      } else {
        out_.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
      }
    }
  }

  // A small tensor with the given 32-bit values.
  void tensor(const std::string& name, std::vector<int32_t> ne, ggml_type type, const std::vector<float>& values) {
    i32(static_cast<int32_t>(ne.size()));
    i32(static_cast<int32_t>(name.size()));
    i32(static_cast<int32_t>(type));
    for (int32_t n : ne) i32(n);
    bytes(name);
    out_.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
  }

  void finish() {
    out_.flush();
    if (!out_) throw std::runtime_error("writing the model failed");
  }

  std::mt19937& random() { return random_; }

 private:
  std::ofstream out_;
  std::mt19937 random_;
};

float fanIn(int32_t inputs) { return 1.0f / std::sqrt(static_cast<float>(inputs)); }

// Word pieces of the vocabulary: "▁" starts a word.
std::string piece(int32_t id) {
  if (id == 0) return "<unk>";
  static const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ta", "ri", "su", "ve", "do", "pa", "ge", "hu"};
  if (id % 11 == 5) return ".";
  if (id % 11 == 7) return ",";
  std::string text = kSyllables[id % 12];
  text += kSyllables[(id / 12) % 12];
  if (id % 3 == 1) return "\xE2\x96\x81" + text;
  return text;
}

}  // namespace

ParakeetModelShape ParakeetModelShape::real() {
  ParakeetModelShape s;
  // Random weights of these shapes favour one token by a near-constant
  // margin under 1: without the bias it comes on almost every frame (about
  // 130 a second), with it never. Speech's few tokens a second cost about
  // 0.4 ms each at 8 threads, which the figures then leave out.
  s.blankBias = 2.0f;
  return s;
}

ParakeetModelShape ParakeetModelShape::tiny() {
  ParakeetModelShape s;
  s.vocabulary = 96;
  s.audioContext = 3000;
  s.state = 64;
  s.heads = 2;
  s.layers = 1;
  s.subsamplingChannels = 8;
  s.predictionDim = 32;
  s.predictionLayers = 1;
  return s;
}

void writeParakeetModel(const std::filesystem::path& path, const ParakeetModelShape& s, uint32_t seed) {
  using Fill = ModelFile::Fill;
  ModelFile f(path, seed);
  f.u32(kMagic);
  for (int32_t v : {s.vocabulary, s.audioContext, s.state, s.heads, s.layers, s.mels, s.f16 ? 1 : 0, s.fft,
                    s.subsampling, s.subsamplingChannels, s.convKernel, s.predictionDim, s.predictionLayers,
                    s.durations, s.maxTokensPerStep}) {
    f.i32(v);
  }
  // Mel filter bank: triangles over the FFT bins.
  const int32_t bins = s.fft / 2 + 1;
  f.i32(s.mels);
  f.i32(bins);
  for (int32_t m = 0; m < s.mels; ++m) {
    const double centre = (m + 1.0) * (bins - 1) / (s.mels + 1.0);
    const double width = std::max(1.0, static_cast<double>(bins) / s.mels);
    for (int32_t b = 0; b < bins; ++b) f.f32(static_cast<float>(std::max(0.0, 1.0 - std::abs(b - centre) / width)));
  }
  // Hann window over 25 ms.
  const int32_t window = 400;
  f.i32(window);
  for (int32_t i = 0; i < window; ++i) {
    f.f32(static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / window)));
  }
  for (int32_t d = 0; d < s.durations; ++d) f.u32(static_cast<uint32_t>(d));
  f.i32(s.vocabulary);
  for (int32_t id = 0; id < s.vocabulary; ++id) {
    const std::string p = piece(id);
    f.u32(static_cast<uint32_t>(p.size()));
    f.bytes(p);
  }

  const ggml_type w = s.f16 ? GGML_TYPE_F16 : GGML_TYPE_F32;
  const ggml_type F = GGML_TYPE_F32;
  const int32_t st = s.state, ch = s.subsamplingChannels, pd = s.predictionDim;
  const int32_t preFeatures = (s.mels / s.subsampling) * ch;

  f.tensor("encoder.pre_encode.out.weight", {preFeatures, st}, w, Fill::random, fanIn(preFeatures));
  f.tensor("encoder.pre_encode.out.bias", {st}, F, Fill::zeros);
  for (const char* conv : {"0", "2", "5"}) {
    f.tensor(std::string("encoder.pre_encode.conv.") + conv + ".weight", {3, 3, 1, ch}, F, Fill::random, fanIn(9));
    f.tensor(std::string("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, ch, 1}, F, Fill::zeros);
  }
  for (const char* conv : {"3", "6"}) {
    f.tensor(std::string("encoder.pre_encode.conv.") + conv + ".weight", {1, 1, ch, ch}, F, Fill::random, fanIn(ch));
    f.tensor(std::string("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, ch, 1}, F, Fill::zeros);
  }
  for (int32_t l = 0; l < s.layers; ++l) {
    const std::string p = "encoder.layers." + std::to_string(l) + ".";
    auto norm = [&](const std::string& name) {
      f.tensor(p + name + ".weight", {st}, F, Fill::ones);
      f.tensor(p + name + ".bias", {st}, F, Fill::zeros);
    };
    norm("norm_feed_forward1");
    f.tensor(p + "feed_forward1.linear1.weight", {st, 4 * st}, w, Fill::random, fanIn(st));
    f.tensor(p + "feed_forward1.linear2.weight", {4 * st, st}, w, Fill::random, fanIn(4 * st));
    norm("norm_conv");
    f.tensor(p + "conv.pointwise_conv1.weight", {st, 2 * st}, w, Fill::random, fanIn(st));
    f.tensor(p + "conv.depthwise_conv.weight", {s.convKernel, st}, F, Fill::random, fanIn(s.convKernel));
    f.tensor(p + "conv.batch_norm.weight", {st}, F, Fill::ones);
    f.tensor(p + "conv.batch_norm.bias", {st}, F, Fill::zeros);
    f.tensor(p + "conv.batch_norm.running_mean", {st}, F, Fill::zeros);
    f.tensor(p + "conv.batch_norm.running_var", {st}, F, Fill::ones);
    f.tensor(p + "conv.batch_norm.num_batches_tracked", {1}, GGML_TYPE_I32, Fill::zeros);
    f.tensor(p + "conv.pointwise_conv2.weight", {st, st}, w, Fill::random, fanIn(st));
    norm("norm_self_att");
    f.tensor(p + "self_attn.pos_bias_u", {st / s.heads, s.heads}, F, Fill::random, 0.1f);
    f.tensor(p + "self_attn.pos_bias_v", {st / s.heads, s.heads}, F, Fill::random, 0.1f);
    for (const char* m : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"}) {
      f.tensor(p + "self_attn." + m + ".weight", {st, st}, w, Fill::random, fanIn(st));
    }
    norm("norm_feed_forward2");
    f.tensor(p + "feed_forward2.linear1.weight", {st, 4 * st}, w, Fill::random, fanIn(st));
    f.tensor(p + "feed_forward2.linear2.weight", {4 * st, st}, w, Fill::random, fanIn(4 * st));
    norm("norm_out");
  }
  f.tensor("decoder.prediction.embed.weight", {pd, s.vocabulary + 1}, w, Fill::random, 1.0f);
  for (int32_t l = 0; l < s.predictionLayers; ++l) {
    const std::string n = std::to_string(l);
    f.tensor("decoder.prediction.dec_rnn.lstm.weight_ih_l" + n, {pd, 4 * pd}, w, Fill::random, fanIn(pd));
    f.tensor("decoder.prediction.dec_rnn.lstm.weight_hh_l" + n, {pd, 4 * pd}, w, Fill::random, fanIn(pd));
    f.tensor("decoder.prediction.dec_rnn.lstm.bias_h_l" + n, {4 * pd}, F, Fill::zeros);
  }
  const int32_t jointOut = s.vocabulary + s.durations + 1;
  f.tensor("joint.pred.weight", {pd, pd}, w, Fill::random, fanIn(pd));
  f.tensor("joint.pred.bias", {pd}, F, Fill::zeros);
  f.tensor("joint.enc.weight", {st, pd}, w, Fill::random, fanIn(st));
  f.tensor("joint.enc.bias", {pd}, F, Fill::zeros);
  f.tensor("joint.joint_net.2.weight", {pd, jointOut}, w, Fill::random, fanIn(pd));
  std::vector<float> jointBias(static_cast<size_t>(jointOut), 0.0f);
  jointBias[static_cast<size_t>(s.vocabulary)] = s.blankBias;
  f.tensor("joint.joint_net.2.bias", {jointOut}, F, jointBias);
  f.finish();
}

void writeVoiceActivityModel(const std::filesystem::path& path, DetectorVerdict verdict, uint32_t seed) {
  using Fill = ModelFile::Fill;
  ModelFile f(path, seed);
  f.u32(kMagic);
  const std::string type = "silero-16k";
  f.i32(static_cast<int32_t>(type.size()));
  f.bytes(type);
  for (int32_t v : {5, 1, 2}) f.i32(v);  // version
  f.i32(512);                            // window
  f.i32(64);                             // context
  struct Layer {
    int32_t in, out, kernel;
  };
  const Layer layers[] = {{129, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};
  f.i32(4);
  for (const auto& l : layers) {
    f.i32(l.in);
    f.i32(l.out);
    f.i32(l.kernel);
  }
  const int32_t hidden = 128;
  for (int32_t v : {hidden, hidden, hidden, 1}) f.i32(v);  // lstm input, lstm hidden, final in, final out

  f.tensor("_model.stft.forward_basis_buffer", {256, 1, 258}, GGML_TYPE_F16, Fill::random, 1.0f / 16);
  for (int i = 0; i < 4; ++i) {
    const std::string p = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
    f.tensor(p + "weight", {layers[i].kernel, layers[i].in, layers[i].out}, GGML_TYPE_F16, Fill::random,
             fanIn(layers[i].kernel * layers[i].in));
    f.tensor(p + "bias", {layers[i].out}, GGML_TYPE_F32, Fill::zeros);
  }
  f.tensor("_model.decoder.rnn.weight_ih", {hidden, 4 * hidden}, GGML_TYPE_F32, Fill::random, fanIn(hidden));
  f.tensor("_model.decoder.rnn.weight_hh", {hidden, 4 * hidden}, GGML_TYPE_F32, Fill::random, fanIn(hidden));
  f.tensor("_model.decoder.rnn.bias_ih", {4 * hidden}, GGML_TYPE_F32, Fill::zeros);
  f.tensor("_model.decoder.rnn.bias_hh", {4 * hidden}, GGML_TYPE_F32, Fill::zeros);
  if (verdict == DetectorVerdict::random) {
    f.tensor("_model.decoder.decoder.2.weight", {hidden, 1}, GGML_TYPE_F16, Fill::random, fanIn(hidden));
    f.tensor("_model.decoder.decoder.2.bias", {1}, GGML_TYPE_F32, Fill::zeros);
  } else {
    // Output = sigmoid(bias): near 1 or near 0 for every window.
    f.tensor("_model.decoder.decoder.2.weight", {hidden, 1}, GGML_TYPE_F16, Fill::zeros);
    f.tensor("_model.decoder.decoder.2.bias", {1}, GGML_TYPE_F32, Fill::constant,
             verdict == DetectorVerdict::alwaysSpeech ? 12.0f : -12.0f);
  }
  f.finish();
}

void writeSpeechModels(const std::filesystem::path& folder, const ParakeetModelShape& shape,
                       DetectorVerdict verdict, uint32_t seed) {
  const auto speech = folder / "parakeet-tdt-0.6b-v3-coreml";
  const auto vad = folder / "vad";
  std::filesystem::create_directories(speech);
  std::filesystem::create_directories(vad);
  writeParakeetModel(speech / "parakeet-tdt-0.6b-v3-f16.bin", shape, seed);
  writeVoiceActivityModel(vad / "ggml-silero-v5.1.2.bin", verdict, seed + 1);
  // Recorded as complete, so that the program's loading uses them without
  // asking the model server (tests and the evaluation run offline).
  for (const auto& [dir, name] : {std::pair{speech, "parakeet-tdt-0.6b-v3-f16.bin"},
                                  std::pair{vad, "ggml-silero-v5.1.2.bin"}}) {
    MirrorDownloader::Entry entry;
    entry.type = "file";
    entry.path = name;
    entry.size = static_cast<std::int64_t>(std::filesystem::file_size(dir / name));
    MirrorDownloader::Manifest manifest;
    manifest.entries = {entry};
    manifest.verified[entry.path] = entry.verificationKey();
    manifest.write(dir);
  }
}

}  // namespace talvenor::tools
