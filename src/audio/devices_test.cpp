// The device enumeration over the simulated audio host.
#include "audio/devices.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio.h"

namespace murmex::audio {
namespace {

TEST(DeviceLists, EachDirectionIsNumberedOnItsOwnAndKeepsItsHandles) {
  platform::sim::SimAudioHost host;
  host.add_output("Speakers");
  auto headset = host.add_input("Headset Mic");
  auto unnamed = host.add_input("Array Mic");
  unnamed->fail_name("property store unavailable");
  host.add_output("HDMI");

  auto inputs = list_input_devices(host);
  ASSERT_TRUE(inputs.ok());
  ASSERT_EQ(inputs->size(), 2u);
  EXPECT_EQ(inputs->at(0).index, "0");
  EXPECT_EQ(inputs->at(0).name, "Headset Mic");
  EXPECT_EQ(inputs->at(0).device, headset);
  // A name that cannot be read keeps its place, as "Unknown".
  EXPECT_EQ(inputs->at(1).index, "1");
  EXPECT_EQ(inputs->at(1).name, "Unknown");
  EXPECT_EQ(inputs->at(1).device, unnamed);

  auto outputs = list_output_devices(host);
  ASSERT_TRUE(outputs.ok());
  ASSERT_EQ(outputs->size(), 2u);
  EXPECT_EQ(outputs->at(1).index, "1");
  EXPECT_EQ(outputs->at(1).name, "HDMI");

  host.fail_enumeration("enumerator unavailable");
  auto failed = list_input_devices(host);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "enumerator unavailable");
}

}  // namespace
}  // namespace murmex::audio
