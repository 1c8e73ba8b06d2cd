#include "dictation/services.h"

#include "audio/recording_manager.h"
#include "models/model_manager.h"
#include "shortcuts/shortcut_module.h"
#include "transcription/language.h"
#include "transcription/transcription_manager.h"

namespace murmex::dictation {
namespace {

class ManagerRecording final : public RecordingControl {
 public:
  explicit ManagerRecording(std::shared_ptr<audio::AudioRecordingManager> manager) : manager_(std::move(manager)) {}
  Status ensure_recorder() override { return manager_->ensure_recorder(); }
  Status try_start_recording(std::string_view binding_id, audio::VadMode mode) override {
    return manager_->try_start_recording(binding_id, mode);
  }
  bool recording_in_progress() const override { return manager_->recording_in_progress(); }
  std::uint64_t current_stop_generation() const override { return manager_->current_stop_generation(); }
  void cancel_recording() override { manager_->cancel_recording(); }
  std::optional<std::vector<float>> stop_recording(std::string_view binding_id, std::uint64_t generation,
                                                   const settings::AppSettings& settings) override {
    return manager_->stop_recording(binding_id, generation, settings);
  }
  void apply_mute_while_recording() override { manager_->apply_mute_while_recording(); }
  void remove_mute() override { manager_->remove_mute(); }

 private:
  std::shared_ptr<audio::AudioRecordingManager> manager_;
};

class ManagerTranscription final : public TranscriptionControl {
 public:
  explicit ManagerTranscription(std::shared_ptr<transcription::TranscriptionManager> manager)
      : manager_(std::move(manager)) {}
  void initiate_model_load() override { manager_->initiate_model_load(); }
  bool start_stream() override { return manager_->start_stream(); }
  void cancel_stream_worker() override { manager_->cancel_stream_worker(); }
  bool set_chat_stream_mode(bool on) override { return manager_->set_chat_stream_mode(on); }
  Result<std::optional<std::string>> finalize_live_stream() override { return manager_->finalize_live_stream(); }
  Result<transcription::EngineText> transcribe(std::vector<float> samples,
                                               const settings::AppSettings& settings) override {
    return manager_->transcribe_uncleaned(std::move(samples), settings);
  }
  transcription::LiveTypingFinish finish_live_typing(std::string_view transcript,
                                                     const settings::AppSettings& settings) override {
    return manager_->finish_live_typing(transcript, settings);
  }
  bool stream_began() const override { return manager_->stream_began(); }
  void maybe_unload_immediately(std::string_view reason, const settings::AppSettings& settings) override {
    manager_->maybe_unload_immediately(reason, settings);
  }
  std::optional<std::string> current_model_id() const override { return manager_->current_model_id(); }
  std::string resolve_language_for_model(std::string_view selected, const models::ModelInfo& model) const override {
    return transcription::resolve_language_for_model(selected, model.supported_languages,
                                                     model.supports_language_detection);
  }

 private:
  std::shared_ptr<transcription::TranscriptionManager> manager_;
};

class ModuleCancelHotkey final : public CancelHotkey {
 public:
  explicit ModuleCancelHotkey(std::weak_ptr<shortcuts::ShortcutModule> module) : module_(std::move(module)) {}
  void register_cancel_shortcut(std::string_view dictation_binding) override {
    if (auto module = module_.lock()) module->register_cancel_shortcut(dictation_binding);
  }
  void unregister_cancel_shortcut() override {
    if (auto module = module_.lock()) module->unregister_cancel_shortcut();
  }

 private:
  std::weak_ptr<shortcuts::ShortcutModule> module_;
};

}  // namespace

std::shared_ptr<RecordingControl> recording_control(std::shared_ptr<audio::AudioRecordingManager> manager) {
  return std::make_shared<ManagerRecording>(std::move(manager));
}

std::shared_ptr<TranscriptionControl> transcription_control(
    std::shared_ptr<transcription::TranscriptionManager> manager) {
  return std::make_shared<ManagerTranscription>(std::move(manager));
}

ModelLookup model_lookup(std::shared_ptr<models::ModelManager> manager) {
  return [manager = std::move(manager)](std::string_view id) { return manager->lookup_model_info(id); };
}

std::shared_ptr<CancelHotkey> module_cancel_hotkey(std::weak_ptr<shortcuts::ShortcutModule> module) {
  return std::make_shared<ModuleCancelHotkey>(std::move(module));
}

}  // namespace murmex::dictation
