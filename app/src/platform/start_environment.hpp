// The environment the program was started with, kept for the programs it
// starts (platform/start_process.hpp): the variables the program sets for the
// libraries it uses itself (startup.hpp) must not reach them, and
// what the user set must, as the user set it. The one exception, the
// launcher's startup notice id, is taken out before the copy is kept
// (startup.hpp): it belongs to this program's start alone.
//
// The environment is only changed before any thread other than the main one
// runs: with the C library a change can move the whole table while another
// thread reads a variable. So `main` keeps the copy and then sets its own
// variables first thing, and nothing changes the environment after that.
//
// The signals ignored at that moment are kept with it: a program started
// later gets them ignored (`nohup`'s SIGHUP, a shell's SIGINT for `prog &`)
// and every other at its default, whatever this program or the libraries it
// loads set meanwhile (one of them ignores SIGPIPE for the whole process).
#pragma once

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

namespace zuvano {

// Keeps a copy of the environment, and the set of ignored signals, as they
// are now, replacing those kept before.
void keep_start_environment();

// The kept copy, one "NAME=value" each in the environment's order; a copy of
// the environment as it is now when none was kept.
std::vector<std::string> start_environment();

// The signals that were ignored when the environment was kept; those
// ignored now when it was not kept (the quit signals among them: their
// handler goes only where they were not ignored, platform/quit_signals.hpp).
sigset_t start_ignored_signals();

// `environment` ("NAME=value" each) without the variable `name`, every
// entry of it; the others as they were, in their order.
std::vector<std::string> without_variable(std::vector<std::string> environment, std::string_view name);

}  // namespace zuvano
