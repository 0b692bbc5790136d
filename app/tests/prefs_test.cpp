/*
 * Tests how Prefs converts to and from JSON text and how PrefsStore, Prefs::load_from and
 * Prefs::save_to handle the file on disk. The parse tests feed text to Prefs::parse and compare
 * either the record or the start of the error message. The file tests share the PrefsFile fixture:
 * a fresh temporary folder, a path inside a "Zuvano App" folder that is not yet made, and a
 * capture of every log line. Order matters with a store: a load that finds an unreadable or
 * foreign file makes each later save on that store fail, and only the first failed save logs a
 * warning.
 */
#include "prefs.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "app_rig.hpp"
#include "files.hpp"
#include "testsupport/child_process.hpp"
#include "testsupport/test_env.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::LogCapture;
using testing::make_old;
using testing::names_in;
using testing::read_text;
using testing::ScopedFileSizeLimit;
using testing::TempDir;
using testing::write_text;

// Starts from the defaults and applies only the given change, so each expected record in the
// tables differs from Prefs{} in just the fields the lambda sets.
Prefs with(const std::function<void(Prefs&)>& change) {
    Prefs prefs;
    change(prefs);
    return prefs;
}

// Exact bytes expected from Prefs{}.to_json(): two-space indent, ": " after each key, no newline
// after the closing brace. The keys appear in the same order as the positions of the array form in
// ValidFiles.
const std::string kDefaultsText =
    "{\n"
    "  \"effect\": \"auto\",\n"
    "  \"intensity\": \"medium\",\n"
    "  \"paused\": false,\n"
    "  \"corner_radius\": null,\n"
    "  \"corners\": \"auto\",\n"
    "  \"frost_band\": \"medium\",\n"
    "  \"snow_amount\": \"medium\",\n"
    "  \"snow_thickness\": \"medium\",\n"
    "  \"snow_speed\": \"medium\",\n"
    "  \"icicles\": true,\n"
    "  \"auto_plow\": true\n"
    "}";

// For every value listed in kAllValues<E>, turning it into its name and back must give the same
// value, so each name is unique and each is accepted by enum_from_name.
template <NamedEnum E>
void expect_names_round_trip() {
    for (E value : kAllValues<E>) {
        EXPECT_EQ(enum_from_name<E>(enum_name(value)), value) << enum_name(value);
    }
}

TEST(PrefsEnums, TextsRoundTripAndAreExact) {
    expect_names_round_trip<Level>();
    expect_names_round_trip<Intensity>();
    expect_names_round_trip<CornerSize>();
    // kAllValues holds the values in a fixed order, from Low to High, and Xlarge is the last
    // corner size.
    EXPECT_EQ(kAllValues<Level>, (std::array{Level::Low, Level::Medium, Level::High}));
    EXPECT_EQ(kAllValues<CornerSize>.back(), CornerSize::Xlarge);
    EXPECT_EQ(enum_name(Intensity::High), "high");
    EXPECT_EQ(enum_name(CornerSize::Xlarge), "xlarge");
    // Names must match exactly: a different case, a leading space or an extra hyphen each give
    // nullopt rather than a close match.
    EXPECT_EQ(enum_from_name<Level>("Medium"), std::nullopt);
    EXPECT_EQ(enum_from_name<Intensity>(" low"), std::nullopt);
    EXPECT_EQ(enum_from_name<CornerSize>("x-large"), std::nullopt);

    // Auto has no point size of its own (nullopt). Each other size maps to a fixed number of
    // points, rising from 10 to 32.
    EXPECT_EQ(corner_size_points(CornerSize::Auto), std::nullopt);
    EXPECT_EQ(corner_size_points(CornerSize::Small), 10.0);
    EXPECT_EQ(corner_size_points(CornerSize::Medium), 16.0);
    EXPECT_EQ(corner_size_points(CornerSize::Large), 24.0);
    EXPECT_EQ(corner_size_points(CornerSize::Xlarge), 32.0);
}

struct ValidCase {
    const char* what;
    std::string text;
    Prefs expected;
};

