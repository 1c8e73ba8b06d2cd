// The clean-up of a download registration: while armed, dropping the guard
// (any way the download ends other than success, the task being discarded
// included) marks the model as not downloading and removes its cancel token.
#pragma once

#include <memory>
#include <string>

namespace murmex::models {

struct RegistryState;
struct ActiveDownloads;

class DownloadGuard {
 public:
  DownloadGuard(std::string id, std::shared_ptr<RegistryState> registry, std::shared_ptr<ActiveDownloads> active);
  ~DownloadGuard();
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

  // The download succeeded; the task records the finished state itself.
  void complete() { completed_ = true; }

 private:
  std::string id_;
  std::shared_ptr<RegistryState> registry_;
  std::shared_ptr<ActiveDownloads> active_;
  bool completed_ = false;
};

// Removes the model's token (dropped, not cancelled).
void release_token(ActiveDownloads& active, const std::string& id);
// Marks the model's entry (if any) as downloading.
void set_downloading(RegistryState& registry, const std::string& id);

}  // namespace murmex::models
