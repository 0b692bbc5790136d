// A private virtual X server for tests that need a display: started on a free
// display number, set as DISPLAY for this process, stopped when the object
// goes away. Tests that need X own one of these, so they run the same on a
// desktop, in CI and in parallel.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/child_process.hpp"

namespace zuvano::testing {

class Xvfb {
public:
    // `screen` is Xvfb's screen spec, e.g. "1440x900x24".
    explicit Xvfb(const std::string& screen = "1440x900x24", std::vector<std::string> extra = {})
        : m_process(arguments(screen, std::move(extra)), ChildProcess::LineFrom::FdArgument) {
        if (m_process.line().empty()) return;
        m_display = ":" + m_process.line();
        setenv("DISPLAY", m_display.c_str(), 1);
    }

    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !m_display.empty(); }
    const std::string& display() const { return m_display; }
    // The server's process, for a test that stops it (SIGSTOP) or ends it.
    pid_t pid() const { return m_process.pid(); }

private:
    static std::vector<std::string> arguments(const std::string& screen, std::vector<std::string> extra) {
        std::vector<std::string> args = {"Xvfb",      "-displayfd", "{fd}",  "-screen",   "0",
                                         screen,      "-nolisten",  "tcp",   "+extension", "RANDR",
                                         "+extension", "Composite"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    ChildProcess m_process;
    std::string m_display;
};

}  // namespace zuvano::testing