// Each case must parse successfully and give exactly the expected record; any field not named in
// the text keeps its default.
TEST(PrefsParse, ValidFiles) {
    const ValidCase cases[] = {
        // Missing keys take their defaults.
        {"empty object", "{}", Prefs{}},
        {"white space around", " \n\t{}\r\n ", Prefs{}},
        {"byte order mark, as some editors write it", "\xef\xbb\xbf{\"paused\": true}",
         with([](Prefs& p) { p.paused = true; })},
        {"unknown key holding an array", R"({"effect": "tide", "extra": [1, {"a": [null]}]})",
         with([](Prefs& p) { p.effect = "tide"; })},
        {"repeated keys inside an unknown key's value", R"({"x": {"a": 1, "a": 2}, "paused": true})",
         with([](Prefs& p) { p.paused = true; })},
        {"unknown effect text is kept", R"({"effect": "snow"})", with([](Prefs& p) { p.effect = "snow"; })},
        {"effect with non-ASCII text", "{\"effect\": \"n\xc3\xa9voa\"}",
         with([](Prefs& p) { p.effect = "n\xc3\xa9voa"; })},

        // Numbers: integers read as f64; null is absent.
        {"integer radius", R"({"corner_radius": 8})", with([](Prefs& p) { p.corner_radius = 8.0; })},
        {"fractional radius", R"({"corner_radius": 12.5})", with([](Prefs& p) { p.corner_radius = 12.5; })},
        {"null radius", R"({"corner_radius": null})", Prefs{}},

        // Enumerations: the text or the one-key map form.
        {"map form of a level", R"({"intensity": {"low": null}, "snow_speed": {"high": null}})",
         with([](Prefs& p) {
             // The one-key map form, with null as the key's value, selects the variant named by
             // the key.
             p.intensity = Intensity::Low;
             p.snow_speed = Level::High;
         })},

        // Array form: values in key order, missing tail defaulted.
        {"short array", R"(["mist", "high"])", with([](Prefs& p) {
             // A two-element array fills only the first two positions (effect and intensity). The
             // nine later fields keep their defaults.
             p.effect = "mist";
             p.intensity = Intensity::High;
         })},
        {"empty array", "[]", Prefs{}},
        {"full array",
         R"(["aurora", "low", true, 14, "xlarge", "low", "high", "low", "high", false, false])",
         with([](Prefs& p) {
             // Eleven elements set every field in key order. A twelfth element is rejected with
             // "invalid length 12" in InvalidFiles.
             p.effect = "aurora";
             p.intensity = Intensity::Low;
             p.paused = true;
             p.corner_radius = 14.0;
             p.corners = CornerSize::Xlarge;
             p.frost_band = Level::Low;
             p.snow_amount = Level::High;
             p.snow_thickness = Level::Low;
             p.snow_speed = Level::High;
             p.icicles = false;
             p.auto_plow = false;
         })},
    };
    // ASSERT stops at the first case that fails to parse, because value() would be meaningless
    // then. The failure output names the case and the parser's message.
    for (const auto& c : cases) {
        auto parsed = Prefs::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), c.expected) << c.what;
    }
}

struct InvalidCase {
    const char* what;
    std::string text;
    std::string message_start;  // empty: any message
};

TEST(PrefsParse, InvalidFiles) {
    // Cases with an empty message_start only require some failure. The NUL cases use the s suffix
    // so that the std::string keeps the bytes after \0; a plain literal would end there and leave
    // valid JSON. The 1e400 case shows that a number beyond double's range fails rather than
    // becoming infinity. Duplicate keys fail at the top level and inside a map-form level. In
    // ValidFiles the same duplicates pass inside an unknown key's value.
    const InvalidCase cases[] = {
        // Not one JSON value.
        {"empty file", "", ""},
        {"only white space", "  \n\t ", ""},
        {"trailing text", "{} x", ""},
        {"two values", "{} {}", ""},
        {"trailing comma", R"({"effect": "tide",})", ""},
        {"comment", "// settings\n{}", ""},
        {"truncated", R"({"effect": "ti)", ""},
        {"invalid UTF-8 in a text", "{\"effect\": \"\xff\xfe\"}", ""},
        {"invalid UTF-8 outside texts", "{\xc3}", ""},
        {"number out of range", R"({"corner_radius": 1e400})", ""},

        // A top level that is neither object nor array names the record.
        {"string", R"("auto")", "invalid type: string \"auto\", expected struct Prefs"},
        {"null", "null", "invalid type: null, expected struct Prefs"},
        {"number", "3", "invalid type: integer `3`, expected struct Prefs"},
        {"array too long", R"(["auto","medium",false,null,"auto","medium","medium","medium","medium",true,true,1])",
         "invalid length 12, expected struct Prefs"},

        // Any key given twice, also with the same value.
        {"paused twice", R"({"paused": true, "paused": false})", "duplicate field `paused`"},
        {"effect twice, same value", R"({"effect": "tide", "x": 1, "effect": "tide"})", "duplicate field `effect`"},
        {"unknown key twice", R"({"x": {"a": 1}, "paused": true, "x": 3})", "duplicate field `x`"},
        {"empty key twice", R"({"": 1, "": 1})", "duplicate field ``"},

        // A NUL byte is no JSON, wherever it stands.
        {"NUL then junk after the value", "{\"paused\": true}\0junk"s, "invalid character NUL"},
        {"NUL right after the value", "{}\0"s, "invalid character NUL"},
        {"NUL inside a text", "{\"effect\": \"ti\0de\"}"s, "invalid character NUL"},
        {"repeated key in a map-form level", R"({"intensity": {"low": null, "low": null}})",
         "duplicate field `low`"},

        // Wrong types and unknown texts.
        {"capitalised level", R"({"intensity": "Medium"})", "unknown variant `Medium`"},
        {"unknown corner size", R"({"corners": "huge"})", "unknown variant `huge`"},
        {"bool as text", R"({"paused": "true"})", "invalid type: string \"true\", expected a boolean"},
        {"bool as number", R"({"icicles": 1})", "invalid type: integer `1`, expected a boolean"},
        {"bool as null", R"({"auto_plow": null})", "invalid type: null, expected a boolean"},
        {"effect as number", R"({"effect": 3})", "invalid type: integer `3`, expected a string"},
        {"effect as null", R"({"effect": null})", "invalid type: null, expected a string"},
        {"radius as text", R"({"corner_radius": "8"})", "invalid type: string \"8\", expected a number or null"},
        {"level as number", R"({"frost_band": 1})", "invalid type: integer `1`"},
        {"map form with a value", R"({"intensity": {"low": 1}})", "invalid type: integer `1`, expected unit"},
        {"map form with two keys", R"({"intensity": {"low": null, "high": null}})", "invalid type: map"},
        {"map form, unknown text", R"({"intensity": {"max": null}})", "unknown variant `max`"},
        {"unknown text in array form", R"(["auto", "max"])", "unknown variant `max`"},
    };
    for (const auto& c : cases) {
        auto parsed = Prefs::parse(c.text);
        // starts_with with an empty prefix is always true. The EXPECT_FALSE on an empty message is
        // therefore the only check on the text in those cases.
        ASSERT_FALSE(parsed.ok()) << c.what;
        const auto& message = parsed.error();
        EXPECT_FALSE(message.empty()) << c.what;
        EXPECT_TRUE(message.starts_with(c.message_start)) << c.what << ": " << message;
    }
}

