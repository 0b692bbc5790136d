// Starting another program (the browser's opener, an updated copy) as a
// process of its own. It refuses nothing about the program itself: a
// missing or non-executable one is the system's error.
//
// The start makes the new process independent of this one: it runs in its
// own session, is started through a short-lived intermediate process (so it
// is never this process's child, never waited for and never left as a
// zombie), reads its standard input from /dev/null and shares this process's
// standard output and error. It gets what this program was started with,
// not what the program set for itself since: the environment kept at the
// start and each signal ignored that was ignored then (`nohup`'s SIGHUP,
// say), both kept with the environment (platform/start_environment.hpp),
// every other one at its default, none blocked. No handler of this program
// runs in the intermediate process or the new one. It may be held back until
// this process has ended: a new copy of the program must not meet the old
// one, since only one copy runs per display.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.hpp"

namespace zuvano {

enum class StartWhen : std::uint8_t {
    Now,
    AfterThisProcess,  // once every thread of this process has ended
};

// Starts `program` with `arguments` as a detached process (see above). The
// error is the system's text for why it cannot be started (a missing or
// non-executable program, say); with `AfterThisProcess` that is checked at
// once and the program runs later.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
                            StartWhen when = StartWhen::Now);

// The same with `environment` ("NAME=value" each) in place of the one kept
// at the start; for a program that must get less of it.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            StartWhen when, std::vector<std::string> environment);

}  // namespace zuvano
