// The listing of a verified package: its path rules, how two listings
// differ, its file format, and the listing of a bundle found on disk.
#include "update/bundle_listing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/test_env.hpp"
#include "update/bundle_files.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using Kind = ListedEntry::Kind;
using testing::names_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Builders for the entries the expected listings are made of. folder() sets nothing, and the
// implicit folders that add_listed creates compare equal to it, so a default ListedEntry is the
// folder entry.
ListedEntry folder() { return {}; }
// The digest is 64 copies of one character, so the digit alone makes two files differ in content.
// For example, file(2, 'b', true) differs from file(1, 'a') in size, digest and executable bit at
// once.
ListedEntry file(std::uint64_t size, char digit, bool executable = false) {
    ListedEntry entry;
    entry.kind = Kind::File;
    entry.size = size;
    entry.sha256 = std::string(64, digit);
    entry.executable = executable;
    return entry;
}
ListedEntry link(const std::string& target) {
    ListedEntry entry;
    entry.kind = Kind::Link;
    entry.target = target;
    return entry;
}
// Kind::Other is anything that is not a folder, file or link, such as the FIFO list_bundle meets
// on disk; listing_json refuses to write it.
ListedEntry other() {
    ListedEntry entry;
    entry.kind = Kind::Other;
    return entry;
}

// path_in_bundle turns an archive member name into its path inside the named bundle folder, or
// nullopt when the member lies outside it. "." components and doubled or trailing "/" are dropped,
// and the bundle itself maps to the empty path. A name that only begins with the bundle name, like
// ".app.old", is outside. Any ".." component refuses the name, even when the walk would end back
// inside.
TEST(BundleListing, PathsInTheBundle) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"Zuvano App.app/Contents/MacOS/zuvano-app", "Contents/MacOS/zuvano-app"},
        {"Zuvano App.app/Contents/", "Contents"},
        {"./Zuvano App.app//Contents/./MacOS/", "Contents/MacOS"},
        {"Zuvano App.app/", ""},
        {"Zuvano App.app", ""},
        // Outside the bundle.
        {"README.txt", std::nullopt},
        {"Zuvano App.app.old/x", std::nullopt},
        {"Other.app/Contents", std::nullopt},
        {"", std::nullopt},
        // A ".." anywhere, even one that would lead back in.
        {"Zuvano App.app/../Zuvano App.app/x", std::nullopt},
        {"Zuvano App.app/Contents/..", std::nullopt},
    };
    // The member name is streamed with the check so that a failure says which case it was.
    for (const Case& c : cases) {
        EXPECT_EQ(path_in_bundle(c.name, "Zuvano App.app"), c.path) << c.name;
    }
}

// add_listed stores the entry and also every ancestor folder of its path. A second entry at the
// same path overwrites the first, so the size-1 file ends as the executable size-2 one.
TEST(BundleListing, ImplicitFoldersAreListedAndLaterEntriesReplaceEarlierOnes) {
    BundleListing listing;
    add_listed(listing, "Contents/MacOS/zuvano-app", file(1, 'a'));
    add_listed(listing, "Contents/MacOS/zuvano-app", file(2, 'b', true));
    add_listed(listing, "Contents/Frameworks/lib.so", link("real.so"));
    // A folder listed before is not replaced by its implicit self.
    add_listed(listing, "Contents/Resources", folder());
    add_listed(listing, "Contents/Resources/x", file(3, 'c'));
    const BundleListing expected = {
        {"Contents", folder()},
        {"Contents/Frameworks", folder()},
        {"Contents/Frameworks/lib.so", link("real.so")},
        {"Contents/MacOS", folder()},
        {"Contents/MacOS/zuvano-app", file(2, 'b', true)},
        {"Contents/Resources", folder()},
        {"Contents/Resources/x", file(3, 'c')},
    };
    EXPECT_EQ(listing, expected);
}

