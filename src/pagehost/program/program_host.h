// The page host's two ways of serving, after printing one line with its
// address, its token and the key of each window (main, and every --window
// label), and until its standard input closes:
//
//   murmex_pagehost listening on ORIGIN token TOKEN windows main=KEY,LABEL=KEY
//
// With --pages it serves the test pages of DIR and the bridge's test commands.
//
// With --program it runs the whole desktop program on the simulated desktop,
// its application data in DATA_DIR, and serves the program's own embedded
// pages (with their content-security policy) and its page calls, as its web
// views would (a page's file watches see the real changes in DATA_DIR); the
// line is printed once start-up has finished. While the program runs, each
// line on standard input is a command answered with one line (host_lines.h),
// "error unknown command: LINE" for one it does not know:
//
//   refuse COMMAND         every later call of COMMAND fails as a refusal of
//   allow COMMAND          the program would; or no longer        -> ok
//   pick [PATH]            the next file dialogs answer PATH (none: dismissed) -> ok
//   link URL               URL, as the system hands the program a link it
//                          registered for               -> ok, or no listener
//   launch ARG...          the program started a second time with ARGs (as
//                          "--toggle-transcription" does from a shell),
//                          handed to the running one                  -> ok
//   emit EVENT [JSON]      the event with that payload (null without one) to
//                          every window, on the road the program's own
//                          events take                     -> ok, or error WHY
//   microphone-access allow|deny
//                          the user's Windows switch for the microphone in
//                          the simulated registry                     -> ok
//   release default-model  (with --default-model) the held download goes on -> ok
//
// and the lines of the dictation desk (dictation_desk.h, with --desk) and of
// the simulated dictation (simulated_dictation.h, with --dictation).
//
// With --microphone the simulated desktop has one microphone, "Test
// Microphone", that hears a steady tone, and one speaker. The recordings the
// program's pages may play are served under /asset/<path>, checked as the
// program's web views check them.
//
// Update options, for a test's own update server: the updater trusts the
// minisign public key of --updater-key (Base64 of the key file) instead of the
// build's; --trust makes the program's network clients trust the CA
// certificates of a PEM file; --connect HOST=PORT sends their connections to
// HOST to that loopback port. Each package the simulated installer receives
// is announced with a line "update installed FILE_NAME VERSION SIZE". A
// restart the pages ask for ends the program (the page host serves on until
// its input closes).
//
// With --default-model BYTES the program's default speech model is a test
// file of that many bytes, served by a loopback server of the host at a
// steady pace that stops halfway until "release default-model", so a test can
// watch the first-run download at every stage.
#pragma once

#include "pagehost/program/host_options.h"

namespace murmex::pagehost {

// Each returns the exit code of the page host.
int serve_test_pages(HostOptions options);
int serve_program(HostOptions options);

}  // namespace murmex::pagehost
