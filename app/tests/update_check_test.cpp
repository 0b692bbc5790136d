#include "update/check.hpp"

#include <fcntl.h>
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "testsupport/child_process.hpp"
#include "testsupport/http_server.hpp"
#include "testsupport/test_env.hpp"
#include "update/bundle_files.hpp"
#include "update/handles.hpp"
#include "update/http.hpp"
#include "update/ready.hpp"
#include "update/unpack.hpp"
#include "testsupport/update_signing.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using testing::KeyPair;
using testing::ScopedEnv;
using testing::TempDir;

// ---------------------------------------------------------------------------
// Zip packages made at run time

struct ZipEntry {
    enum Kind { File, Folder, Link } kind = File;
    std::string name;
    std::string content;  // a file's bytes, or a link's target
    unsigned perm = 0;    // 0: 0755, a link's 0777
    std::time_t mtime = 0;  // 0: the package's own default
};

std::string make_zip(const std::vector<ZipEntry>& entries) {
    TempDir folder;
    fs::path file = folder / "package.zip";
    ArchiveWriter owner(archive_write_new());
    archive* writer = owner.get();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, file.c_str());
    for (const auto& e : entries) {
        ArchiveEntry owned_entry(archive_entry_new());
        archive_entry* entry = owned_entry.get();
        archive_entry_set_pathname(entry, e.name.c_str());
        switch (e.kind) {
            case ZipEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, e.perm != 0 ? e.perm : 0755);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case ZipEntry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, e.perm != 0 ? e.perm : 0755);
                break;
            case ZipEntry::Link:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
        }
        if (e.mtime != 0) archive_entry_set_mtime(entry, e.mtime, 0);
        archive_write_header(writer, entry);
        if (e.kind == ZipEntry::File) {
            archive_write_data(writer, e.content.data(), e.content.size());
        }
    }
    archive_write_close(writer);
    return testing::read_text(file);
}

// A zip holding one file of `size` zeros (and the bundle's program), written
// a piece at a time: a small package that unpacks to a large file.
std::string make_zip_of_zeros(const std::string& name, std::uint64_t size) {
    TempDir folder;
    fs::path file = folder / "package.zip";
    ArchiveWriter owner(archive_write_new());
    archive* writer = owner.get();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, file.c_str());
    const auto add = [&](const std::string& path, std::uint64_t bytes, char fill) {
        ArchiveEntry owned_entry(archive_entry_new());
        archive_entry* entry = owned_entry.get();
        archive_entry_set_pathname(entry, path.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes));
        archive_write_header(writer, entry);
        const std::string piece(std::size_t{1} << 20, fill);
        for (std::uint64_t done = 0; done < bytes;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes - done));
            archive_write_data(writer, piece.data(), n);
            done += n;
        }
    };
    add("Zuvano App.app/Contents/MacOS/zuvano-app", 10, '#');
    add(name, size, '\0');
    archive_write_close(writer);
    return testing::read_text(file);
}

// A zip of stored (uncompressed) files made byte by byte, so that a file's
// header may declare another size than the data it carries.
struct StoredFile {
    std::string name;
    std::string data;
    std::uint32_t declared;
};
std::string make_stored_zip(const std::vector<StoredFile>& files) {
    const auto crc32 = [](std::string_view bytes) {
        std::uint32_t crc = 0xffffffffu;
        for (char byte : bytes) {
            crc ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xffu);
    };
    std::string zip;
    std::string directory;
    for (const StoredFile& f : files) {
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const auto size = static_cast<std::uint32_t>(f.data.size());
        const auto name_size = static_cast<std::uint32_t>(f.name.size());
        // Local header: signature, version 1.0, no flags, stored, a time and
        // date, CRC, stored size, declared size, name.
        put(zip, 0x04034b50, 4), put(zip, 10, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 2),
            put(zip, 0x21, 2), put(zip, crc32(f.data), 4), put(zip, size, 4), put(zip, f.declared, 4),
            put(zip, name_size, 2), put(zip, 0, 2);
        zip += f.name + f.data;
        // Central header: made on Unix (for the permission bits), the same
        // fields, then the mode 0755 and where the local header is.
        put(directory, 0x02014b50, 4), put(directory, 0x0314, 2), put(directory, 10, 2), put(directory, 0, 2),
            put(directory, 0, 2), put(directory, 0, 2), put(directory, 0x21, 2), put(directory, crc32(f.data), 4),
            put(directory, size, 4), put(directory, f.declared, 4), put(directory, name_size, 2),
            put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 2),
            put(directory, 0100755u << 16, 4), put(directory, offset, 4);
        directory += f.name;
    }
    const auto directory_at = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    const auto count = static_cast<std::uint32_t>(files.size());
    put(zip, 0x06054b50, 4), put(zip, 0, 2), put(zip, 0, 2), put(zip, count, 2), put(zip, count, 2),
        put(zip, static_cast<std::uint32_t>(directory.size()), 4), put(zip, directory_at, 4), put(zip, 0, 2);
    return zip;
}

const std::vector<ZipEntry> kBundle = {
    {ZipEntry::Folder, "Zuvano App.app/", ""},
    {ZipEntry::Folder, "Zuvano App.app/Contents/", ""},
    {ZipEntry::Folder, "Zuvano App.app/Contents/MacOS/", ""},
    {ZipEntry::File, "Zuvano App.app/Contents/MacOS/zuvano-app", "#!/bin/sh\n"},
};

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), testing::bytes_of(bytes), bytes.size());
    return hex_lower(digest);
}

