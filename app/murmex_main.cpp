// murmex: the program. The command line decides: headless work runs in
// src/cli, everything else is the desktop program of src/shell on this
// system's desktop. main only hands over the arguments and ends with the code
// it gets back.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "assembly/speech_start.h"
#include "brand/brand.h"
#include "cli/program.h"
#include "platform/desktop_platform.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  using namespace murmex;
  std::vector<std::string> args(argv, argv + argc);
  cli::StdioOutput output(stdout, stderr);
  const auto desktop = [&](const cli::CliArgs& parsed) {
    std::error_code ec;
    const std::filesystem::path working_dir = std::filesystem::current_path(ec);
    auto platform = platform::make_desktop_platform(
        {brand::brand().identifier, args, {brand::brand().deep_link_scheme}, working_dir});
    if (!platform) {
      output.err(platform.error() + "\n");
      return 1;
    }
    shell::DesktopEnvironment env;
    env.platform = std::move(platform).value();
    env.argv = args;
    env.working_dir = working_dir;
    env.open_speech_library = [process = env.platform.process] { return assembly::open_speech_library(*process); };
    return shell::run_desktop(parsed, std::move(env));
  };
  const int code = cli::run_program(args, output, desktop);
  output.flush();
  return code;
}