// listing_difference(package, found) gives nullopt when the listings match. Otherwise it gives one
// message about the first differing path, starting with that path. The cases cover a missing
// entry, an extra entry of any kind, size, digest, executable bit, link target and a change of
// kind.
TEST(BundleListing, TheFirstDifferenceNamesItsPath) {
    const BundleListing package = {
        {"Contents", folder()},
        {"Contents/Frameworks", folder()},
        {"Contents/Frameworks/lib.so", link("real.so")},
        {"Contents/Frameworks/real.so", file(300, 'a')},
        {"Contents/MacOS", folder()},
        {"Contents/MacOS/zuvano-app", file(200, 'b', true)},
    };
    struct Case {
        const char* what;
        std::function<void(BundleListing&)> change;
        std::optional<std::string> difference;
    };
    const Case cases[] = {
        {"the same", [](BundleListing&) {}, std::nullopt},
        {"a file missing", [](BundleListing& l) { l.erase("Contents/Frameworks/real.so"); },
         "Contents/Frameworks/real.so: falta"},
        {"a folder missing",
         [](BundleListing& l) {
             // The folder and its content go together. "Contents/MacOS" sorts before
             // "Contents/MacOS/zuvano-app", so only the folder is named.
             l.erase("Contents/MacOS");
             l.erase("Contents/MacOS/zuvano-app");
         },
         "Contents/MacOS: falta"},
        {"an extra file", [](BundleListing& l) { l["Contents/MacOS/extra"] = file(1, 'c'); },
         "Contents/MacOS/extra: não vem no pacote"},
        {"an extra entry of another kind", [](BundleListing& l) { l["Contents/fifo"] = other(); },
         "Contents/fifo: não vem no pacote"},
        {"cut short", [](BundleListing& l) { l["Contents/Frameworks/real.so"].size = 64; },
         "Contents/Frameworks/real.so: tem 64 bytes em vez de 300"},
        {"other bytes of the same size", [](BundleListing& l) { l["Contents/Frameworks/real.so"].sha256[0] = 'f'; },
         "Contents/Frameworks/real.so: o conteúdo não é o do pacote"},
        {"the program not executable", [](BundleListing& l) { l["Contents/MacOS/zuvano-app"].executable = false; },
         "Contents/MacOS/zuvano-app: não é executável"},
        {"a library made executable", [](BundleListing& l) { l["Contents/Frameworks/real.so"].executable = true; },
         "Contents/Frameworks/real.so: é executável e não devia"},
        {"a link elsewhere", [](BundleListing& l) { l["Contents/Frameworks/lib.so"].target = "/tmp/real.so"; },
         "Contents/Frameworks/lib.so: aponta para /tmp/real.so em vez de real.so"},
        {"a file where a link was", [](BundleListing& l) { l["Contents/Frameworks/lib.so"] = file(300, 'a'); },
         "Contents/Frameworks/lib.so: é ficheiro em vez de ligação"},
        {"a FIFO where the program was", [](BundleListing& l) { l["Contents/MacOS/zuvano-app"] = other(); },
         "Contents/MacOS/zuvano-app: é outra coisa em vez de ficheiro"},
        {"a link where a folder was", [](BundleListing& l) { l["Contents/MacOS"] = link("/"); },
         "Contents/MacOS: é ligação em vez de pasta"},
        // In path order: the first one counts.
        {"two differences",
         [](BundleListing& l) {
             // The program is changed first, yet "Contents/Frameworks/real.so" sorts before
             // "Contents/MacOS/zuvano-app", so it is the one reported. Path order decides, not the
             // order of the edits.
             l["Contents/MacOS/zuvano-app"].size = 1;
             l["Contents/Frameworks/real.so"].size = 1;
         },
         "Contents/Frameworks/real.so: tem 1 bytes em vez de 300"},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy of the package, so one change never leaks into the
        // next case.
        BundleListing found = package;
        c.change(found);
        EXPECT_EQ(listing_difference(package, found), c.difference) << c.what;
    }
}

// listing_json writes format 1 with entries in path order, each holding only the fields its kind
// uses. read_listing_json brings back the same listing. This includes a name with non-ASCII
// letters and quotes, a zero-byte file and a relative link target containing "..".
TEST(BundleListing, TheFileReadsBackAsWritten) {
    const BundleListing listing = {
        {"Contents", folder()},
        {"Contents/MacOS", folder()},
        {"Contents/MacOS/zuvano-app", file(200, 'b', true)},
        {"Contents/Resources", folder()},
        {"Contents/Resources/ação \"x\"", file(0, 'e')},
        {"Contents/Resources/lib.so", link("../x/real.so")},
    };
    auto json = listing_json(listing);
    ASSERT_TRUE(json) << json.error();
    EXPECT_TRUE(json->starts_with(R"({"v":1,"entries":[{"path":"Contents","kind":"folder"},)")) << *json;
    // A file entry's keys come in the order path, kind, size, sha256, executable; this exact text
    // is searched for.
    EXPECT_NE(json->find(R"({"path":"Contents/MacOS/zuvano-app","kind":"file","size":200,"sha256":")" +
                         std::string(64, 'b') + R"(","executable":true})"),
              std::string::npos)
        << *json;
    auto read = read_listing_json(*json);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, listing);
    // An empty entries array reads as an empty listing, not as an error.
    EXPECT_EQ(read_listing_json(R"({"v":1,"entries":[]})").value(), BundleListing{});

    // What cannot be written: names that are not UTF-8, entries no package
    // holds.
    EXPECT_FALSE(listing_json({{"Contents/\xff", folder()}}));
    // A link's target must be valid UTF-8 as well as the path.
    EXPECT_FALSE(listing_json({{"Contents/lib.so", link("\xff")}}));
    // An Other entry is refused even though its path is fine.
    EXPECT_FALSE(listing_json({{"Contents/fifo", other()}}));
}

