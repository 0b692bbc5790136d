#include "log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "files.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using log::Filter;
using log::Level;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

struct FilterCase {
    const char* target;
    Level level;
    bool written;
};

void expect_filter(const Filter& filter, std::initializer_list<FilterCase> cases, const char* what) {
    for (const auto& c : cases) {
        EXPECT_EQ(filter.enabled(c.target, c.level), c.written)
            << what << ": " << c.target << " at " << log::level_name(c.level);
    }
}

TEST(LogFilter, Defaults) {
    expect_filter(Filter::defaults(),
                  {
                      // The program's targets at info and above.
                      {"zuvano_app", Level::Info, true},
                      {"zuvano_app", Level::Debug, false},
                      {"zuvano_app::prefs", Level::Warn, true},
                      {"zuvano_app::platform::linux", Level::Info, true},
                      {"zuvano_render", Level::Info, true},
                      {"zuvano_render", Level::Debug, false},
                      // The GPU layer at warn and above.
                      {"webgpu", Level::Info, false},
                      {"webgpu", Level::Warn, true},
                      {"webgpu", Level::Error, true},
                      // Everything else off.
                      {"gio", Level::Error, false},
                      {"", Level::Error, false},
                      // Nothing is written at the level "off".
                      {"zuvano_app", Level::Off, false},
                  },
                  "defaults");
}

TEST(LogFilter, Overrides) {
    struct Case {
        const char* text;
        std::initializer_list<FilterCase> checks;
    };
    const Case cases[] = {
        // A bare level is the default for every target.
        {"debug", {{"zuvano_app", Level::Debug, true}, {"gio", Level::Debug, true}, {"webgpu", Level::Debug, true}}},
        {"WARN", {{"zuvano_app", Level::Info, false}, {"zuvano_app", Level::Warn, true}, {"gio", Level::Warn, true}}},
        {"trace", {{"zuvano_app::clock", Level::Debug, true}}},
        // A target entry covers its sub-modules; the rest is off unless a
        // default is given.
        {"zuvano_app::prefs=debug",
         {{"zuvano_app::prefs", Level::Debug, true},
          {"zuvano_app::prefs::file", Level::Debug, true},
          {"zuvano_app", Level::Error, false},
          {"zuvano_app::clock", Level::Error, false}}},
        {"warn,zuvano_app::clock=debug",
         {{"zuvano_app::clock", Level::Debug, true}, {"zuvano_app", Level::Info, false}, {"zuvano_app", Level::Warn, true}}},
        // The longest matching target wins, whatever the order.
        {"zuvano_app::tray=error,zuvano_app=debug",
         {{"zuvano_app::tray", Level::Warn, false}, {"zuvano_app::tray", Level::Error, true},
          {"zuvano_app::app", Level::Debug, true}}},
        {"info,zuvano_app=off", {{"zuvano_app::app", Level::Error, false}, {"zuvano_render", Level::Info, true}}},
        // A bare target logs everything; a later entry for it wins.
        {"zuvano_app::update", {{"zuvano_app::update", Level::Debug, true}, {"zuvano_app", Level::Error, false}}},
        {"zuvano_app=debug, zuvano_app=warn", {{"zuvano_app", Level::Info, false}, {"zuvano_app", Level::Warn, true}}},
        // Entries that cannot be read are skipped.
        {"zuvano_app=loud,info", {{"zuvano_app", Level::Info, true}, {"zuvano_app", Level::Debug, false}}},
        {",,=debug, ,", {{"zuvano_app", Level::Error, false}}},
    };
    for (const auto& c : cases) {
        expect_filter(Filter::parse(c.text), c.checks, c.text);
    }
}

TEST(LogFilter, FromEnvironment) {
    {
        testing::ScopedEnv env{{"ZUVANO_LOG", std::nullopt}};
        expect_filter(Filter::from_environment(), {{"zuvano_app", Level::Info, true}, {"webgpu", Level::Info, false}},
                      "unset");
    }
    {
        testing::ScopedEnv env{{"ZUVANO_LOG", "  "}};
        expect_filter(Filter::from_environment(), {{"zuvano_app", Level::Info, true}}, "blank");
    }
    {
        testing::ScopedEnv env{{"ZUVANO_LOG", "webgpu=debug"}};
        expect_filter(Filter::from_environment(), {{"webgpu", Level::Debug, true}, {"zuvano_app", Level::Error, false}},
                      "set");
    }
}

TEST(LogStyle, FromItsVariable) {
    EXPECT_EQ(log::style_from("always"), log::Style::Always);
    EXPECT_EQ(log::style_from("never"), log::Style::Never);
    EXPECT_EQ(log::style_from("auto"), log::Style::Auto);
    EXPECT_EQ(log::style_from("Always"), log::Style::Auto);
    EXPECT_EQ(log::style_from(""), log::Style::Auto);
    EXPECT_EQ(log::style_from(std::nullopt), log::Style::Auto);
}