// ---------------------------------------------------------------------------
// A server folder, a data folder and a signing key per test

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << "python3 could not start the test server"; }

    // Publishes a signed manifest offering `version` with a package entry.
    void offer(const std::string& version, const std::string& package, std::optional<std::string> sha256 = {},
               std::optional<std::uint64_t> size = {}, const std::string& path = "pkg/app.zip") {
        nlohmann::json asset{{"path", path},
                             {"sha256", sha256.value_or(sha256_hex(package))},
                             {"size", size.value_or(package.size())}};
        publish(nlohmann::json{{"v", 1}, {"version", version}, {"linux", asset}}.dump());
    }
    void publish(const std::string& manifest) { put("updates/latest.json", testing::signed_envelope(keys, manifest)); }
    void put(const std::string& path, std::string_view bytes) {
        fs::create_directories((site / path).parent_path());
        testing::write_text(site / path, bytes);
    }
    void answer(const std::string& path, int status) { put(path + ".status", std::to_string(status)); }

    CheckResult check(std::uint64_t limit = kMaxPackageSize) {
        return check_for_update(CheckSettings{keys.public_text(), limit});
    }
    // A check whose unpack finds `room` bytes free, and notes whether it
    // asked before anything of the bundle was written.
    CheckResult check_with_room(std::uint64_t room, std::vector<std::string>* asked = nullptr) {
        CheckSettings settings{keys.public_text(), kMaxPackageSize};
        settings.unpack.free_space = [=, this](int, const fs::path& folder) -> Result<std::uint64_t> {
            if (asked) asked->push_back(folder.string() + (fs::exists(version_folder / kBundleName) ? " written" : ""));
            return room;
        };
        return check_for_update(settings);
    }
    // A check whose download finds `room` bytes free (the unpack the disk's
    // own), and notes where it asked: the folder named and whether the
    // descriptor asked about is that folder's, and what had been requested.
    CheckResult check_with_download_room(std::uint64_t room, std::vector<std::string>* asked = nullptr) {
        CheckSettings settings{keys.public_text(), kMaxPackageSize};
        settings.free_space = [=, this](int folder, const fs::path& shown) -> Result<std::uint64_t> {
            if (asked) {
                asked->push_back(shown.string() + (same_folder(folder, version_folder) ? "" : " (another folder)") +
                                 (package_requested() ? " requested" : ""));
            }
            return room;
        };
        return check_for_update(settings);
    }
    static bool same_folder(int fd, const fs::path& path) {
        struct stat opened {}, named {};
        return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
               opened.st_ino == named.st_ino;
    }
    // The listing beside the bundle, read through its folder.
    Result<BundleListing> listing_of(const fs::path& folder) const {
        UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!opened) return make_error("cannot open " + folder.string());
        return read_listing(opened.get(), folder);
    }
    // Nothing of the version stays: no folder, no record.
    void expect_nothing_staged(const std::string& what) {
        EXPECT_FALSE(fs::exists(version_folder)) << what;
        EXPECT_FALSE(fs::exists(updates / kReadyFile)) << what;
    }
    bool package_requested() const {
        auto requests = server.requests();
        return std::find(requests.begin(), requests.end(), "/pkg/app.zip") != requests.end();
    }
    // Every file and folder under the data folder, as relative paths.
    std::vector<std::string> data_tree() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
            names.push_back(fs::relative(entry.path(), data.path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir site_dir;
    fs::path site = site_dir.path();
    TempDir data;
    testing::HttpServer server{site};
    ScopedEnv env{{"ZUVANO_UPDATE_URL", server.url()},
                  {"XDG_DATA_HOME", data.path().string()},
                  {"ALL_PROXY", std::nullopt},
                  {"all_proxy", std::nullopt},
                  {"HTTPS_PROXY", std::nullopt},
                  {"https_proxy", std::nullopt},
                  {"HTTP_PROXY", std::nullopt},
                  {"http_proxy", std::nullopt},
                  {"NO_PROXY", std::nullopt},
                  {"no_proxy", std::nullopt}};
    KeyPair keys;
    fs::path updates = data / "Zuvano App" / "updates";
    fs::path version_folder = updates / "0.2.0";
};

TEST_F(UpdateCheck, StagesANewerVersion) {
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    testing::LogCapture log;

    auto result = check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "0.2.0");

    const fs::path bundle = version_folder / kBundleName;
    EXPECT_EQ(read_ready(), (Ready{"0.2.0", bundle, false}));
    EXPECT_EQ(testing::read_text(updates / kReadyFile),
              R"({"version":"0.2.0","path":")" + bundle.string() + R"(","attempted":false})");
    EXPECT_TRUE(fs::is_regular_file(bundle / kBundleExecutable));
    EXPECT_FALSE(fs::exists(version_folder / kDownloadFile));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/updates/latest.json", "/pkg/app.zip"}));

    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (line.target == "zuvano_app::update") lines.push_back(line.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"atualizações: a descarregar a versão 0.2.0",
                                               "atualizações: versão 0.2.0 pronta"}));

    // Staged already: the next check names it without downloading again.
    fs::remove(site / "requests.log");
    result = check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "0.2.0");
    EXPECT_FALSE(package_requested());
}