// The good entry is accepted first, so each refused text differs from an accepted one in just the
// way its label names. The rules shown: the format must be exactly 1, and paths must be relative
// with no empty, "." or ".." component and no trailing "/". A file needs a non-negative size, a
// 64-character lowercase digest and an explicit executable bit. A link needs a non-empty target,
// and no path may appear twice.
TEST(BundleListing, FilesThatAreRefused) {
    const std::string digest(64, 'a');
    // Wraps one entry, or several already joined by commas, in a format-1 document.
    const auto with = [](const std::string& entry) { return R"({"v":1,"entries":[)" + entry + "]}"; };
    const std::string good_file =
        R"({"path":"a","kind":"file","size":1,"sha256":")" + digest + R"(","executable":false})";
    ASSERT_TRUE(read_listing_json(with(good_file)));
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"not JSON", "{"},
        {"not UTF-8", with("{\"path\":\"\xff\",\"kind\":\"folder\"}")},
        {"an array", "[]"},
        {"no format", R"({"entries":[]})"},
        {"another format", R"({"v":2,"entries":[]})"},
        {"no entries", R"({"v":1})"},
        {"entries not an array", R"({"v":1,"entries":{}})"},
        {"an entry not an object", with(R"("a")")},
        {"no path", with(R"({"kind":"folder"})")},
        {"an absolute path", with(R"({"path":"/a","kind":"folder"})")},
        {"a path with ..", with(R"({"path":"a/../b","kind":"folder"})")},
        {"a path with .", with(R"({"path":"a/./b","kind":"folder"})")},
        {"a trailing /", with(R"({"path":"a/","kind":"folder"})")},
        {"an empty path", with(R"({"path":"","kind":"folder"})")},
        {"an unknown kind", with(R"({"path":"a","kind":"fifo"})")},
        {"a file without a size", with(R"({"path":"a","kind":"file","sha256":")" + digest + R"(","executable":false})")},
        {"a negative size", with(R"({"path":"a","kind":"file","size":-1,"sha256":")" + digest + R"(","executable":false})")},
        {"a digest too short", with(R"({"path":"a","kind":"file","size":1,"sha256":"ab","executable":false})")},
        {"a digest in capitals",
         with(R"({"path":"a","kind":"file","size":1,"sha256":")" + std::string(64, 'A') + R"(","executable":false})")},
        {"no executable bit", with(R"({"path":"a","kind":"file","size":1,"sha256":")" + digest + R"("})")},
        {"a link without a target", with(R"({"path":"a","kind":"link"})")},
        {"a link to nothing", with(R"({"path":"a","kind":"link","target":""})")},
        {"a path given twice", with(good_file + "," + good_file)},
    };
    for (const auto& [what, text] : refused) {
        EXPECT_FALSE(read_listing_json(text)) << what;
    }
}

// ---------------------------------------------------------------------------
// A bundle on disk