TEST(PrefsParse, DeepNestingNeitherCrashesNorCounts) {
    // 200000 nested arrays inside an unknown key. They are skipped without a depth limit, and the
    // key after them is still read.
    constexpr std::size_t kDepth = 200000;
    const std::string open(kDepth, '['), close(kDepth, ']');
    auto skipped = Prefs::parse(R"({"deep": )" + open + close + R"(, "effect": "mist"})");
    ASSERT_TRUE(skipped.ok()) << skipped.error();
    EXPECT_EQ(skipped.value().effect, "mist");
    // The same brackets with no closing ones, as the whole text, must fail. The parse must also
    // return instead of crashing.
    EXPECT_FALSE(Prefs::parse(open).ok());
}

TEST(PrefsWrite, DefaultsAreByteExact) { EXPECT_EQ(Prefs{}.to_json(), kDefaultsText); }

TEST(PrefsWrite, NumbersInShortestForm) {
    struct Case {
        double radius;
        const char* text;
    };
    // Whole numbers keep a ".0" and fractions take their shortest form, so 0.1 is written as
    // "0.1".
    const Case cases[] = {{8.0, "8.0"}, {14.0, "14.0"}, {0.1, "0.1"}, {12.25, "12.25"}, {-3.0, "-3.0"}};
    for (const auto& c : cases) {
        std::string json = with([&](Prefs& p) { p.corner_radius = c.radius; }).to_json();
        // corner_radius is not the last key, so its line ends with a comma and a newline.
        EXPECT_NE(json.find(std::string("\"corner_radius\": ") + c.text + ",\n"), std::string::npos) << json;
        auto back = Prefs::parse(json);
        ASSERT_TRUE(back.ok());
        // Exact equality after parsing the written text shows that the written form reads back to
        // the same double.
        EXPECT_EQ(back.value().corner_radius, c.radius);
    }
}

class PrefsFile : public ::testing::Test {
protected:
    TempDir dir;
    // The folder name holds a space. Nothing is created at this path until a test or a save makes
    // it.
    fs::path path = dir / "Zuvano App" / "prefs.json";
    LogCapture log;

    // Filters the captured lines down to warnings, so tests can count warnings apart from other
    // log output.
    std::vector<LogCapture::Line> warnings() const {
        std::vector<LogCapture::Line> found;
        for (const auto& line : log.lines()) {
            if (line.level == spdlog::level::warn) {
                found.push_back(line);
            }
        }
        return found;
    }
};