// The unpacked bundle is brought to the disk before "ready.json" names it:
// the sync comes once, on the version folder, with the bundle whole and no
// record yet. A failed sync fails the check, naming the folder, and nothing
// is recorded.
TEST_F(UpdateCheck, TheBundleReachesTheDiskBeforeTheRecordNamesIt) {
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const fs::path bundle = version_folder / kBundleName;
    struct Case {
        const char* what;
        std::optional<std::string> sync_error;
    };
    const Case cases[] = {
        {"synced", std::nullopt},
        {"the sync fails", "Input/output error"},
    };
    for (const Case& c : cases) {
        fs::remove_all(updates);
        std::vector<std::string> syncs;
        CheckSettings settings{keys.public_text(), kMaxPackageSize,
                               [&](int opened, const fs::path& folder) -> Result<void> {
                                   syncs.push_back(folder.string() +
                                                   (same_folder(opened, folder) ? "" : " (another folder)") +
                                                   (fs::exists(bundle / kBundleExecutable) ? " unpacked" : "") +
                                                   (fs::exists(updates / kReadyFile) ? " recorded" : ""));
                                   if (c.sync_error) return make_error(*c.sync_error);
                                   return {};
                               }};
        auto result = check_for_update(settings);
        EXPECT_EQ(syncs, std::vector<std::string>{version_folder.string() + " unpacked"}) << c.what;
        if (!c.sync_error) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
            EXPECT_EQ(read_ready(), (Ready{"0.2.0", bundle, false})) << c.what;
        } else {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error(), version_folder.string() + ": " + *c.sync_error) << c.what;
            EXPECT_FALSE(fs::exists(updates / kReadyFile)) << c.what;
        }
    }
}

// The data folder's "Zuvano App", "updates" and the version folder are made
// private, whatever the creation mask.
TEST_F(UpdateCheck, FoldersAreMadePrivate) {
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const mode_t mask = ::umask(0);
    auto result = check();
    ::umask(mask);
    ASSERT_TRUE(result.ok()) << result.error();
    for (const fs::path& folder : {updates.parent_path(), updates, version_folder}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder;
    }
}

// Where another user may write the data folder or "updates", nothing is
// downloaded or staged, and the check's error names the folder (the update
// thread logs it once).
TEST_F(UpdateCheck, FoldersOthersMayWriteGetNothing) {
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const fs::path app = updates.parent_path();
    for (const fs::path& folder : {app, updates}) {
        fs::create_directories(updates);
        fs::permissions(app, fs::perms(0700));
        fs::permissions(updates, fs::perms(0700));
        fs::permissions(folder, fs::perms(0777));
        auto result = check();
        ASSERT_FALSE(result.ok()) << folder;
        EXPECT_EQ(result.error(),
                  "outros utilizadores podem escrever na pasta " + folder.string() +
                      "; nada é descarregado nem instalado");
        EXPECT_FALSE(package_requested()) << folder;
        EXPECT_EQ(testing::names_in(updates), std::vector<std::string>{}) << folder;
    }
}

// Once checked, the folders are used through their descriptors: a folder
// put at the path of "Zuvano App" or of "updates" right after the check
// (by someone who may write the folder above it) receives nothing, and the
// version is downloaded, unpacked, listed and recorded in the folders that
// were checked.
TEST_F(UpdateCheck, AFolderPutAtTheCheckedPathGetsNothing) {
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const fs::path app = updates.parent_path();
    const fs::path moved = data / "checked";
    for (const fs::path& swapped : {app, updates}) {
        fs::remove_all(app);
        fs::remove_all(moved);
        CheckSettings settings{keys.public_text(), kMaxPackageSize};
        settings.folders_checked = [&] {
            fs::rename(swapped, moved);
            // Another version folder at the same path, which would pass
            // the same check.
            fs::create_directories(version_folder);
            for (const fs::path& folder : {app, updates, version_folder}) fs::permissions(folder, fs::perms(0700));
        };
        auto result = check_for_update(settings);
        ASSERT_TRUE(result.ok()) << swapped << ": " << result.error();

        const fs::path checked_updates = swapped == app ? moved / "updates" : moved;
        const fs::path staged = checked_updates / "0.2.0";
        EXPECT_EQ(testing::names_in(staged), (std::vector<std::string>{kBundleName, kListingFile})) << swapped;
        auto listing = listing_of(staged);
        ASSERT_TRUE(listing) << swapped << ": " << listing.error();
        EXPECT_TRUE(match_listing(staged / kBundleName, *listing)) << swapped;
        EXPECT_TRUE(fs::is_regular_file(checked_updates / kReadyFile)) << swapped;

        EXPECT_EQ(testing::names_in(version_folder), std::vector<std::string>{}) << swapped;
        EXPECT_EQ(testing::names_in(updates), std::vector<std::string>{"0.2.0"}) << swapped;
    }
}

// A download that cannot be written (a full disk) names the file, and
// leaves nothing behind to hold the disk.
TEST_F(UpdateCheck, AFailedDownloadNamesItsFile) {
    std::vector<ZipEntry> entries = kBundle;
    entries.push_back({ZipEntry::File, "Zuvano App.app/Contents/filler", std::string(200000, 'x')});
    const std::string package = make_zip(entries);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const CheckResult result = [&] {
        testing::ScopedFileSizeLimit full(1000);
        return check();
    }();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (version_folder / kDownloadFile).string() + ": File too large");
    EXPECT_TRUE(package_requested());
    expect_nothing_staged("file size limit");
}

