#include "audio/frame_resampler.h"

#include <cmath>

#include <soxr.h>

namespace murmex::audio {
namespace {

class SoxrConverter final : public RateConverter {
 public:
  SoxrConverter(soxr_t soxr, std::size_t capacity) : soxr_(soxr), out_(capacity) {}
  ~SoxrConverter() override { soxr_delete(soxr_); }
  SoxrConverter(const SoxrConverter&) = delete;
  SoxrConverter& operator=(const SoxrConverter&) = delete;

  Result<std::span<const float>> process(std::span<const float> chunk) override {
    // soxr releases output in whole blocks, so one call may give nothing and the
    // next two blocks at once; it takes all input as long as there is room for
    // the output, and the loop only repeats if the estimate was too small.
    std::size_t produced = 0;
    while (true) {
      std::size_t in_done = 0;
      std::size_t out_done = 0;
      soxr_error_t error = soxr_process(soxr_, chunk.data(), chunk.size(), &in_done,
                                        out_.data() + produced, out_.size() - produced, &out_done);
      if (error) return make_error("Resampling failed: {}", error);
      produced += out_done;
      chunk = chunk.subspan(in_done);
      if (chunk.empty()) break;
      if (produced == out_.size()) out_.resize(out_.size() * 2);
      else if (in_done == 0 && out_done == 0) return make_error("Resampling failed: converter stalled");
    }
    return std::span<const float>(out_.data(), produced);
  }

 private:
  soxr_t soxr_;
  std::vector<float> out_;
};

}  // namespace

Result<std::unique_ptr<RateConverter>> make_soxr_converter(std::uint32_t in_hz, std::uint32_t out_hz,
                                                           std::size_t chunk_in) {
  if (in_hz == 0 || out_hz == 0 || chunk_in == 0) return make_error("Failed to create resampler");
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the converter runs on the recorder's own worker.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t soxr = soxr_create(in_hz, out_hz, 1, &error, &io, &quality, &runtime);
  if (error || soxr == nullptr) {
    if (soxr) soxr_delete(soxr);
    return make_error("Failed to create resampler");
  }
  // Two output blocks can arrive in one call: room for twice the average plus slack.
  const double average = static_cast<double>(chunk_in) * out_hz / in_hz;
  const auto capacity = static_cast<std::size_t>(std::ceil(average * 2.0)) + 64;
  return std::unique_ptr<RateConverter>(std::make_unique<SoxrConverter>(soxr, capacity));
}

Result<FrameResampler> FrameResampler::create(std::uint32_t in_hz, std::uint32_t out_hz,
                                              std::chrono::milliseconds frame_duration) {
  if (out_hz == 0 || frame_duration.count() <= 0) return make_error("Failed to create resampler");
  const auto frame_samples =
      static_cast<std::size_t>(std::llround(static_cast<double>(out_hz) * frame_duration.count() / 1000.0));
  if (frame_samples == 0) return make_error("Failed to create resampler");
  if (in_hz == out_hz) return FrameResampler(nullptr, frame_samples);
  auto converter = make_soxr_converter(in_hz, out_hz, kChunkIn);
  if (!converter.ok()) return std::move(converter).take_error();
  return FrameResampler(std::move(*converter), frame_samples);
}

FrameResampler::FrameResampler(std::unique_ptr<RateConverter> converter, std::size_t frame_samples)
    : converter_(std::move(converter)),
      frame_samples_(frame_samples),
      in_buf_(converter_ ? kChunkIn : 0),
      pending_(frame_samples) {}

}  // namespace murmex::audio
