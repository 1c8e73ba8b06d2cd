// Playing sound files on a simulated speaker: what reaches the device sample
// by sample, the length of a silent play, the failures of device, stream and
// file, and the shipped sounds.
#include "audio/sound_player.h"

#include <sndfile.h>

#include "common/utf8_path.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

#include "platform/sim/sim_audio.h"
#include "platform/testing/system_texts.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;
using platform::SampleFormat;
using platform::StreamFormat;
using platform::sim::SimAudioHost;
using platform::sim::SimEndpoint;

using murmex::test_support::ScratchDir;
using murmex::test_support::source_dir;

// Plays that work never reach their stall deadline, so this clock never moves.
ManualClock clock;

// A 16-bit PCM WAV of interleaved samples.
void write_pcm_wav(const fs::path& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(utf8_path(path).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// Distinct, non-zero values that cover the 16-bit range, so a dropped,
// repeated or swapped sample shows.
std::vector<std::int16_t> pcm_ramp(std::size_t count) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::int32_t>((i * 7919 + 1) % 65535) - 32767;
    out[i] = static_cast<std::int16_t>(v == 0 ? 1 : v);
  }
  return out;
}

// What the device must receive: the file's frames mapped to the device's
// channels (mono spread, mean to mono, kept by position), scaled by the gain
// and carried in the device's sample format.
std::vector<float> expected_samples(const std::vector<std::int16_t>& file, int file_channels, const StreamFormat& device,
                                    float gain) {
  const std::size_t frames = file.size() / file_channels;
  std::vector<float> out;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < device.channels; ++c) {
      float v = 0.0f;
      if (file_channels == 1) {
        v = file[f] / 32768.0f;
      } else if (device.channels == 1) {
        float sum = 0.0f;
        for (int k = 0; k < file_channels; ++k) sum += file[f * file_channels + k] / 32768.0f;
        v = sum / static_cast<float>(file_channels);
      } else if (c < static_cast<std::size_t>(file_channels)) {
        v = file[f * file_channels + c] / 32768.0f;
      }
      out.push_back(v * gain);
    }
  }
  std::vector<std::byte> carried(out.size() * platform::sample_size(device.sample_format));
  platform::encode_samples(device.sample_format, out, carried);
  platform::decode_samples(device.sample_format, carried, out);
  return out;
}

struct Speaker {
  explicit Speaker(StreamFormat format = SimAudioHost::kDefaultOutputFormat) {
    endpoint = host.add_output("Speakers", format);
  }
  SimAudioHost host;
  std::shared_ptr<SimEndpoint> endpoint;
};

TEST(SoundPlayer, DeviceReceivesTheFileScaledAndMappedToItsFormat) {
  struct Case {
    const char* name;
    int file_channels;
    std::size_t frames;
    StreamFormat device;
    float gain;
  };
  const Case cases[] = {
      {"mono on stereo", 1, 1000, {2, 48000, std::nullopt, SampleFormat::F32}, 0.5f},
      {"stereo on stereo", 2, 1000, {2, 48000, std::nullopt, SampleFormat::F32}, 1.0f},
      {"stereo folded to mono", 2, 1000, {1, 48000, std::nullopt, SampleFormat::F32}, 0.25f},
      {"stereo on four channels", 2, 700, {4, 48000, std::nullopt, SampleFormat::F32}, 0.75f},
      {"mono on a 16-bit device", 1, 1000, {2, 48000, std::nullopt, SampleFormat::I16}, 0.5f},
      {"mono on an unsigned 8-bit device", 1, 333, {1, 48000, std::nullopt, SampleFormat::U8}, 1.0f},
      // More than the half second the player keeps queued for the device.
      {"longer than the queue", 1, 60000, {2, 48000, std::nullopt, SampleFormat::F32}, 0.5f},
      {"longer than the queue at an odd rate", 1, 30000, {2, 11025, std::nullopt, SampleFormat::F32}, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto file = pcm_ramp(c.frames * c.file_channels);
    write_pcm_wav(dir.path() / "sound.wav", static_cast<int>(c.device.sample_rate), c.file_channels, file);
    Speaker speaker(c.device);

    ASSERT_TRUE(play_file_on(*speaker.endpoint, dir.path() / "sound.wav", c.gain, clock).ok());

    const auto playbacks = speaker.endpoint->playbacks();
    ASSERT_EQ(playbacks.size(), 1u);
    EXPECT_TRUE(playbacks[0].ended);
    EXPECT_EQ(playbacks[0].config.channels, c.device.channels);
    EXPECT_EQ(playbacks[0].config.sample_rate, c.device.sample_rate);
    EXPECT_EQ(playbacks[0].config.sample_format, c.device.sample_format);
    const auto expected = expected_samples(file, c.file_channels, c.device, c.gain);
    const auto& played = playbacks[0].samples;
    if (expected.size() <= std::size_t{c.device.sample_rate} / 2 * c.device.channels) {
      // Queued whole before the stream starts: the sound from the device's
      // first buffer on, then silence to the end of the last buffer.
      ASSERT_GE(played.size(), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
      EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(expected.size()), played.end(),
                              [](float v) { return v == 0.0f; }));
    } else {
      // The simulated device pulls faster than real time, so it may run the
      // queue dry and get silent frames in between; every frame of the sound
      // still arrives once, in order, with its channels in place.
      std::vector<float> sound;
      for (std::size_t i = 0; i + c.device.channels <= played.size(); i += c.device.channels) {
        const auto frame = played.begin() + static_cast<std::ptrdiff_t>(i);
        if (std::all_of(frame, frame + c.device.channels, [](float v) { return v == 0.0f; })) continue;
        sound.insert(sound.end(), frame, frame + c.device.channels);
      }
      EXPECT_TRUE(sound == expected);
    }
  }
}