// Nothing there, or something no save could replace anyway: the defaults,
// without a word, and a save may go ahead where it can.
TEST_F(PrefsFile, MissingFileOrAFolderInItsPlaceGivesDefaultsQuietly) {
    struct Case {
        const char* what;
        std::function<void()> make;
        bool saved;
    };
    const Case cases[] = {
        {"no folder, no file", [] {}, true},
        {"no file", [&] { fs::create_directories(path.parent_path()); }, true},
        {"dangling link",
         [&] {
             fs::create_directories(path.parent_path());
             fs::create_symlink(dir / "elsewhere.json", path);
         },
         true},
        {"a folder in the file's place", [&] { fs::create_directories(path); }, false},
        {"a file in the folder's place", [&] { write_text(dir / "Zuvano App", "x"); }, false},
    };
    // The cases share one temporary folder, so each case first removes what an earlier case made,
    // including the dangling link's target name.
    for (const Case& c : cases) {
        fs::remove_all(dir / "Zuvano App");
        fs::remove_all(dir / "elsewhere.json");
        c.make();
        // Only lines logged after this point count, so each case must add no log line at all
        // during construction, load and save.
        const std::size_t logged = log.lines().size();
        PrefsStore store(path);
        EXPECT_EQ(store.load(), Prefs{}) << c.what;
        EXPECT_EQ(log.lines().size(), logged) << c.what << ":\n" << log.text();
        // A save is expected to fail only where a folder sits at the file's name or a plain file
        // sits at the folder's name.
        EXPECT_EQ(store.save(Prefs{}).ok(), c.saved) << c.what;
    }
}

// Differs from the defaults, so a loaded record equal to Prefs{} shows that the file's contents
// were not used.
const std::string kAuroraText = R"({"effect":"aurora","intensity":"high"})";

// A file that exists but cannot be read may hold the user's settings: the
// run takes the defaults with a warning naming the file and the reason, and
// none of its saves replaces the file (one more warning says so, once).
TEST_F(PrefsFile, UnreadableFileIsNeverReplaced) {
    fs::create_directories(path.parent_path());
    write_text(path, kAuroraText);
    // Mode 0200 lets the owner write the file but not read it.
    fs::permissions(path, fs::perms(0200));

    // As a user to whom a file of mode 0200 is unreadable (root reads
    // anything), the folder and all it holds handed to that user.
    const testing::RestrictedRun run = testing::run_restricted(
        [&] {
            PrefsStore store(path);
            Prefs loaded = store.load();
            // The child reports its result as bits, checked as run.code below: 1 if the load did
            // not give the defaults, 2 if any save succeeded, 4 if the two warnings are not
            // exactly as expected.
            int failures = loaded == Prefs{} ? 0 : 1;
            loaded.effect = "mist";
            const bool saved_once = store.save(loaded).ok();
            // If the first save succeeds, the || skips the second and bit 2 is set anyway.
            // Otherwise the second save must fail too, and exactly two warnings in all show that
            // the "not saved" warning appears once.
            if (saved_once || store.save(loaded).ok()) failures |= 2;
            const auto found = warnings();
            const bool warned =
                found.size() == 2 &&
                found[0].message == "não foi possível ler as preferências em " + path.string() +
                                        ": Permission denied; ficam as predefinições e o ficheiro não é substituído" &&
                found[1].message ==
                    "preferências não guardadas: " + path.string() + " não pôde ser lido ao iniciar e fica como está";
            if (!warned) failures |= 4;
            return failures;
        },
        dir.path());
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;

    EXPECT_EQ(run.code, 0) << "1: not the defaults, 2: saved, 4: not the two warnings";
    // The file keeps its mode and is the only entry in the folder. Its read permission is then
    // restored only so that the test can compare its bytes.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0200));
    EXPECT_EQ(names_in(dir / "Zuvano App"), std::vector<std::string>{"prefs.json"});
    fs::permissions(path, fs::perms(0600));  // so that its owner may look
    EXPECT_EQ(read_text(path), kAuroraText);
}

// The same from end to end: the App started on such a file keeps it through
// menu choices, which still apply for the run.
TEST_F(PrefsFile, MenuChoiceLeavesAnUnreadableFileAsItIs) {
    // The rig keeps its files in a folder of its own, made in the child, as
    // a user to whom the file is unreadable.
    const testing::RestrictedRun run = testing::run_restricted(
        [] {
            // Taken in the rig's setup callback, right after the file is made unreadable. A save
            // that replaced the file by rename would leave a different inode afterwards.
            struct stat before {};
            fs::path file;
            testing::Rig rig({testing::display_at("A", 0)}, Prefs{}, {}, false, nullptr, [&](AppServices& s) {
                // As App::from_system does.
                file = *s.prefs_store.path();
                fs::create_directories(file.parent_path());
                write_text(file, kAuroraText);
                fs::permissions(file, fs::perms(0200));
                ::stat(file.c_str(), &before);
                // Loading through the same store the app uses, so the store records the failed
                // read before any menu choice saves.
                s.prefs = s.prefs_store.load();
            });
            // Two menu choices are two save attempts. Each must fail, yet the choice stays in the
            // running app's prefs().
            rig.menu("effect:mist");
            rig.menu("intensity:low");
            int failures = rig.app->prefs().effect == "mist" ? 0 : 1;
            struct stat after {};
            ::stat(file.c_str(), &after);
            if (after.st_ino != before.st_ino || after.st_mode != before.st_mode) failures |= 2;
            fs::permissions(file, fs::perms(0600));  // its owner may look now
            if (read_text(file) != kAuroraText) failures |= 2;
            // Each warning must appear exactly once, even after two failed saves.
            if (rig.count_log("não foi possível ler as preferências em " + file.string()) != 1 ||
                rig.count_log("preferências não guardadas: " + file.string()) != 1) {
                failures |= 4;
            }
            return failures;
        },
        dir.path());
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.code, 0) << "1: the choice not applied, 2: the file replaced, 4: not the two warnings";
}

