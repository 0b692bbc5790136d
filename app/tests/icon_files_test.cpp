// The panel icon's file names and which of them a start tidies away.
#include "menu/icon_files.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zuvano {
namespace {

TEST(IconFiles, NameCarriesTheProcess) {
    EXPECT_EQ(icon_name(4242), "zuvano-app-4242");
    EXPECT_EQ(icon_file_pid(icon_name(4242) + ".png"), 4242);
}

TEST(IconFiles, PidOfValidNames) {
    struct Case {
        const char* name;
        pid_t pid;
    };
    const Case cases[] = {
        {"zuvano-app-1.png", 1},
        {"zuvano-app-4242.png", 4242},
        {"zuvano-app-2147483647.png", 2147483647},  // the largest pid_t
    };
    for (const Case& c : cases) EXPECT_EQ(icon_file_pid(c.name), c.pid) << c.name;
}

TEST(IconFiles, NoPidForOtherNames) {
    const char* const names[] = {
        "zuvano-app-.png",            // no number
        "zuvano-app-0.png",           // not a process
        "zuvano-app-042.png",         // not as the program writes it
        "zuvano-app--42.png",         // negative
        "zuvano-app-+42.png",         // signed
        "zuvano-app-4x2.png",         // not a number
        "zuvano-app-2147483648.png",  // beyond pid_t
        "zuvano-app-42.png.part",     // another suffix
        "zuvano-app-42.PNG",          // case matters
        "zuvano-app-42",              // no suffix
        "zuvano-app-42 .png",         // trailing space
        "old-zuvano-app-42.png",      // another prefix
        "notes.txt",
        "",
    };
    for (const char* name : names) EXPECT_EQ(icon_file_pid(name), std::nullopt) << name;
}

TEST(IconFiles, StaleAreThoseOfEndedProcesses) {
    const std::set<pid_t> running = {100, 200};
    const auto is_running = [&](pid_t pid) { return running.contains(pid); };
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> stale;
    };
    const Case cases[] = {
        {"empty folder", {}, {}},
        {"a running copy's file stays", {"zuvano-app-100.png"}, {}},
        {"an ended copy's file goes", {"zuvano-app-300.png"}, {"zuvano-app-300.png"}},
        {"own file stays even when the check says ended", {"zuvano-app-7.png"}, {}},
        {"many killed copies",
         {"zuvano-app-301.png", "zuvano-app-100.png", "zuvano-app-302.png", "zuvano-app-200.png"},
         {"zuvano-app-301.png", "zuvano-app-302.png"}},
        {"other files stay", {"notes.txt", "zuvano-app-300.png.part", "zuvano-app-x.png"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(stale_icon_files(c.names, 7, is_running), c.stale) << c.what;
}

}  // namespace
}  // namespace zuvano