TEST(SoundPlayer, FileAtAnotherRateIsConvertedToTheDeviceRate) {
  ScratchDir dir;
  // 0.25 s of a 440 Hz tone at 16 kHz, played on a 48 kHz stereo device.
  constexpr double kPi = 3.14159265358979323846;
  std::vector<std::int16_t> tone(4000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * kPi * 440 * i / 16000.0)));
  write_pcm_wav(dir.path() / "tone.wav", 16000, 1, tone);
  Speaker speaker;

  ASSERT_TRUE(play_file_on(*speaker.endpoint, dir.path() / "tone.wav", 0.5f, clock).ok());

  const auto played = speaker.endpoint->playbacks().at(0).samples;
  ASSERT_GE(played.size(), 2u * 12000);
  double sum_squares = 0;
  std::size_t zero_crossings = 0;
  for (std::size_t f = 0; f < 12000; ++f) {
    EXPECT_EQ(played[2 * f], played[2 * f + 1]) << f;
    if (f >= 200 && f < 11800) sum_squares += played[2 * f] * played[2 * f];
    if (f > 0 && (played[2 * f - 2] < 0) != (played[2 * f] < 0)) ++zero_crossings;
  }
  // Same loudness (half of 16000/32768 peak) and pitch (440 Hz: 220 crossings in 0.25 s).
  const double rms = std::sqrt(sum_squares / 11600);
  EXPECT_NEAR(rms, 0.5 * (16000.0 / 32768.0) / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(static_cast<double>(zero_crossings), 220.0, 3.0);
  // Nothing of substance after the converted length.
  for (std::size_t i = 2 * 12050; i < played.size(); ++i) ASSERT_LT(std::abs(played[i]), 1e-3f) << i;
}

TEST(SoundPlayer, VolumeZeroPlaysTheWholeLengthInSilence) {
  ScratchDir dir;
  const auto file = pcm_ramp(24000);  // half a second at 48 kHz, loud
  write_pcm_wav(dir.path() / "sound.wav", 48000, 1, file);
  Speaker speaker;

  ASSERT_TRUE(play_file_on(*speaker.endpoint, dir.path() / "sound.wav", 0.0f, clock).ok());

  // By the time the call returns, the device has been given every frame.
  const auto playbacks = speaker.endpoint->playbacks();
  ASSERT_EQ(playbacks.size(), 1u);
  EXPECT_GE(playbacks[0].samples.size(), 2u * 24000);
  EXPECT_TRUE(std::all_of(playbacks[0].samples.begin(), playbacks[0].samples.end(), [](float v) { return v == 0.0f; }));
}