TEST_F(PrefsFile, InvalidFileWarnsOnceAndIsLeftUntouched) {
    fs::create_directories(path.parent_path());
    const std::string text = R"({"paused": true, "paused": false})";
    write_text(path, text);

    // A duplicate key makes the file invalid, and the load falls back to the defaults instead of
    // keeping either value.
    EXPECT_EQ(Prefs::load_from(path), Prefs{});

    auto found = warnings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].target, "zuvano_app::prefs");
    EXPECT_EQ(found[0].message, "preferências inválidas em " + path.string() + ": duplicate field `paused`");
    EXPECT_EQ(read_text(path), text);
    // The single warning is the only line logged at any level.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(PrefsFile, FirstSaveCreatesTheFolderAndWritesDefaults) {
    EXPECT_TRUE(Prefs{}.save_to(path).ok());
    EXPECT_EQ(read_text(path), kDefaultsText);
    // The save creates the missing folder. The folder then holds only the final file, with no
    // temporary file left, and nothing is logged.
    EXPECT_EQ(names_in(dir / "Zuvano App"), std::vector<std::string>{"prefs.json"});
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PrefsFile, WhatIsNotARegularFileGivesDefaultsWithoutBlocking) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
             fs::create_symlink(dir / "fifo", path);
         }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        // The whole temporary folder is removed each time, so the FIFO from an earlier case cannot
        // collide with the next one.
        fs::remove_all(dir.path());
        fs::create_directories(path.parent_path());
        c.make();
        // A load that blocked on a FIFO or read /dev/zero without end would hang the test. Each
        // case must instead return the defaults and log nothing.
        EXPECT_EQ(Prefs::load_from(path), Prefs{}) << c.what;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PrefsFile, HugeFileIsInvalid) {
    fs::create_directories(path.parent_path());
    // 100 MB, most of it a hole, so the test writes next to nothing.
    write_text(path, R"({"paused": true})");
    // Extends the file to 100 MiB (104857600 bytes); the bytes after the JSON text read as zeros.
    // The load must reject the file with a warning, and only the prefix of that warning is
    // checked.
    fs::resize_file(path, 100 * 1024 * 1024);
    EXPECT_EQ(Prefs::load_from(path), Prefs{});
    auto found = warnings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].message.starts_with("preferências inválidas em " + path.string() + ": "))
        << found[0].message;
}

TEST_F(PrefsFile, SymbolicLinkStaysAndItsTargetIsUpdated) {
    // As a dotfiles manager keeps it: the file elsewhere, a link in place.
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(path.parent_path());
    write_text(dir / "dotfiles" / "prefs.json", R"({"effect": "tide"})");
    fs::create_symlink(dir / "dotfiles" / "prefs.json", path);

    // Loading follows the link to the target's contents.
    Prefs loaded = Prefs::load_from(path);
    EXPECT_EQ(loaded.effect, "tide");
    loaded.paused = true;
    ASSERT_TRUE(loaded.save_to(path).ok());

    // After the save the link is still a link to the same target. The target holds exactly the new
    // JSON, and no extra file appears beside it.
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), dir / "dotfiles" / "prefs.json");
    EXPECT_EQ(read_text(dir / "dotfiles" / "prefs.json"), loaded.to_json());
    EXPECT_EQ(names_in(dir / "dotfiles"), std::vector<std::string>{"prefs.json"});
}