// Before the download, the package's size and the unpack's margin must fit
// in the room the version folder's file system leaves, asked through that
// folder's descriptor: short of it, nothing is requested and nothing is
// left; an exact fit downloads and stages.
TEST_F(UpdateCheck, ADownloadMustFitBeforeItStarts) {
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const std::uint64_t needed = package.size() + kUnpackSpareBytes;
    struct Case {
        const char* what;
        std::uint64_t room;
        bool staged;
    };
    const Case cases[] = {
        {"no room at all", 0, false},
        {"one byte short", needed - 1, false},
        {"an exact fit", needed, true},
    };
    for (const Case& c : cases) {
        fs::remove(site / "requests.log");
        testing::LogCapture log;
        std::vector<std::string> asked;
        auto result = check_with_download_room(c.room, &asked);
        EXPECT_EQ(asked, std::vector<std::string>{version_folder.string()}) << c.what << ": asked once, before requesting";
        if (c.staged) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
            EXPECT_TRUE(fs::is_regular_file(version_folder / kBundleName / kBundleExecutable)) << c.what;
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), "sem espaço para descarregar em " + version_folder.string() + ": precisa de " +
                                      std::to_string(needed) + " bytes, há " + std::to_string(c.room))
            << c.what;
        EXPECT_FALSE(package_requested()) << c.what;
        expect_nothing_staged(c.what);
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.message.find("a descarregar"), std::string::npos) << c.what << ": " << line.message;
        }
    }
}

// A download that stops for any reason leaves nothing of it behind: neither
// what it wrote before it stopped nor the version folder.
TEST_F(UpdateCheck, AFailedDownloadLeavesNothing) {
    // Only downloaded, never unpacked: several pieces, so that some are
    // written before the stop.
    const std::string package(300000, 'x');
    struct Case {
        const char* what;
        std::function<void()> serve;
        const char* error_holds;
    };
    const Case cases[] = {
        {"the server stops mid-body", [&] { put("pkg/app.zip.cut", "200000"); }, "remaining"},
        {"the package's server is unreachable",
         [&] { put("pkg/app.zip.location", "http://127.0.0.1:1/app.zip"); }, "onnect"},
    };
    for (const Case& c : cases) {
        fs::remove_all(site);
        offer("0.2.0", package);
        put("pkg/app.zip", package);
        c.serve();
        auto result = check();
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_NE(result.error().find(c.error_holds), std::string::npos) << c.what << ": " << result.error();
        expect_nothing_staged(c.what);
    }
}

TEST_F(UpdateCheck, DataFolderReachedThroughALink) {
    TempDir links;
    fs::create_directory_symlink(data.path(), links / "data");
    ScopedEnv linked{{"XDG_DATA_HOME", (links / "data").string()}};
    const std::string package = make_zip(kBundle);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    auto result = check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(fs::is_regular_file(version_folder / kBundleName / kBundleExecutable));
}

TEST_F(UpdateCheck, DigestInUpperCaseMatches) {
    const std::string package = make_zip(kBundle);
    std::string upper = sha256_hex(package);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    offer("0.2.0", package, upper);
    put("pkg/app.zip", package);
    put("pkg/app.zip.nolength", "");  // no length sent: the body ends when the connection does
    auto result = check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "0.2.0");
}

TEST_F(UpdateCheck, NothingNewerWritesNothing) {
    for (const char* version : {"0.1.0", "0.0.9", "v0.1"}) {
        offer(version, "zip");
        auto result = check();
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, std::nullopt) << version;
    }
    EXPECT_TRUE(data_tree().empty());
    EXPECT_FALSE(package_requested());
}

TEST_F(UpdateCheck, StatusesOfEitherRequest) {
    const std::pair<int, const char*> statuses[] = {
        {204, "HTTP 204 No Content"},
        {404, "HTTP 404 Not Found"},
        {500, "HTTP 500 Internal Server Error"},
        {299, "HTTP 299 <unknown status code>"},
    };
    for (const auto& [status, message] : statuses) {
        fs::remove_all(site);
        fs::create_directories(site);
        answer("updates/latest.json", status);
        auto result = check();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), message) << "envelope";

        fs::remove_all(site);
        offer("0.2.0", "zip");
        answer("pkg/app.zip", status);
        result = check();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), message) << "package";
        expect_nothing_staged(message);
    }
}

TEST_F(UpdateCheck, RedirectChains) {
    offer("0.1.0", "zip");
    {
        ScopedEnv base{{"ZUVANO_UPDATE_URL", server.url() + "/hop/10//"}};
        auto result = check();
        ASSERT_TRUE(result.ok()) << "10 redirects are followed: " << result.error();
        EXPECT_EQ(server.requests().size(), 11u);
    }
    {
        ScopedEnv base{{"ZUVANO_UPDATE_URL", server.url() + "/hop/11"}};
        auto result = check();
        ASSERT_FALSE(result.ok()) << "11 redirects are refused";
        EXPECT_NE(result.error().find("redirects"), std::string::npos) << result.error();
    }
}

TEST_F(UpdateCheck, ProxyFromTheEnvironment) {
    offer("0.1.0", "zip");
    TempDir proxy_site;
    testing::HttpServer proxy{proxy_site.path()};
    ASSERT_TRUE(proxy.ok());
    {
        // The request goes to the proxy, which is asked for the full address.
        ScopedEnv proxied{{"ALL_PROXY", proxy.url()}, {"ZUVANO_UPDATE_URL", "http://updates.invalid"}};
        auto result = check();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "HTTP 404 Not Found");
        EXPECT_EQ(proxy.requests(), (std::vector<std::string>{"http://updates.invalid/updates/latest.json"}));
    }
    {
        // The first variable set wins.
        ScopedEnv proxied{{"http_proxy", "http://127.0.0.1:1"}, {"HTTPS_PROXY", proxy.url()},
                          {"ZUVANO_UPDATE_URL", "http://updates.invalid/a"}};
        (void)check();
        EXPECT_EQ(proxy.requests().back(), "http://updates.invalid/a/updates/latest.json");
    }
    {
        // Hosts in NO_PROXY go direct.
        ScopedEnv proxied{{"ALL_PROXY", proxy.url()}, {"NO_PROXY", "example.org,127.0.0.1"}};
        auto result = check();
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(proxy.requests().size(), 2u);
    }
}