TEST(SoundPlayer, FailuresOfDeviceStreamAndFileAreErrors) {
  ScratchDir dir;
  const fs::path good = dir.path() / "good.wav";
  write_pcm_wav(good, 48000, 1, pcm_ramp(100));
  const fs::path missing = dir.path() / "missing.wav";
  const fs::path fifo = dir.path() / "fifo.wav";
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  ASSERT_TRUE(murmex::test_support::make_fifo(fifo));
#endif
  const fs::path text = dir.path() / "notes.wav";
  std::ofstream(text) << "these are not the sounds you are looking for";
  const fs::path empty = dir.path() / "empty.wav";
  std::ofstream{empty};
  const fs::path truncated_header = dir.path() / "cut.wav";
  {
    std::ifstream in(good, std::ios::binary);
    std::string bytes(20, '\0');
    in.read(bytes.data(), 20);
    std::ofstream(truncated_header, std::ios::binary) << bytes;
  }

  struct Case {
    const char* name;
    fs::path file;
    std::function<void(SimEndpoint&)> arrange;
    std::string error;       // exact, or the start of it
    bool prefix_only = false;
  };
  std::vector<Case> cases = {
      {"format unreadable", good, [](SimEndpoint& e) { e.fail_default_format("no mix format"); },
       "Failed to open output stream: no mix format"},
      {"stream refused", good, [](SimEndpoint& e) { e.fail_build("device in use"); },
       "Failed to open output stream: device in use"},
      {"stream does not start", good, [](SimEndpoint& e) { e.fail_play("start refused"); },
       "Failed to start output stream: start refused"},
      {"unplugged", good, [](SimEndpoint& e) { e.unplug(); },
       std::string("Failed to open output stream: ") + platform::sim::kUnpluggedMessage},
      // The stream is started before the file is read, so its failure comes first.
      {"stream does not start, file missing", missing, [](SimEndpoint& e) { e.fail_play("start refused"); },
       "Failed to start output stream: start refused"},
      {"file missing", missing, [](SimEndpoint&) {},
       "cannot open " + missing.string() + ": " + murmex::test_support::missing_file_text()},
      {"a folder", dir.path(), [](SimEndpoint&) {}, dir.path().string() + " is not a regular file"},
      {"not a sound", text, [](SimEndpoint&) {}, "Failed to decode sound: ", true},
      {"empty file", empty, [](SimEndpoint&) {}, "Failed to decode sound: ", true},
      {"header cut short", truncated_header, [](SimEndpoint&) {}, "Failed to decode sound: ", true},
  };
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  cases.push_back({"a FIFO", fifo, [](SimEndpoint&) {}, fifo.string() + " is not a regular file"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Speaker speaker;
    c.arrange(*speaker.endpoint);
    auto played = play_file_on(*speaker.endpoint, c.file, 1.0f, clock);
    ASSERT_FALSE(played.ok());
    if (c.prefix_only) {
      EXPECT_EQ(played.error().rfind(c.error, 0), 0u) << played.error();
      EXPECT_GT(played.error().size(), c.error.size()) << "the decoder's reason is missing";
    } else {
      EXPECT_EQ(played.error(), c.error);
    }
    // Whatever was opened has been released again.
    EXPECT_EQ(speaker.endpoint->running_streams(), 0u);
  }
}

TEST(SoundPlayer, StreamErrorWhilePlayingEndsThePlay) {
  ScratchDir dir;
  write_pcm_wav(dir.path() / "sound.wav", 48000, 1, pcm_ramp(4800));
  Speaker speaker;
  // The device takes nothing, so the play is still waiting when the error comes.
  speaker.endpoint->stall();
  Status result;
  std::thread player([&] { result = play_file_on(*speaker.endpoint, dir.path() / "sound.wav", 1.0f, clock); });
  ASSERT_TRUE(speaker.endpoint->wait_running(1));
  speaker.endpoint->raise_stream_error("device invalidated");
  player.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Output stream error: device invalidated");
  EXPECT_EQ(speaker.endpoint->running_streams(), 0u);
}

TEST(SoundPlayer, PlaybackGainClampsToTheUsableRange) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float stored;
    float gain;
  } cases[] = {
      {0.0f, 0.0f},  {0.5f, 0.5f}, {1.0f, 1.0f},   {1.0001f, 1.0f},
      {2.5f, 1.0f},  {-0.0f, 0.0f}, {-0.5f, 0.0f}, {kInf, 1.0f},
      {-kInf, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
      {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
  };
  for (const auto& c : cases) EXPECT_EQ(playback_gain(c.stored), c.gain) << c.stored;
}

TEST(SoundPlayer, ShippedSoundsDecode) {
  for (const char* name : {"marimba_start.wav", "marimba_stop.wav", "pop_start.wav", "pop_stop.wav", "expand.wav"}) {
    SCOPED_TRACE(name);
    auto decoder = SoundDecoder::open_file(source_dir() / "resources" / name);
    ASSERT_TRUE(decoder.ok()) << decoder.error();
    EXPECT_EQ(decoder->channels(), 1u);
    EXPECT_EQ(decoder->sample_rate(), 44100u);
    const double seconds = static_cast<double>(decoder->frames()) / decoder->sample_rate();
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 1.0);
    std::vector<float> samples(static_cast<std::size_t>(decoder->frames()) + 16);
    auto read = decoder->read(samples);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(static_cast<std::int64_t>(read.value()), decoder->frames());
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    // Audible, not clipped.
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 1.0f);
    // A short fade at both ends: no click at the start or the end.
    EXPECT_LT(std::abs(samples[0]), 0.01f);
    EXPECT_LT(std::abs(samples[read.value() - 1]), 0.01f);
  }
}

}  // namespace
}  // namespace murmex::audio