// What another user put at the file's name (in a config folder they may
// write), a file of theirs that anyone may write or a link, is neither read
// nor saved over, and neither is a file of theirs that the user's own link
// names: the preferences are the defaults, one warning names the file and
// the owner, saves are refused, and everything there keeps its bytes, its
// mode and its owner. The user's own link is followed (above).
TEST_F(PrefsFile, AnotherUsersFileOrLinkIsNeitherReadNorSavedOver) {
    // Needs a second user account; otherwise the test is skipped.
    if (!testing::second_user_available()) GTEST_SKIP() << testing::kNoSecondUser;
    // Someone else, in the user's group: the owner is what counts.
    const testing::User others{testing::kNobody.uid, ::getegid()};
    // The expected messages name the owner in parentheses after the reason.
    const std::string owner = " (" + owner_text(testing::kNobody.uid) + ")";
    const std::string theirs = R"({"effect": "their-choice", "paused": true})";
    struct Case {
        const char* what;
        std::function<fs::path()> make;  // what it made at the name; the file whose bytes must stay
        std::string refused;             // "{file}" names that file
    };
    const Case cases[] = {
        {"their file at the name",
         [&] {
             write_text(path, theirs);
             return path;
         },
         "ficheiro de outro utilizador" + owner},
        {"their link at the name to a file of theirs",
         [&] {
             write_text(dir / "theirs.json", theirs);
             fs::create_symlink(dir / "theirs.json", path);
             EXPECT_EQ(testing::give_to(path, others), "");
             return dir / "theirs.json";
         },
         "ligação simbólica de outro utilizador" + owner},
        {"their link at the name to a file of the user's",
         [&] {
             write_text(dir / "bashrc", theirs);
             fs::create_symlink(dir / "bashrc", path);
             EXPECT_EQ(testing::give_to(path, others), "");
             return dir / "bashrc";
         },
         "ligação simbólica de outro utilizador" + owner},
        {"the user's own link to a file of theirs",
         [&] {
             write_text(dir / "theirs.json", theirs);
             fs::create_symlink(dir / "theirs.json", path);
             return dir / "theirs.json";
         },
         "{file}: ficheiro de outro utilizador" + owner},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir.path());
        fs::create_directories(path.parent_path());
        fs::permissions(path.parent_path(), fs::perms(0777));  // a config folder others may write
        const fs::path file = c.make();
        // Every file made is open to anyone for writing. In the bashrc case the target stays the
        // test user's own, and only the link belongs to the other user.
        fs::permissions(file, fs::perms(0666));
        if (file != dir / "bashrc") {
            ASSERT_EQ(testing::give_to(file, others), "") << c.what;
        }
        std::string refused = c.refused;
        // Replaces the six characters of "{file}" with the path of the file made, for the case
        // whose reason names the link's target.
        if (auto at = refused.find("{file}"); at != std::string::npos) refused.replace(at, 6, file.string());
        const auto lines_before = log.lines().size();

        PrefsStore store(path);
        EXPECT_EQ(store.load(), Prefs{}) << c.what;
        Prefs changed = with([](Prefs& p) { p.effect = "mist"; });
        // Two saves on the same store must both fail. The first logs the store's "not saved"
        // warning, and the second logs nothing new.
        EXPECT_FALSE(store.save(changed)) << c.what;
        EXPECT_FALSE(store.save(changed)) << c.what;
        // save_to skips the store and must be refused for the same reason, with that reason as its
        // error text.
        const auto direct = changed.save_to(path);

        const auto lines = log.lines();
        std::vector<std::string> said;
        for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(lines_before); line != lines.end(); ++line) {
            said.push_back(line->message);
            // No message may quote the other user's contents, which shows the file was never read
            // into the log.
            EXPECT_EQ(line->message.find("their-choice"), std::string::npos) << c.what << ": read";
        }
        // Exactly three messages, in this order: the failed load, the store's one-time refusal,
        // and the failed direct save_to.
        EXPECT_EQ(said, (std::vector<std::string>{
                            "não foi possível ler as preferências em " + path.string() + ": " + refused +
                                "; ficam as predefinições e o ficheiro não é substituído",
                            "preferências não guardadas: " + path.string() +
                                " não pôde ser lido ao iniciar e fica como está",
                            "não foi possível guardar as preferências em " + path.string() + ": " + refused,
                        }))
            << c.what;
        ASSERT_FALSE(direct) << c.what;
        EXPECT_EQ(direct.error(), refused) << c.what;

        EXPECT_EQ(read_text(file), theirs) << c.what;
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0) << c.what;
        // The mask 07777 keeps the permission and special bits. The mode must still be 0666,
        // neither tightened nor changed by a save.
        EXPECT_EQ(info.st_mode & 07777, 0666u) << c.what;
        // The owner is unchanged: the test user for the bashrc target, the other user for every
        // other file.
        EXPECT_EQ(info.st_uid, file == dir / "bashrc" ? ::geteuid() : others.uid) << c.what;
        // The name is a link in every case except the one where the file itself was made at the
        // name.
        EXPECT_EQ(fs::is_symlink(path), file != path) << c.what;
        EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"prefs.json"}) << c.what;
    }
}

