// The program's URL scheme on this machine: at every normal start the scheme
// is made to open this copy of the program, unless another copy that still
// exists holds it (an environment switch overrides that); links that arrive
// while the program runs (announced to the pages too) and the link it was
// started with go to the phrase-pack import. Nothing here stops start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"

namespace murmex::shell {

inline constexpr const char* kDeepLinkLogTarget = "murmex_app_lib::deep_link";
inline constexpr const char* kForceDeepLinkVariable = "MURMEX_REGISTER_DEEP_LINK";

// The program named by a registered command text: the quoted part when it
// starts with a double quote (to the end when the quote is never closed),
// else its first white-space-separated word; surrounding white space ignored.
std::string registered_program(std::string_view command);
// The force switch is on for exactly "1" or "true".
bool force_registration(const std::optional<std::string>& value);
// ASCII letters compare in either case; every other character exactly.
bool same_program_path(std::string_view a, std::string_view b);

// Registers the scheme for this copy when needed, then listens for links
// while running, then hands on the launch link.
void prepare_deep_links(const AppHandle& app);

// A link of the program's scheme goes to the phrase-pack import; anything else is ignored.
void offer_pack_link(const AppHandle& app, std::string_view text);
// A link a later launch handed to the running program: one of the program's
// scheme is announced to the pages as "deep-link://new-url" (a list holding
// it), then goes to the phrase-pack import; anything else is ignored.
void receive_running_link(const AppHandle& app, std::string_view text);

}  // namespace murmex::shell
