// A dictation's stop task run as the program runs it, launched on the
// services' runtime, for tests that look at what it left behind: the call
// returns once the task itself has ended (a paste job it posted may still
// wait for the main thread).
#pragma once

#include "dictation/stop_task.h"

namespace murmex::dictation::test_support {

// Launches the task through the program's own launcher and waits (a hang's
// bound, then the test fails) until the task has let go of the services it
// ran on, which it does as it ends or when the runtime drops it unrun.
void run_stop_task(const StopTaskServices& services, StopTaskInputs inputs);

}  // namespace murmex::dictation::test_support