TEST_F(PrefsFile, PlantedTemporaryLinkIsNotWrittenThrough) {
    fs::create_directories(path.parent_path());
    write_text(dir / "victim", "untouched");
    fs::create_symlink(dir / "victim", dir / "Zuvano App" / "prefs.json.tmp");
    // A link waiting at the plain ".tmp" name must not receive the save. The link's target keeps
    // its text, the link stays, and the real file still gets the defaults.
    ASSERT_TRUE(Prefs{}.save_to(path).ok());
    EXPECT_EQ(read_text(dir / "victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink(dir / "Zuvano App" / "prefs.json.tmp"));
    EXPECT_EQ(read_text(path), kDefaultsText);
}

TEST_F(PrefsFile, LoadSaveRoundTripKeepsTheBytes) {
    Prefs changed = with([](Prefs& p) {
        p.effect = "mist";
        p.intensity = Intensity::High;
        p.paused = true;
        p.corner_radius = 14.0;
        p.corners = CornerSize::Small;
        p.snow_speed = Level::Low;
        p.icicles = false;
    });
    ASSERT_TRUE(changed.save_to(path).ok());
    std::string first = read_text(path);

    Prefs loaded = Prefs::load_from(path);
    EXPECT_EQ(loaded, changed);
    ASSERT_TRUE(loaded.save_to(path).ok());
    // Writing a loaded record again gives the same bytes, so parse and to_json lose nothing for
    // these values.
    EXPECT_EQ(read_text(path), first);
}

TEST_F(PrefsFile, SaveReplacesAnInvalidFile) {
    fs::create_directories(path.parent_path());
    write_text(path, "not json");
    Prefs loaded = Prefs::load_from(path);
    loaded.effect = "tide";
    // Unlike an unreadable file, a file that was read but did not parse may be saved over.
    ASSERT_TRUE(loaded.save_to(path).ok());
    EXPECT_EQ(Prefs::load_from(path).effect, "tide");
}

TEST_F(PrefsFile, FolderInTheFilesPlaceWarnsAndStays) {
    fs::create_directories(path / "keep");
    Prefs changed = with([](Prefs& p) { p.effect = "aurora"; });

    auto failure = changed.save_to(path);

    ASSERT_FALSE(failure.ok());
    auto found = warnings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].target, "zuvano_app::prefs");
    // The warning joins the path with the same text that save_to returns as its error.
    EXPECT_EQ(found[0].message,
              "não foi possível guardar as preferências em " + path.string() + ": " + failure.error());
    // The folder in the file's place and its contents survive the failed save.
    EXPECT_TRUE(fs::is_directory(path / "keep"));
    // No temporary file is left behind; the record in memory still holds
    // the change.
    EXPECT_EQ(names_in(dir / "Zuvano App"), std::vector<std::string>{"prefs.json"});
    EXPECT_EQ(changed.effect, "aurora");
}

// A full disk: the change is not kept, and the warning says which file and
// why, so the user can tell why it is gone at the next start.
TEST_F(PrefsFile, FailedWriteWarnsWithThePathAndTheReason) {
    ASSERT_TRUE(with([](Prefs& p) { p.effect = "tide"; }).save_to(path).ok());
    const std::string before = read_text(path);
    Result<void> failure;
    {
        // The limit applies only inside the braces, so only the save runs under it and the checks
        // after the block do not.
        ScopedFileSizeLimit full(16);
        failure = with([](Prefs& p) { p.effect = "mist"; }).save_to(path);
    }
    ASSERT_FALSE(failure.ok());
    auto found = warnings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "não foi possível guardar as preferências em " + path.string() + ": File too large");
    // The failed write leaves the earlier file whole, and no temporary file stays behind.
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(names_in(dir / "Zuvano App"), std::vector<std::string>{"prefs.json"});
}

// A link in the file's place is followed only to a regular file (or to none):
// a FIFO or a device node at its end, say /dev/zero for a privileged user,
// would otherwise be replaced by a plain file.
TEST_F(PrefsFile, SaveThroughALinkReplacesOnlyARegularFile) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        mode_t type;
    };
    const Case cases[] = {
        {"link to a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, S_IFIFO},
        {"link to a copy of /dev/zero's node",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }, S_IFCHR},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "Zuvano App");
        fs::remove_all(dir / "dotfiles");
        fs::create_directories(path.parent_path());
        fs::create_directories(dir / "dotfiles");
        const fs::path node = dir / "dotfiles" / "prefs.json";
        if (!c.make(node)) {
            std::cout << "skipped without the right to make it: " << c.what << "\n";
            continue;
        }
        fs::create_symlink(node, path);
        // Counts earlier warnings, so each case checks for exactly one new warning of its own.
        const auto warned = warnings().size();

        EXPECT_FALSE(with([](Prefs& p) { p.paused = true; }).save_to(path).ok()) << c.what;

        struct stat info {};
        ASSERT_EQ(::lstat(node.c_str(), &info), 0) << c.what;
        // The node at the link's end keeps its type: the save did not replace it with a regular
        // file.
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.what;
        EXPECT_EQ(fs::read_symlink(path), node) << c.what;
        EXPECT_EQ(names_in(dir / "dotfiles"), std::vector<std::string>{"prefs.json"}) << c.what;
        auto found = warnings();
        EXPECT_EQ(found.size(), warned + 1) << c.what;
        if (found.size() == warned + 1) {
            EXPECT_EQ(found.back().message, "não foi possível guardar as preferências em " + path.string() + ": " +
                                                node.string() + ": not a regular file")
                << c.what;
        }
    }
}