TEST_F(UpdateCheck, PackageSizeLimit) {
    // Above the limit: refused before anything is downloaded or created.
    offer("0.2.0", "zip", std::nullopt, kMaxPackageSize + 1);
    put("pkg/app.zip", "zip");
    auto result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "pacote grande demais");
    EXPECT_FALSE(package_requested());
    EXPECT_TRUE(data_tree().empty());

    // Exactly the limit is accepted (and then the short package does not
    // match), wherever the disk has room for it.
    offer("0.2.0", "zip", std::nullopt, kMaxPackageSize);
    result = check_with_download_room(kMaxPackageSize + kUnpackSpareBytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "o pacote não confere com o manifesto");
    EXPECT_TRUE(package_requested());
}

TEST_F(UpdateCheck, BodyPastTheLimitStopsTheDownload) {
    // A server that sends no length and more than the limit.
    const std::uint64_t limit = 200000;
    const std::string package(3 * limit, 'x');
    offer("0.2.0", package, std::nullopt, limit);
    put("pkg/app.zip", package);
    put("pkg/app.zip.nolength", "");
    auto result = check(limit);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "resposta maior que o limite de 200000 bytes");
    // What came of it goes at once, not at the next check.
    expect_nothing_staged("past the limit");
}

TEST_F(UpdateCheck, PackageNotMatchingItsEntry) {
    const std::string package = make_zip(kBundle);
    std::string changed = package;
    changed[changed.size() / 2] ^= 1;
    const std::pair<const char*, std::string> served[] = {
        {"one byte short", package.substr(0, package.size() - 1)},
        {"one byte changed", changed},
        {"one byte more", package + "x"},
    };
    for (const auto& [what, bytes] : served) {
        offer("0.2.0", package);
        put("pkg/app.zip", bytes);
        auto result = check();
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error(), "o pacote não confere com o manifesto") << what;
        EXPECT_FALSE(fs::exists(version_folder)) << what;
        EXPECT_FALSE(fs::exists(updates / kReadyFile)) << what;
    }
}

TEST_F(UpdateCheck, PackagesThatAreNotABundle) {
    TempDir outside;
    const std::string escape = (outside / "escaped").string();
    std::vector<ZipEntry> with_link_out = kBundle;
    with_link_out.push_back({ZipEntry::Link, "Zuvano App.app/out", outside.path().string()});
    with_link_out.push_back({ZipEntry::File, "Zuvano App.app/out/escaped", "x"});
    std::vector<ZipEntry> climbing = kBundle;
    climbing.push_back({ZipEntry::File, "../escaped", "x"});
    std::vector<ZipEntry> absolute = kBundle;
    absolute.push_back({ZipEntry::File, escape, "x"});
    std::vector<ZipEntry> nameless = kBundle;
    nameless.push_back({ZipEntry::Folder, "./", ""});

    const std::pair<const char*, std::string> packages[] = {
        {"not a zip", "not a zip at all"},
        {"wrong top folder", make_zip({{ZipEntry::File, "Other.app/Contents/MacOS/zuvano-app", "x"}})},
        {"executable missing", make_zip({{ZipEntry::File, "Zuvano App.app/Contents/Info.plist", "x"}})},
        {"climbs out with ../", make_zip(climbing)},
        {"absolute path", make_zip(absolute)},
        {"a name of nothing but \".\"", make_zip(nameless)},
        {"writes through a link", make_zip(with_link_out)},
    };
    for (const auto& [what, package] : packages) {
        offer("0.2.0", package);
        put("pkg/app.zip", package);
        auto result = check();
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error(), "pacote do macOS inválido") << what;
        EXPECT_FALSE(fs::exists(version_folder / kDownloadFile)) << what;
        EXPECT_FALSE(fs::exists(outside / "escaped")) << what;
        EXPECT_FALSE(fs::exists(updates / "escaped")) << what;
        EXPECT_FALSE(fs::exists(updates / kReadyFile)) << what;
    }
}

// ---------------------------------------------------------------------------
// The unpack: its listing, its room and its writes

// The listing beside the bundle holds every folder (those the package left
// implicit too), file and link of the bundle as the package held them, and
// nothing from outside the bundle; it agrees with the bundle on the disk.
TEST_F(UpdateCheck, TheListingHoldsWhatThePackageHeld) {
    const std::string program = "#!/bin/sh\necho 0.2.0\n";
    const std::string library(70000, 'L');
    const std::vector<ZipEntry> entries = {
        {ZipEntry::Folder, "Zuvano App.app/", ""},
        {ZipEntry::File, "Zuvano App.app/Contents/MacOS/zuvano-app", program},
        {ZipEntry::File, "Zuvano App.app/./Contents//Frameworks/libwebgpu_wrapper.so", library},
        {ZipEntry::Link, "Zuvano App.app/Contents/Frameworks/libwebgpu.so", "libwebgpu_wrapper.so"},
        {ZipEntry::Folder, "Zuvano App.app/Contents/Resources/empty/", ""},
        {ZipEntry::File, "README.txt", "outside the bundle"},
    };
    const std::string package = make_zip(entries);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    auto result = check();
    ASSERT_TRUE(result.ok()) << result.error();

    const auto file = [](const std::string& bytes, bool executable) {
        ListedEntry entry;
        entry.kind = ListedEntry::Kind::File;
        entry.size = bytes.size();
        entry.sha256 = sha256_hex(bytes);
        entry.executable = executable;
        return entry;
    };
    ListedEntry link;
    link.kind = ListedEntry::Kind::Link;
    link.target = "libwebgpu_wrapper.so";
    const BundleListing expected = {
        {"Contents", {}},
        {"Contents/Frameworks", {}},
        {"Contents/Frameworks/libwebgpu.so", link},
        {"Contents/Frameworks/libwebgpu_wrapper.so", file(library, true)},
        {"Contents/MacOS", {}},
        {"Contents/MacOS/zuvano-app", file(program, true)},
        {"Contents/Resources", {}},
        {"Contents/Resources/empty", {}},
    };
    auto listing = listing_of(version_folder);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(*listing, expected);
    EXPECT_TRUE(match_listing(version_folder / kBundleName, *listing));
    EXPECT_EQ(testing::names_in(version_folder), (std::vector<std::string>{"README.txt", kBundleName, kListingFile}));
}

