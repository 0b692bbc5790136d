// Open at login: the autostart entry, its command quoting checked against
// GLib's own desktop-entry reading, and enabling and disabling.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>

#include "platform/autostart.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

// The program a desktop session would start for the entry's Exec line: the
// value read as a key-file string, split as the Exec rules say, then %% as %.
std::vector<std::string> exec_argv(const std::string& entry_text) {
    // The entry is parsed as a key file, and its Exec string is read, which removes the key-file
    // escapes. The string is split with shell-style quoting, and then %% is turned into %. Any
    // failure along the way returns an empty vector.
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> argv;
    if (g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar** parsed = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &parsed, nullptr)) {
            for (int i = 0; i < argc; ++i) {
                std::string arg = parsed[i];
                // Each match drops its first %, and the next search starts past the kept one. So
                // "%%%%" becomes "%%", not "%".
                for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) {
                    arg.erase(at, 1);
                }
                argv.push_back(arg);
            }
            g_strfreev(parsed);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return argv;
}

// Each path, with spaces, quotes, backslashes, $, backticks, %, shell symbols, control characters
// or non-ASCII letters, must come back as one argument equal to itself.
TEST(DesktopExec, EveryPathNamesExactlyItself) {
    const char* paths[] = {
        "/usr/bin/zuvano",
        "/home/ana/My Apps/zuvano",
        "/opt/a\"b/zuvano",
        "/opt/it's/zuvano",
        "/opt/back\\slash/zuvano",
        "/opt/$HOME/`id`/zuvano",
        "/opt/100%/%f/zuvano",
        "/opt/semi;colon&amp|pipe>x<y/zuvano",
        "/opt/new\nline/tab\there/zuvano",
        "/opt/çãé/zuvano",
    };
    for (const char* path : paths) {
        EXPECT_EQ(exec_argv(desktop_entry_text(path)), std::vector<std::string>{path}) << path;
    }
}

TEST(DesktopExec, QuotingIsTheDesktopEntryForm) {
    EXPECT_EQ(desktop_exec_argument("/a b/c"), "\"/a b/c\"");
    // The argument is wrapped in double quotes. A backslash is doubled by Exec quoting and doubled
    // again by key-file escaping, which gives four. ", $ and ` each get an escaping backslash that
    // is itself doubled. % becomes %%.
    EXPECT_EQ(desktop_exec_argument("/a\\b"), "\"/a\\\\\\\\b\"");  // a backslash becomes four
    EXPECT_EQ(desktop_exec_argument("/a\"$`%"), "\"/a\\\\\"\\\\$\\\\`%%\"");
}

class AutostartTest : public ::testing::Test {
protected:
    testing::TempDir m_dir;
    // XDG_CONFIG_HOME points into the temporary folder, so autostart entries are written there and
    // removed with it.
    testing::ScopedEnv m_env{{"XDG_CONFIG_HOME", (m_dir / "config").string()}};
};

TEST_F(AutostartTest, EnableWritesTheEntryDisableRemovesIt) {
    const auto entry = autostart_entry_path();
    ASSERT_TRUE(entry);
    // The entry goes under XDG_CONFIG_HOME/autostart with a fixed file name. No entry exists
    // before the first enable.
    EXPECT_EQ(*entry, m_dir / "config" / "autostart" / "app.zuvano.ZuvanoApp.desktop");
    EXPECT_FALSE(autostart_entry_exists(entry));

    const std::string exe = "/opt/Zuvano App/bin/zuvano";
    ASSERT_TRUE(set_autostart_entry(entry, true, exe).ok());
    EXPECT_TRUE(autostart_entry_exists(entry));
    EXPECT_EQ(testing::read_text(*entry),
              "[Desktop Entry]\nType=Application\nName=Zuvano App\nExec=\"/opt/Zuvano App/bin/zuvano\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");

    // Enabling again rewrites the same content.
    ASSERT_TRUE(set_autostart_entry(entry, true, exe).ok());
    // Only the first name the directory lists is checked, and it must be the entry itself.
    EXPECT_EQ(fs::directory_iterator(entry->parent_path())->path(), *entry) << "no temporary file left";

    ASSERT_TRUE(set_autostart_entry(entry, false, "").ok());
    EXPECT_FALSE(autostart_entry_exists(entry));
    // Disabling an entry that is already gone still succeeds.
    EXPECT_TRUE(set_autostart_entry(entry, false, "").ok()) << "disabling twice succeeds";
}

TEST_F(AutostartTest, ErrorsAreTexts) {
    // With no entry path, enabling and disabling both fail with the same text.
    EXPECT_EQ(set_autostart_entry(std::nullopt, true, "/x").error(), "sem pasta pessoal");
    EXPECT_EQ(set_autostart_entry(std::nullopt, false, "").error(), "sem pasta pessoal");

    // The autostart folder's place is taken by a file.
    fs::create_directories(m_dir / "config");
    // A plain file in the autostart folder's place makes enabling fail with a non-empty error
    // text.
    testing::write_text(m_dir / "config" / "autostart", "not a folder");
    const Result<void> result = set_autostart_entry(autostart_entry_path(), true, "/x");
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
}

TEST(CurrentExecutable, IsThisTestProgram) {
    const auto path = current_executable();
    ASSERT_TRUE(path) << path.error();
    // current_executable resolves to this running test binary, whose file name is app_tests.
    EXPECT_EQ(fs::path(path.value()).filename(), "app_tests");
}

}  // namespace
}  // namespace zuvano