TEST(LogLevels, Names) {
    EXPECT_EQ(log::level_from_name("Debug"), Level::Debug);
    EXPECT_EQ(log::level_from_name("off"), Level::Off);
    EXPECT_EQ(log::level_from_name("warning"), std::nullopt);
    EXPECT_EQ(log::level_from_name(""), std::nullopt);
}

TEST(LogCapture, LoggerWritesItsTargetThroughTheFilter) {
    testing::LogCapture capture(Filter::defaults());
    constexpr log::Logger prefs{"zuvano_app::prefs"};
    constexpr log::Logger gpu{log::kGpuLayerTarget};
    prefs.debug("não escrito {}", 1);
    prefs.info("escrito {}", 2);
    gpu.info("não escrito");
    gpu.warn("aviso da GPU");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].target, "zuvano_app::prefs");
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[0].message, "escrito 2");
    EXPECT_EQ(lines[1].target, "webgpu");
    EXPECT_EQ(lines[1].message, "aviso da GPU");
}

TEST(LogCapture, SpdlogLoggersObeyTheFilterByName) {
    testing::LogCapture capture(Filter::parse("zuvano=info,webgpu=warn"));
    // A logger made by another module from the default logger's sinks, as
    // the renderer does, and the default logger itself.
    auto& defaults = spdlog::default_logger()->sinks();
    auto render = std::make_shared<spdlog::logger>("zuvano_render", defaults.begin(), defaults.end());
    auto other = std::make_shared<spdlog::logger>("other", defaults.begin(), defaults.end());
    render->set_level(spdlog::level::trace);
    render->info("superfície pronta");
    render->debug("não escrito");
    other->error("não escrito");
    spdlog::info("pelo registo");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].target, "zuvano_render");
    EXPECT_EQ(lines[0].message, "superfície pronta");
    EXPECT_EQ(lines[1].target, "zuvano_app");
    EXPECT_EQ(lines[1].message, "pelo registo");
}

// A detached thread may log while the program's static objects are torn
// down after main returns. In a fresh process, a handler registered before
// the log's first use runs after every static object made later is gone, as
// such a thread would.
void log_at_exit() { log::Logger{"zuvano_app::update"}.info("linha depois do fim"); }