// A save keeps the file's permission bits, but never the group's or others'
// write bits: the user's preferences are the user's alone to change, also
// after a folder others could write is mended.
TEST_F(PrefsFile, SaveKeepsThePermissionBitsButOthersWrite) {
    struct Case {
        const char* what;
        bool through_link;
        fs::perms mode;
        fs::perms kept;
    };
    // Group and other write bits are cleared and the other bits kept. For example, 0666 becomes
    // 0644 and 0660 becomes 0640.
    const Case cases[] = {
        {"private file", false, fs::perms(0600), fs::perms(0600)},
        {"private file behind a link", true, fs::perms(0600), fs::perms(0600)},
        {"file anyone may write", false, fs::perms(0666), fs::perms(0644)},
        {"file its group may write, behind a link", true, fs::perms(0660), fs::perms(0640)},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "Zuvano App");
        fs::remove_all(dir / "dotfiles");
        fs::create_directories(path.parent_path());
        fs::create_directories(dir / "dotfiles");
        const fs::path file = c.through_link ? dir / "dotfiles" / "prefs.json" : path;
        write_text(file, "{}");
        fs::permissions(file, c.mode);
        if (c.through_link) fs::create_symlink(file, path);

        ASSERT_TRUE(with([](Prefs& p) { p.paused = true; }).save_to(path).ok()) << c.what;

        EXPECT_TRUE(Prefs::load_from(path).paused) << c.what;
        // In the link cases this checks the mode of the link's target, the file that was actually
        // rewritten.
        EXPECT_EQ(fs::status(file).permissions(), c.kept) << c.what;
    }
    // A new file takes the usual mode less the creation mask.
    fs::remove_all(dir / "Zuvano App");
    ASSERT_TRUE(Prefs{}.save_to(path).ok());
    // umask can only be read by setting it, so the old mask is put back on the next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022, for example, a new file gets 0666 & ~022 = 0644.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666 & ~mask));
}

// A save killed before its rename leaves its temporary file; the next start
// removes it once it is clearly not a save still under way.
TEST_F(PrefsFile, LoadRemovesTemporaryFilesOfKilledSaves) {
    fs::create_directories(path.parent_path());
    write_text(path, R"({"effect": "mist"})");
    for (const char* name : {"prefs.json.tmp.Xy12Zw", "prefs.json.tmp.fresh1", "prefs.json.tmp"}) {
        write_text(dir / "Zuvano App" / name, "{}");
    }
    // Only the old file with a suffix after ".tmp." is removed. The fresh one may belong to a save
    // still running, and the bare ".tmp" name is kept even though it is old.
    make_old(dir / "Zuvano App" / "prefs.json.tmp.Xy12Zw", 1h);
    make_old(dir / "Zuvano App" / "prefs.json.tmp", 1h);  // not a name saves use

    EXPECT_EQ(Prefs::load_from(path).effect, "mist");

    EXPECT_EQ(names_in(dir / "Zuvano App"),
              (std::vector<std::string>{"prefs.json", "prefs.json.tmp", "prefs.json.tmp.fresh1"}));
    // The cleanup logs nothing.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PrefsFile, UncreatableFolderWarnsFromTheWrite) {
    write_text(dir / "Zuvano App", "a file where the folder belongs");
    // The missing folder cannot be made because a file holds its name. The save fails with one
    // warning and leaves that file's text as it was.
    EXPECT_FALSE(Prefs{}.save_to(path).ok());
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_EQ(read_text(dir / "Zuvano App"), "a file where the folder belongs");
}

TEST_F(PrefsFile, LoadAndSaveUseTheConfigFolder) {
    // HOME points at the temporary folder and XDG_CONFIG_HOME is unset, so the usual path resolves
    // to HOME/.config/"Zuvano App"/prefs.json.
    testing::ScopedEnv env{{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
    Prefs changed = with([](Prefs& p) { p.effect = "frost"; });
    ASSERT_TRUE(PrefsStore::usual().save(changed).ok());
    EXPECT_EQ(read_text(dir / ".config" / "Zuvano App" / "prefs.json"), changed.to_json());
    // A second store made the same way loads what the first saved, so both resolve to the same
    // path.
    EXPECT_EQ(PrefsStore::usual().load(), changed);
}

}  // namespace
}  // namespace zuvano