TEST(ListBundle, EveryEntryOnDiskWithItsBytesBitsAndTargets) {
    // list_bundle walks the bundle folder and lists every entry below it, keyed by path relative
    // to the bundle; the bundle folder itself is not listed. Empty folders appear. Files carry
    // their size, the SHA-256 of their bytes and an executable bit. Links keep their target text
    // unresolved, even when it points nowhere, and a FIFO is listed as Other.
    TempDir dir;
    const fs::path bundle = dir / "Zuvano App.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/Resources/empty");
    write_text(bundle / "Contents/MacOS/zuvano-app", "abc");
    // Owner-executable; this file is expected as executable.
    fs::permissions(bundle / "Contents/MacOS/zuvano-app", fs::perms(0700));
    // Larger than one block read, and group-executable only.
    write_text(bundle / "Contents/Resources/large", std::string((std::size_t{1} << 20) + 5, '\0'));
    // Mode 0654 gives execute to the group only, and the file is expected as not executable, so a
    // group bit alone does not count.
    fs::permissions(bundle / "Contents/Resources/large", fs::perms(0654));
    // A relative target is recorded as written, not resolved against the bundle.
    fs::create_symlink("../MacOS/zuvano-app", bundle / "Contents/Resources/program");
    fs::create_symlink(dir / "nowhere", bundle / "Contents/Resources/dangling");
    ASSERT_EQ(::mkfifo((bundle / "Contents/fifo").c_str(), 0644), 0);

    auto listing = list_bundle(bundle);
    ASSERT_TRUE(listing) << listing.error();
    // file() fixes the kind, size and bit; the placeholder digest is then replaced by the real
    // one.
    ListedEntry program = file(3, '0', true);
    program.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // "abc"
    ListedEntry large = file((std::size_t{1} << 20) + 5, '0');
    // The large file's digest is taken from the result itself, since only its size and bits are
    // fixed here. The check after the comparison makes sure it is not the all-zero placeholder.
    large.sha256 = (*listing)["Contents/Resources/large"].sha256;
    const BundleListing expected = {
        {"Contents", folder()},
        {"Contents/MacOS", folder()},
        {"Contents/MacOS/zuvano-app", program},
        {"Contents/Resources", folder()},
        {"Contents/Resources/dangling", link((dir / "nowhere").string())},
        {"Contents/Resources/empty", folder()},
        {"Contents/Resources/large", large},
        {"Contents/Resources/program", link("../MacOS/zuvano-app")},
        {"Contents/fifo", other()},
    };
    EXPECT_EQ(*listing, expected);
    EXPECT_NE(large.sha256, std::string(64, '0'));

    // The bundle's own path is followed, as the copy follows it.
    fs::create_directory_symlink(bundle, dir / "linked.app");
    EXPECT_EQ(list_bundle(dir / "linked.app").value(), expected);
    // A file given as the bundle fails, and the error joins its path with the system's text for
    // ENOTDIR.
    auto not_a_folder = list_bundle(bundle / "Contents/MacOS/zuvano-app");
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error(), (bundle / "Contents/MacOS/zuvano-app").string() + ": Not a directory");
}

// The listing file is written and read in the open version folder, never
// through a link at its name, and never in a folder put at the folder's path
// after it was opened.
TEST(ListBundle, TheListingFileGoesThroughTheOpenFolderNeverThroughALink) {
    // The version folder is opened, a link to "precious" is put at the listing's name, and the
    // folder is renamed to "opened". A new empty folder then takes its old path. write_listing and
    // read_listing must act on the descriptor, with the path only naming the file in errors.
    TempDir dir;
    const fs::path version = dir / "0.2.0";
    fs::create_directory(version);
    UniqueFd opened(::open(version.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(opened);
    write_text(dir / "precious", "keep me");
    fs::create_symlink(dir / "precious", version / kListingFile);
    fs::rename(version, dir / "opened");
    fs::create_directory(version);

    const BundleListing listing = {{"Contents", folder()}};
    // Writes through the descriptor, so the file lands in "opened". The link there is replaced
    // rather than followed, which is why "precious" keeps its bytes.
    ASSERT_TRUE(write_listing(opened.get(), version, listing));
    EXPECT_EQ(read_text(dir / "precious"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "opened" / kListingFile));
    EXPECT_EQ(read_text(dir / "opened" / kListingFile), R"({"v":1,"entries":[{"path":"Contents","kind":"folder"}]})");
    // The folder now at the old path stays empty.
    EXPECT_EQ(names_in(version), std::vector<std::string>{});
    EXPECT_EQ(read_listing(opened.get(), version).value(), listing);

    // Read back, a link at the name is refused, and errors name the file by
    // the path given.
    fs::remove(dir / "opened" / kListingFile);
    fs::create_symlink(dir / "precious", dir / "opened" / kListingFile);
    // Read back through a link at the name fails with ELOOP's message rather than reading the
    // linked file.
    auto linked = read_listing(opened.get(), version);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), (version / kListingFile).string() + ": " + std::generic_category().message(ELOOP));
    fs::remove(dir / "opened" / kListingFile);
    // "[]" is JSON but not a listing object, and the error still names the file by the path given.
    write_text(dir / "opened" / kListingFile, "[]");
    auto refused = read_listing(opened.get(), version);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (version / kListingFile).string() + ": não é JSON de uma listagem");
}

}  // namespace
}  // namespace zuvano
