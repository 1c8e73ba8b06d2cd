#include "assembly/retry_transcriber.h"

#include <utility>

#include "audio/wav_reader.h"
#include "dictation/output_processing.h"

namespace murmex::assembly {
namespace {

class ManagerRetryTranscriber final : public history::RetryTranscriber {
public:
  ManagerRetryTranscriber(
      AppHandle app,
      std::shared_ptr<transcription::TranscriptionManager> manager,
      std::shared_ptr<const dictation::DictationServices> services)
      : app_(std::move(app)), manager_(std::move(manager)),
        services_(std::move(services)) {}

  Result<std::vector<float>>
  read_wav_samples(const std::filesystem::path &path) override {
    return audio::read_wav_samples(path);
  }
  void initiate_model_load() override { manager_->initiate_model_load(); }
  Result<std::string> transcribe(const std::vector<float> &samples) override {
    return manager_->transcribe(samples);
  }
  history::ProcessedOutput
  process_transcription_output(const std::string &transcript,
                               bool post_process) override {
    auto out = dictation::process_transcription_output(
        app_, *services_, transcript, post_process);
    return {std::move(out.final_text), std::move(out.post_processed_text),
            std::move(out.prompt_text)};
  }

private:
  AppHandle app_;
  std::shared_ptr<transcription::TranscriptionManager> manager_;
  std::shared_ptr<const dictation::DictationServices> services_;
};

} // namespace

std::shared_ptr<history::RetryTranscriber> retry_transcriber(
    const AppHandle &app,
    std::shared_ptr<transcription::TranscriptionManager> manager,
    std::shared_ptr<const dictation::DictationServices> services) {
  return std::make_shared<ManagerRetryTranscriber>(app, std::move(manager),
                                                   std::move(services));
}

}  // namespace murmex::assembly