TEST(LogLifetime, UsableAfterStaticObjectsAreDestroyed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
    EXPECT_EXIT(
        {
            std::atexit(log_at_exit);
            log::Logger{"zuvano_app"}.info("primeira linha");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "primeira linha(.|\n)*linha depois do fim");
}

// The log file is only used when standard error is not a terminal.
class LogFile : public ::testing::Test {
protected:
    ~LogFile() override { log::install(nullptr, Filter::defaults()); }

    TempDir dir;
    fs::path folder = dir / "state" / "Zuvano App";
    fs::path file = folder / "zuvano.log";

    log::Setup setup(bool terminal) const {
        log::Setup s;
        s.style = log::Style::Never;
        s.stderr_is_terminal = terminal;
        s.log_folder = folder;
        return s;
    }
};

TEST_F(LogFile, CreatedWithItsFolder) {
    EXPECT_EQ(log::init(setup(false)), file);
    constexpr log::Logger logger{"zuvano_app"};
    logger.info("Zuvano App {}", "0.1.0");
    std::string text = read_text(file);
    EXPECT_NE(text.find("zuvano_app] Zuvano App 0.1.0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO"), std::string::npos) << text;
}

TEST_F(LogFile, EmptiedAtStartThenAppended) {
    fs::create_directories(folder);
    write_text(file, "linha da execução anterior\n");
    ASSERT_EQ(log::init(setup(false)), file);
    EXPECT_EQ(read_text(file), "");

    constexpr log::Logger logger{"zuvano_app::app"};
    logger.info("primeira");
    logger.warn("segunda");
    std::string text = read_text(file);
    EXPECT_EQ(text.find("anterior"), std::string::npos);
    auto first = text.find("primeira");
    auto second = text.find("segunda");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(LogFile, NotTouchedWhenStandardErrorIsATerminal) {
    fs::create_directories(folder);
    write_text(file, "kept");
    EXPECT_EQ(log::init(setup(true)), std::nullopt);
    EXPECT_EQ(read_text(file), "kept");
}

TEST_F(LogFile, FallsBackToStandardError) {
    // A folder where the file belongs, and no known folder at all.
    fs::create_directories(file);
    EXPECT_EQ(log::init(setup(false)), std::nullopt);
    log::Setup no_folder = setup(false);
    no_folder.log_folder.reset();
    EXPECT_EQ(log::init(no_folder), std::nullopt);
}

TEST_F(LogFile, WhatIsNotARegularFileFallsBackWithoutBlocking) {
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(log::init(setup(false)), std::nullopt);
    fs::remove(file);
    fs::create_symlink("/dev/null", file);
    EXPECT_EQ(log::init(setup(false)), std::nullopt);
}

// What goes to standard error while it lives is kept in a file.
class StderrCapture {
public:
    StderrCapture() : m_saved(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        UniqueFd file(::open(m_file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ::dup2(file.get(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Standard error as it was; what was written meanwhile.
    std::string restore() {
        if (m_saved) {
            std::fflush(stderr);
            ::dup2(m_saved.get(), STDERR_FILENO);
            m_saved.reset();
        }
        return read_text(m_file.path());
    }

private:
    struct File {
        TempDir dir;
        fs::path path() const { return dir / "stderr"; }
    } m_file;
    UniqueFd m_saved;
};

// What stands at the log's name is used only when it is the user's own: a
// link of theirs (a dotfile manager's, say) is followed, and a link or a
// file another user put there, in a state folder they may write, is neither
// emptied nor written, even when anyone may write it; standard error then
// takes the log, with a warning naming the log file and the owner.
TEST_F(LogFile, OnlyTheUsersOwnLinkOrFileAtItsNameIsUsed) {
    const testing::User mine{::geteuid(), ::getegid()};
    // Someone else, in the user's group: the owner is what counts.
    const testing::User others{testing::kNobody.uid, ::getegid()};
    struct Case {
        const char* what;
        bool link;          // a link at the name to a file beside the folder, else the file itself
        testing::User owner;  // of what stands at the name
        std::string refused;  // "" when the log goes there
    };
    const std::string owner = " (" + owner_text(testing::kNobody.uid) + ")";
    const Case cases[] = {
        {"the user's own link", true, mine, ""},
        {"the user's own file, anyone may write", false, mine, ""},
        {"another user's link", true, others, "ligação simbólica de outro utilizador" + owner},
        {"another user's file, anyone may write", false, others, "ficheiro de outro utilizador" + owner},
    };
    for (const Case& c : cases) {
        const bool someone_else = c.owner.uid != mine.uid;
        if (someone_else && !testing::second_user_available()) {
            std::cout << "case not tried (" << testing::kNoSecondUser << "): " << c.what << "\n";
            continue;
        }
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0777));  // a state folder others may write
        const fs::path written = c.link ? dir / "notes" : file;
        write_text(written, "the file's text");
        fs::permissions(written, fs::perms(0666));
        if (c.link) fs::create_symlink(dir / "notes", file);
        if (someone_else) {
            ASSERT_EQ(testing::give_to(file, c.owner), "") << c.what;
        }

        StderrCapture captured;
        const auto opened = log::init(setup(false));
        constexpr log::Logger logger{"zuvano_app"};
        logger.info("uma linha");
        log::install(nullptr, Filter::defaults());
        const std::string errors = captured.restore();

        if (c.refused.empty()) {
            EXPECT_EQ(opened, file) << c.what;
            const std::string text = read_text(written);
            EXPECT_EQ(text.find("the file's text"), std::string::npos) << c.what;
            EXPECT_NE(text.find("uma linha"), std::string::npos) << c.what;
            EXPECT_EQ(errors, "") << c.what;
        } else {
            EXPECT_EQ(opened, std::nullopt) << c.what;
            EXPECT_EQ(read_text(written), "the file's text") << c.what;
            EXPECT_EQ(fs::symlink_status(file).permissions(), c.link ? fs::perms::all : fs::perms(0666)) << c.what;
            EXPECT_NE(errors.find("WARN  zuvano_app] não foi possível abrir o registo em " + file.string() + ": " +
                                  c.refused + "; o registo vai para a saída de erros"),
                      std::string::npos)
                << c.what << ": " << errors;
            EXPECT_NE(errors.find("uma linha"), std::string::npos) << c.what << ": " << errors;
        }
        fs::remove(file);
        fs::remove(dir / "notes");
    }
}

TEST_F(LogFile, LinesFromTwoThreadsDoNotInterleave) {
    ASSERT_EQ(log::init(setup(false)), file);
    constexpr int kLines = 400;
    const std::string payload(300, 'x');
    auto writer = [&](const char* target) {
        log::Logger logger{target};
        for (int i = 0; i < kLines; ++i) {
            logger.info("{} {}", i, payload);
        }
    };
    std::thread a(writer, "zuvano_app::app");
    std::thread b(writer, "zuvano_app::update");
    a.join();
    b.join();

    std::istringstream lines(read_text(file));
    const std::regex shape(R"(\[\S+ INFO  zuvano_app::(app|update)\] \d+ x{300})");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line.substr(0, 80);
    }
    EXPECT_EQ(count, 2 * kLines);
}

}  // namespace
}  // namespace zuvano