// The entries are made as the package says: permission bits less the
// creation mask (a read-only folder filled all the same), modification
// times, and an entry of a name an earlier one took replacing it, a link of
// the package's own included, which is never written through.
TEST_F(UpdateCheck, TheUnpackMakesEntriesAsThePackageSays) {
    TempDir outside;
    testing::write_text(outside / "target", "not the package's");
    const std::time_t then = 1500000000;
    const std::string resources = "Zuvano App.app/Contents/Resources/";
    const std::vector<ZipEntry> entries = {
        {ZipEntry::Folder, "Zuvano App.app/", "", 0755, then},
        {ZipEntry::File, "Zuvano App.app/Contents/MacOS/zuvano-app", "#!/bin/sh\n", 0777, then + 2},
        {ZipEntry::Folder, resources, "", 0555, then + 4},
        {ZipEntry::File, resources + "notes", "first", 0600, then + 6},
        {ZipEntry::File, resources + "notes", "second", 0666, then + 8},
        {ZipEntry::Link, resources + "out", (outside / "target").string(), 0, then + 10},
        {ZipEntry::File, resources + "out", "in place of the link", 0644, then + 12},
        {ZipEntry::Link, resources + "link", "notes", 0, then + 14},
    };
    const std::string package = make_zip(entries);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    const mode_t mask = ::umask(027);
    auto result = check();
    ::umask(mask);
    ASSERT_TRUE(result.ok()) << result.error();

    const fs::path bundle = version_folder / kBundleName;
    struct Expected {
        const char* path;
        fs::file_type type;
        unsigned mode;
        std::time_t mtime;  // 0: any
    };
    const Expected expected[] = {
        {"", fs::file_type::directory, 0750, then},
        {"Contents", fs::file_type::directory, 0750, 0},
        {"Contents/MacOS/zuvano-app", fs::file_type::regular, 0750, then + 2},
        {"Contents/Resources", fs::file_type::directory, 0550, then + 4},
        {"Contents/Resources/notes", fs::file_type::regular, 0640, then + 8},
        {"Contents/Resources/out", fs::file_type::regular, 0640, then + 12},
        {"Contents/Resources/link", fs::file_type::symlink, 0777, then + 14},
    };
    for (const Expected& e : expected) {
        const fs::path path = bundle / e.path;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << e.path;
        EXPECT_EQ(fs::symlink_status(path).type(), e.type) << e.path;
        EXPECT_EQ(info.st_mode & 07777, e.mode) << e.path;
        if (e.mtime != 0) {
            EXPECT_EQ(info.st_mtime, e.mtime) << e.path;
        }
    }
    EXPECT_EQ(testing::read_text(bundle / "Contents/Resources/notes"), "second");
    EXPECT_EQ(testing::read_text(bundle / "Contents/Resources/out"), "in place of the link");
    EXPECT_EQ(testing::read_text(outside / "target"), "not the package's");
    EXPECT_EQ(fs::read_symlink(bundle / "Contents/Resources/link"), "notes");
    auto listing = listing_of(version_folder);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_TRUE(match_listing(bundle, *listing));
}

// Before anything is written, the files' declared sizes and the spare
// margin must fit in the room the file system leaves: a small package of a
// gigabyte of zeros is refused at once where a gigabyte does not fit. An
// exact fit unpacks.
TEST_F(UpdateCheck, AnUnpackMustFitBeforeWriting) {
    struct Case {
        const char* what;
        std::uint64_t zeros;
        std::int64_t room_over_needed;
        bool staged;
    };
    const std::uint64_t gigabyte = std::uint64_t{1} << 30;
    const Case cases[] = {
        {"half a gigabyte free", gigabyte, -static_cast<std::int64_t>(gigabyte / 2 + 10 + kUnpackSpareBytes), false},
        {"one byte short of the margin", gigabyte, -1, false},
        {"an exact fit", std::uint64_t{1} << 20, 0, true},
    };
    std::map<std::uint64_t, std::string> packages;
    for (const Case& c : cases) {
        fs::remove_all(updates);
        std::string& package = packages[c.zeros];
        if (package.empty()) package = make_zip_of_zeros("Zuvano App.app/Contents/Resources/zeros", c.zeros);
        ASSERT_LT(package.size(), std::size_t{8} << 20);
        offer("0.2.0", package);
        put("pkg/app.zip", package);
        const std::uint64_t needed = c.zeros + 10 + kUnpackSpareBytes;
        const std::uint64_t room = needed + static_cast<std::uint64_t>(c.room_over_needed);
        std::vector<std::string> asked;
        auto result = check_with_room(room, &asked);
        EXPECT_EQ(asked, std::vector<std::string>{version_folder.string()}) << c.what << ": asked once, before writing";
        if (c.staged) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
            EXPECT_EQ(fs::file_size(version_folder / kBundleName / "Contents/Resources/zeros"), c.zeros) << c.what;
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), "sem espaço para desempacotar em " + version_folder.string() + ": precisa de " +
                                      std::to_string(needed) + " bytes, há " + std::to_string(room))
            << c.what;
        expect_nothing_staged(c.what);
    }
}

// Every write must succeed: the first that fails (here a file larger than
// this process may write, as on a full disk, for any user) ends the unpack
// naming the file and the system's reason, and nothing is staged.
TEST_F(UpdateCheck, AFailedWriteStagesNothingAndNamesTheFile) {
    const std::string package = make_zip_of_zeros("Zuvano App.app/Contents/Resources/zeros", std::uint64_t{4} << 20);
    offer("0.2.0", package);
    put("pkg/app.zip", package);
    CheckResult result = make_error("not run");
    {
        testing::ScopedFileSizeLimit limit(std::size_t{1} << 20);
        result = check();
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "não foi possível desempacotar " + version_folder.string() +
                                  "/Zuvano App.app/Contents/Resources/zeros: File too large");
    expect_nothing_staged("file size limit");

    // The same package stages where it may be written whole.
    result = check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fs::file_size(version_folder / kBundleName / "Contents/Resources/zeros"), std::uint64_t{4} << 20);
}

// An entry whose data runs past, or falls short of, its declared size is
// refused as it is written: libarchive would cut the first at its declared
// size and stretch the second to it, with a warning only.
TEST_F(UpdateCheck, AnEntryOfAnotherSizeThanDeclaredStagesNothing) {
    const std::string name = "Zuvano App.app/Contents/MacOS/zuvano-app";
    const std::string program = "#!/bin/sh\necho twenty\n";
    const std::string path = (version_folder / name).string();
    struct Case {
        const char* what;
        std::uint32_t declared;
        std::string error;
    };
    const Case cases[] = {
        {"more data than declared", 10,
         "não foi possível desempacotar " + path + ": traz mais do que os 10 bytes declarados"},
        // libarchive itself warns of this one, as it reads the entry.
        {"less data than declared", 4000, kInvalidPackage},
    };
    // Made right, the same package stages.
    const std::string right = make_stored_zip({{name, program, static_cast<std::uint32_t>(program.size())}});
    offer("0.2.0", right);
    put("pkg/app.zip", right);
    auto staged = check_with_room(std::uint64_t{1} << 40);
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(testing::read_text(version_folder / kBundleName / kBundleExecutable), program);

    for (const Case& c : cases) {
        fs::remove_all(updates);
        const std::string package = make_stored_zip({{name, program, c.declared}});
        offer("0.2.0", package);
        put("pkg/app.zip", package);
        auto result = check_with_room(std::uint64_t{1} << 40);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        expect_nothing_staged(c.what);
    }
}

// On a file system that really fills up (a small one mounted for this
// process alone, which needs the privilege to mount): a download or an
// unpack that would not fit is refused before writing, and when the room
// seems enough but the disk fills up anyway, the first failed write names
// the file and "No space left on device"; either way nothing is staged and
// nothing is left: the file system has the room it had before.
TEST_F(UpdateCheck, AFullFileSystemStagesNothing) {
    const std::string package = make_zip_of_zeros("Zuvano App.app/Contents/Resources/zeros", std::uint64_t{8} << 20);
    // More than the file system holds, and no zip at all: it never gets
    // that far.
    const std::string large_package((std::size_t{3} << 20) + 1, 'x');
    fs::create_directories(updates);
    const std::string zeros = version_folder.string() + "/Zuvano App.app/Contents/Resources/zeros";
    constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;
    const auto check_told = [&](std::optional<std::uint64_t> download_room, std::optional<std::uint64_t> unpack_room) {
        CheckSettings settings{keys.public_text(), kMaxPackageSize};
        const auto told = [](std::uint64_t room) {
            return [room](int, const fs::path&) -> Result<std::uint64_t> { return room; };
        };
        if (download_room) settings.free_space = told(*download_room);
        if (unpack_room) settings.unpack.free_space = told(*unpack_room);
        return check_for_update(settings);
    };
    struct Case {
        const char* what;
        const std::string* package;
        std::optional<std::uint64_t> download_room;
        std::optional<std::uint64_t> unpack_room;
        std::string error_start;
        bool requested;
    };
    const Case cases[] = {
        {"the download does not fit", &package, std::nullopt, std::nullopt,
         "sem espaço para descarregar em " + version_folder.string() + ": precisa de " +
             std::to_string(package.size() + kUnpackSpareBytes) + " bytes, há ",
         false},
        {"the unpack does not fit", &package, kPlenty, std::nullopt,
         "sem espaço para desempacotar em " + version_folder.string() + ": precisa de ", true},
        {"the unpack fills the disk", &package, kPlenty, kPlenty,
         "não foi possível desempacotar " + zeros + ": No space left on device", true},
        {"the download fills the disk", &large_package, kPlenty, kPlenty,
         (version_folder / kDownloadFile).string() + ": No space left on device", true},
    };
    const auto room_left = [&] {
        struct statvfs info {};
        return ::statvfs(updates.c_str(), &info) == 0 ? std::uint64_t{info.f_bavail} * info.f_frsize : 0;
    };
    const int code = testing::run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", updates.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
            return 77;
        }
        const std::uint64_t room = room_left();
        int step = 0;
        for (const Case& c : cases) {
            step += 10;
            fs::remove(site / "requests.log");
            offer("0.2.0", *c.package);
            put("pkg/app.zip", *c.package);
            auto result = check_told(c.download_room, c.unpack_room);
            if (result.ok() || !result.error().starts_with(c.error_start)) {
                std::fprintf(stderr, "%s: %s\n", c.what, result.ok() ? "staged" : result.error().c_str());
                return step + 1;
            }
            if (package_requested() != c.requested) return step + 2;
            if (fs::exists(version_folder) || fs::exists(updates / kReadyFile)) return step + 3;
            if (room_left() != room) return step + 4;
        }
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "this machine gives no private mounts (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(code, 0) << "case " << code / 10 << ": 1 not the error, 2 the package (not) requested, "
                       << "3 something left, 4 room not given back";
}

TEST_F(UpdateCheck, RefusedEnvelopesAndManifests) {
    KeyPair other;
    const std::pair<const char*, std::string> bodies[] = {
        {"another key", testing::signed_envelope(other, R"({"v":1,"version":"0.2.0"})")},
        {"not JSON", "<html></html>"},
        {"format 2", testing::signed_envelope(keys, R"({"v":2,"version":"0.2.0"})")},
    };
    for (const auto& [what, body] : bodies) {
        put("updates/latest.json", body);
        auto result = check();
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error(), "manifesto com assinatura inválida") << what;
    }
    put("updates/latest.json", "\xff\xfe");
    auto result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "a resposta não é texto UTF-8 válido");

    // Bounded envelope body.
    put("updates/latest.json", std::string(kMaxEnvelopeSize + 1, ' '));
    result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "resposta maior que o limite de 1048576 bytes");
}

TEST_F(UpdateCheck, OtherFailures) {
    // Only another system's package.
    publish(R"({"v":1,"version":"0.2.0","mac":{"path":"m.zip","sha256":")" + std::string(64, 'a') +
            R"(","size":1}})");
    auto result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "sem pacote para este sistema");

    result = check_for_update(CheckSettings{"not a key", kMaxPackageSize});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "sem chave de atualizações");

    for (const char* off : {"", "  ", "///"}) {
        ScopedEnv no_url{{"ZUVANO_UPDATE_URL", off}};
        result = check();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "sem endereço de atualizações");
    }

    // The data folder cannot be opened: the folder and the system's text.
    offer("0.2.0", "zip");
    testing::write_text(data / "Zuvano App", "a file where the folder goes");
    result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (data / "Zuvano App").string() + ": " + std::generic_category().message(ENOTDIR) +
                                  "; nada é descarregado nem instalado");
    EXPECT_FALSE(package_requested());

    // Nothing listens on port 1: the client's own text.
    ScopedEnv unreachable{{"ZUVANO_UPDATE_URL", "http://127.0.0.1:1"}};
    result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("connect"), std::string::npos) << result.error();

    // Schemes other than http and https are not requested.
    ScopedEnv file_env{{"ZUVANO_UPDATE_URL", "file://" + site.string()}};
    offer("0.1.0", "zip");
    result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("file"), std::string::npos) << result.error();
}

TEST_F(UpdateCheck, RedirectsOnlyToHttpOrHttps) {
    put("secret.txt", "not for the updater");
    put("updates/latest.json.location", "file://" + (site / "secret.txt").string());
    auto result = check();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("file"), std::string::npos) << result.error();

    // An http redirect is followed.
    offer("0.1.0", "zip");
    fs::rename(site / "updates" / "latest.json", site / "updates" / "real.json");
    put("updates/latest.json.location", "/updates/real.json");
    result = check();
    ASSERT_TRUE(result.ok()) << result.error();
}

TEST(UpdateProxy, ChoiceFromTheEnvironment) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> variables;
        ProxyChoice expected;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"ALL_PROXY first", {{"http_proxy", "h"}, {"ALL_PROXY", "a"}, {"HTTPS_PROXY", "s"}}, {"a", std::nullopt}},
        {"all_proxy before HTTPS_PROXY", {{"all_proxy", "a"}, {"HTTPS_PROXY", "s"}}, {"a", std::nullopt}},
        {"HTTPS_PROXY before https_proxy", {{"https_proxy", "s2"}, {"HTTPS_PROXY", "s"}}, {"s", std::nullopt}},
        {"https_proxy before HTTP_PROXY", {{"https_proxy", "s2"}, {"HTTP_PROXY", "h"}}, {"s2", std::nullopt}},
        {"http_proxy last", {{"http_proxy", "h2"}}, {"h2", std::nullopt}},
        {"empty values skipped", {{"ALL_PROXY", ""}, {"http_proxy", "h2"}}, {"h2", std::nullopt}},
        {"NO_PROXY before no_proxy", {{"no_proxy", "b"}, {"NO_PROXY", "a"}}, {std::nullopt, "a"}},
        {"no_proxy", {{"no_proxy", "b"}}, {std::nullopt, "b"}},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) -> const char* {
            for (const auto& [n, v] : c.variables) {
                if (std::string_view(n) == name) return v;
            }
            return nullptr;
        };
        EXPECT_EQ(proxy_from_environment(lookup), c.expected) << c.what;
    }
}

TEST(UpdateHttp, StatusMessages) {
    EXPECT_EQ(http_status_message(204), "HTTP 204 No Content");
    EXPECT_EQ(http_status_message(404), "HTTP 404 Not Found");
    EXPECT_EQ(http_status_message(500), "HTTP 500 Internal Server Error");
    EXPECT_EQ(http_status_message(299), "HTTP 299 <unknown status code>");
    EXPECT_EQ(http_agent(600).user_agent, "ZuvanoApp/0.1.0");
}

}  // namespace
}  // namespace zuvano
