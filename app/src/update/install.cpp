#include "update/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "files.hpp"
#include "log.hpp"
#include "own_folder.hpp"
#include "paths.hpp"
#include "platform/autostart.hpp"
#include "platform/start_process.hpp"
#include "update/bundle_files.hpp"
#include "update/bundle_rules.hpp"
#include "update/ready.hpp"
#include "update/unpack.hpp"

namespace zuvano {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"zuvano_app::update"};

// The folder that holds the installed bundle, open: the bundle, its old and
// new copies and the write probe are reached through its descriptor, so a
// folder put at its path meanwhile is never written to. It is not checked as
// the user's alone (the user may keep the bundle where others may write,
// /tmp say): what another user has in it is never entered, changed, removed
// or put in place.
struct InstallFolder {
    fs::path bundle;  // the installed bundle, as the program's path names it
    UniqueFd fd;

    std::string bundle_name() const { return bundle.filename().native(); }
    // For messages.
    fs::path shown(const std::string& name) const { return bundle.parent_path() / name; }
    // For the calls that take a path.
    fs::path reach(const std::string& name) const { return reach_path(fd.get(), name); }
    // `text` with the paths reached through the descriptor named as the
    // folder's own.
    std::string shown_text(std::string text) const {
        return name_reached_paths(std::move(text), fd.get(), bundle.parent_path());
    }
};

Result<InstallFolder> open_install_folder(const fs::path& bundle) {
    const fs::path folder = bundle.parent_path();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return make_error("não foi possível abrir a pasta " + folder.string() + ": " + system_error(errno).message);
    }
    return InstallFolder{bundle, std::move(fd)};
}

// Another user's entry, left as it is, named in the log.
void name_foreign(const fs::path& path, uid_t owner) {
    kLog.warn("atualizações: {} é de {}; fica como está", path.string(), owner_text(owner));
}

void name_foreign(const TreeRemoval& removal) {
    for (const ForeignEntry& entry : removal.foreign) {
        name_foreign(entry.path, entry.owner);
    }
}

void remove_in(const InstallFolder& folder, const std::string& name) {
    name_foreign(remove_tree_at(folder.fd.get(), name, folder.shown(name)));
}

// The owner of what stands at `name` in the open folder, when that is not
// this user.
std::optional<uid_t> other_owner(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid == ::geteuid()) {
        return std::nullopt;
    }
    return info.st_uid;
}

// Whether a file can be made in the folder: a probe under a fresh name each
// time, made only where nothing stands (no entry of anyone's at the probe's
// name stops it or is written through), and removed at once.
bool can_write(const InstallFolder& folder) {
    std::string probe = folder.reach(std::string(kProbeFileName) + ".XXXXXX").native();
    if (!UniqueFd(::mkostemp(probe.data(), O_CLOEXEC)).valid()) {
        return false;
    }
    ::unlink(probe.c_str());
    return true;
}

BundleState state_of(const InstallFolder& folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return BundleState::Missing;
    }
    if (info.st_uid != ::geteuid()) {
        return BundleState::Foreign;
    }
    return check_bundle(folder.reach(name)) ? BundleState::Complete : BundleState::Incomplete;
}

// "<path> é de <owner>" for another user's entry at a name an install needs.
std::string held_by_other(const InstallFolder& folder, const std::string& name, uid_t owner) {
    return folder.shown(name).string() + " é de " + owner_text(owner);
}

// Puts the new copy at the install path. Gives the name the previous bundle
// went to (to be removed once the swap is on the disk), if there was one; on
// failure the bundle at the install path is as it was, unless the message
// says where it stayed. Every failure is "não foi possível pôr a versão nova
// em <bundle>: " and why: the copy is done by then, and this is the step
// that failed.
Result<std::optional<std::string>> put_in_place(const InstallFolder& folder, const BundleMoves& moves) {
    const auto failure = [&](const std::string& why) {
        return make_error("não foi possível pôr a versão nova em " + folder.bundle.string() + ": " + why);
    };
    const fs::path new_copy = folder.reach(kNewCopyName);
    const fs::path bundle = folder.reach(folder.bundle_name());
    const fs::path old_copy = folder.reach(kOldCopyName);
    struct stat info {};
    if (::fstatat(folder.fd.get(), folder.bundle_name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (auto moved = moves.move(new_copy, bundle); !moved) {
            return failure(moved.error());
        }
        return std::optional<std::string>();
    }
    auto exchanged = moves.exchange(new_copy, bundle);
    if (!exchanged) {
        return failure(exchanged.error());
    }
    if (*exchanged) {
        return std::optional<std::string>(kNewCopyName);
    }
    // Two renames: the install path is empty between them, and the whole
    // old bundle waits beside it until the new one is in. The old copy's
    // name must be free for that; another user's entry there is named.
    if (const auto owner = other_owner(folder.fd.get(), kOldCopyName)) {
        return failure(held_by_other(folder, kOldCopyName, *owner));
    }
    if (auto aside = moves.move(bundle, old_copy); !aside) {
        return failure(aside.error());
    }
    if (auto moved = moves.move(new_copy, bundle); !moved) {
        Error failed = failure(moved.error());
        if (!moves.move(old_copy, bundle)) {
            failed.message += "; a versão anterior ficou em " + folder.shown(kOldCopyName).string();
        }
        return failed;
    }
    return std::optional<std::string>(kOldCopyName);
}

// Puts a whole old copy back at the install path, in one step where the
// file system allows; what stood there is removed. Without an exchange, what
// stood there is first renamed aside to the new copy's name (free by now:
// the tidy removes a new copy before it restores), so the install path is
// empty only between two renames, not for a whole removal; a kill between
// them leaves a state the next tidy puts right the same way.
Result<void> restore_old_copy(const InstallFolder& folder, const BundleMoves& moves) {
    const fs::path old_copy = folder.reach(kOldCopyName);
    const fs::path bundle = folder.reach(folder.bundle_name());
    struct stat info {};
    if (::fstatat(folder.fd.get(), folder.bundle_name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        auto exchanged = moves.exchange(old_copy, bundle);
        if (!exchanged) {
            return make_error(exchanged.error());
        }
        if (*exchanged) {
            remove_in(folder, kOldCopyName);
            return {};
        }
        if (!moves.move(bundle, folder.reach(kNewCopyName))) {
            remove_in(folder, folder.bundle_name());
        }
    }
    ZUVANO_TRY(moves.move(old_copy, bundle));
    remove_in(folder, kNewCopyName);
    return {};
}

// Tidies what an install cut short left beside the bundle (see
// tidy_install_leftovers).
Result<void> tidy_leftovers(const InstallFolder& folder, const BundleMoves& moves) {
    const BundleState new_state = state_of(folder, kNewCopyName);
    const BundleState old_state = state_of(folder, kOldCopyName);
    const LeftoverSteps steps = leftover_steps(state_of(folder, folder.bundle_name()), old_state, new_state);
    if (steps.remove_new) {
        remove_in(folder, kNewCopyName);
    }
    if (steps.remove_old) {
        remove_in(folder, kOldCopyName);
    }
    const fs::path old_copy = folder.shown(kOldCopyName);
    if (steps.restore_old) {
        if (auto restored = restore_old_copy(folder, moves); !restored) {
            kLog.debug("atualizações: {} para {}: {}", old_copy.string(), folder.bundle.string(), restored.error());
            return make_error("a versão anterior está em " + old_copy.string() +
                              " e é a única completa; não foi apagada");
        }
        kLog.warn("atualizações: a versão anterior foi reposta em {}", folder.bundle.string());
        return {};
    }
    if (!steps.remove_new && new_state == BundleState::Complete) {
        return make_error("a versão em " + folder.shown(kNewCopyName).string() +
                          " pode ser a única completa; não foi apagada");
    }
    return {};
}

// Removes every version folder but the staged one, and "ready.json" when
// nothing is staged, all through the open updates folder. Files other than
// "ready.json" stay; nothing is reported but another user's entries.
void tidy_updates_folder(const OwnFolder& updates, const std::optional<Ready>& staged) {
    if (auto names = updates.names()) {
        for (const std::string& name : *names) {
            // Links are followed to see a folder; removing one removes the
            // link. The name is compared byte for byte: a version folder is
            // named by the exact version text.
            struct stat info {};
            if (::fstatat(updates.fd.get(), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode) &&
                (!staged || name != staged->version)) {
                name_foreign(updates.remove_tree(name));
            }
        }
    }
    remove_stale_temporaries(updates.reach(kReadyFile), kStaleTemporaryAge);
    if (!staged) {
        ::unlinkat(updates.fd.get(), kReadyFile, 0);
    }
}

}  // namespace

std::optional<fs::path> running_executable() {
    auto path = current_executable();
    if (!path || path->empty()) {
        return std::nullopt;
    }
    return fs::path(*path);
}

std::optional<fs::path> installed_bundle_path(const std::optional<fs::path>& executable) {
    if (!executable) {
        return std::nullopt;
    }
    auto bundle = bundle_of_executable(*executable);
    if (!bundle || !is_install_location(*bundle)) {
        return std::nullopt;
    }
    return bundle;
}

bool can_write_install_location(const std::optional<fs::path>& executable) {
    auto bundle = installed_bundle_path(executable);
    if (!bundle || !bundle->has_relative_path()) {
        return false;
    }
    auto folder = open_install_folder(*bundle);
    return folder && can_write(*folder);
}

Result<void> move_entry(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        return system_error(error);
    }
    return {};
}

Result<bool> exchange_entries(const fs::path& one, const fs::path& other) {
    if (::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    // The file system (or the kernel) has no exchange.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return false;
    }
    return system_error(errno);
}

Result<void> tidy_install_leftovers(const fs::path& bundle, const BundleMoves& moves) {
    return tidy_leftovers(ZUVANO_TRY(open_install_folder(bundle)), moves);
}

namespace {

// Marks the record attempted, under the install lock, just before the new
// bundle is put in place, so a start after an install whose new copy did
// not start knows.
Result<void> mark_attempted(const OwnFolder& updates, const Ready& ready) {
    if (auto written = write_ready(updates, Ready{ready.version, ready.path, true}); !written) {
        return make_error("não foi possível marcar a versão " + ready.version + " como tentada em " +
                          (updates / kReadyFile).string() + ": " + written.error());
    }
    return {};
}

// Discards a staged version that was refused: its record (while it still
// names this version) and its version folder go, so the next check
// downloads it again.
void discard_version(const OwnFolder& updates, const Ready& ready) {
    remove_record_of(updates, ready.version);
    // Only a version that names one folder inside the updates folder.
    if (is_folder_name(ready.version)) {
        name_foreign(updates.remove_tree(ready.version));
    }
}

// Starts the installed copy, unless a quit was asked; the install is done
// whatever comes of it.
Installed start_new_copy(const Ready& ready, const fs::path& bundle, const QuitAsked& quit_asked) {
    // The new copy runs once this one has ended: only one copy runs per
    // display, and a copy that finds another one running only asks it for
    // its menu.
    Installed installed{ready.version, executable_of(bundle), NewCopy::Started};
    if (quit_asked && quit_asked()) {
        kLog.info("atualizações: a versão {} está instalada e não é iniciada: foi pedido que o programa termine",
                  ready.version);
        installed.new_copy = NewCopy::QuitAsked;
        return installed;
    }
    if (auto started = start_detached(installed.program, {}, StartWhen::AfterThisProcess); !started) {
        kLog.error("atualizações: a versão {} está instalada, mas não foi possível iniciá-la: {}; pode ser iniciada à mão: {}",
                   ready.version, started.error(), installed.program.string());
        installed.new_copy = NewCopy::NotStarted;
    }
    return installed;
}

// Takes the install lock for the bundle's folder; what kept it from being
// taken, when the install goes on without it, is logged.
Result<UniqueFd> take_install_lock(const InstallFolder& folder) {
    InstallLock lock = ZUVANO_TRY(lock_install_folder(folder.fd.get(), folder.bundle.parent_path()));
    if (!lock.unlocked.empty()) {
        kLog.warn("atualizações: {}", lock.unlocked);
    }
    return std::move(lock.fd);
}

// The install up to the swap, from the staged bundle reached through its
// checked version folder to the new copy beside the installed one. Any
// failure here leaves the install path as it was.
Result<void> copy_beside(const OwnFolder& version, const InstallFolder& folder, const BundleMoves& moves) {
    const fs::path staged = version.reach(kBundleName);
    // A bundle that cannot run would take the program's place.
    if (auto whole = check_bundle(staged); !whole) {
        return make_error("a versão nova está incompleta: " + whole.error());
    }
    // Nor one that is not what was verified: a disk that filled up or went
    // bad since the unpack leaves files that look whole.
    auto listing = read_listing(version.fd.get(), version.path);
    if (listing) {
        if (auto matches = match_listing(staged, *listing); !matches) {
            listing = make_error(version.shown(matches.error()));
        }
    }
    if (!listing) {
        return make_error("a versão nova não confere com o pacote verificado: " + listing.error());
    }

    // What an earlier install left never blocks this one, unless it is the
    // only complete bundle, which then goes back in place or stays.
    ZUVANO_TRY(tidy_leftovers(folder, moves));
    if (const auto owner = other_owner(folder.fd.get(), kNewCopyName)) {
        return make_error("não foi possível copiar a versão nova: " + held_by_other(folder, kNewCopyName, *owner));
    }

    // Checked again once copied: a link that led out of the staged bundle
    // leads elsewhere now.
    const fs::path new_copy = folder.reach(kNewCopyName);
    auto copied = moves.copy(staged, new_copy);
    if (copied) {
        copied = check_bundle(new_copy);
    }
    if (!copied) {
        remove_in(folder, kNewCopyName);
        return make_error("não foi possível copiar a versão nova: " + folder.shown_text(version.shown(copied.error())));
    }
    // The copy, as it reached the disk, must be what was verified too.
    if (auto matches = match_listing(new_copy, *listing); !matches) {
        remove_in(folder, kNewCopyName);
        return make_error("a cópia da versão nova em " + folder.shown(kNewCopyName).string() +
                          " não confere com o pacote verificado: " + folder.shown_text(matches.error()));
    }
    return {};
}

// The install for both entry points, once the install lock is held (or
// cannot be had). Every refusal before the new bundle stands at the install
// path discards the version, so the next check downloads it again; the
// record is marked attempted only just before the swap. The lock goes before
// the new copy starts, since its own start-up step takes it.
Result<Installed> install_locked(const Ready& ready, const InstallFolder& folder, const BundleMoves& moves,
                                 UniqueFd lock, const QuitAsked& quit_asked) {
    const auto updates = ZUVANO_TRY(open_updates_folder(MissingFolder::Left));
    if (!updates) {
        const auto path = paths::updates_dir();
        return make_error(path ? path->string() + ": " + system_error(ENOENT).message : "sem pasta de dados");
    }
    const auto refused = [&](const std::string& why) {
        discard_version(*updates, ready);
        return make_error(why);
    };
    auto version = staged_version_folder(*updates, ready);
    if (!version) {
        return refused(version.error());
    }
    kLog.info("atualizações: a instalar {} em {}", ready.version, folder.bundle.string());
    if (auto copied = copy_beside(*version, folder, moves); !copied) {
        return refused(copied.error());
    }
    if (auto marked = mark_attempted(*updates, ready); !marked) {
        remove_in(folder, kNewCopyName);
        return refused(marked.error());
    }
    auto previous = put_in_place(folder, moves);
    if (!previous) {
        remove_in(folder, kNewCopyName);
        return refused(previous.error());
    }

    // The old bundle goes only once the swap is on the disk; until then it
    // is what a power cut would bring back.
    if (::fsync(folder.fd.get()) != 0) {
        kLog.warn("atualizações: {}: {}", folder.bundle.parent_path().string(), system_error(errno).message);
    } else if (*previous) {
        remove_in(folder, **previous);
    }
    lock.reset();
    return start_new_copy(ready, folder.bundle, quit_asked);
}

}  // namespace

Result<Installed> install_update(const Ready& ready, const std::optional<fs::path>& executable,
                                 const BundleMoves& moves, const QuitAsked& quit_asked) {
    auto bundle = installed_bundle_path(executable);
    if (!bundle) {
        return make_error("não sei onde o app está instalado");
    }
    const InstallFolder folder = ZUVANO_TRY(open_install_folder(*bundle));
    // A refused lock leaves everything as it was, the record included: the
    // version is installed once the other install is done.
    UniqueFd lock = ZUVANO_TRY(take_install_lock(folder));
    return install_locked(ready, folder, moves, std::move(lock), quit_asked);
}

namespace {

// The data folder and its updates folder, both open.
struct UpdateFolders {
    OwnFolder data;
    OwnFolder updates;
};

// None when either is missing.
Result<std::optional<UpdateFolders>> open_update_folders() {
    auto data = ZUVANO_TRY(open_data_folder(MissingFolder::Left));
    if (!data) {
        return std::optional<UpdateFolders>();
    }
    auto updates = ZUVANO_TRY(open_updates_folder(*data, MissingFolder::Left));
    if (!updates) {
        return std::optional<UpdateFolders>();
    }
    return std::optional<UpdateFolders>(UpdateFolders{std::move(*data), std::move(*updates)});
}

}  // namespace

StartUpStep apply_staged_update(const std::optional<fs::path>& executable, const QuitAsked& quit_asked) {
    // Folders another user may write to are left as they are: nothing there
    // is tidied, trusted or installed.
    auto folders = open_update_folders();
    if (!folders) {
        kLog.warn("atualizações: {}", folders.error());
        return {};
    }
    const auto bundle = installed_bundle_path(executable);
    std::optional<InstallFolder> folder;
    // Held for the whole step: an install running in another copy owns the
    // copies beside the bundle and reads the staged version, so this step
    // leaves everything as it is rather than tidy under it.
    UniqueFd lock;
    if (bundle) {
        auto opened = open_install_folder(*bundle);
        if (!opened) {
            kLog.warn("atualizações: {}", opened.error());
            return {};
        }
        folder = std::move(*opened);
        auto locked = take_install_lock(*folder);
        if (!locked) {
            kLog.warn("atualizações: {}; nada foi mexido", locked.error());
            return {};
        }
        lock = std::move(*locked);
        // Before anything else: an install cut short may have left the
        // program's only whole bundle beside it. Another user's entries at
        // the names beside it are named once a start (an install that needs
        // the name names it again in its refusal).
        if (auto tidied = tidy_leftovers(*folder, {}); !tidied) {
            kLog.error("atualizações: {}", tidied.error());
        }
        for (const char* name : {kNewCopyName, kOldCopyName}) {
            if (const auto owner = other_owner(folder->fd.get(), name)) {
                name_foreign(folder->shown(name), *owner);
            }
        }
    }
    if (!*folders) {
        return {};
    }
    const OwnFolder& updates = (*folders)->updates;
    tidy_updates_folder(updates, read_ready(updates));
    const auto staged = read_ready(updates);
    if (!staged) {
        return {};
    }
    if (staged->attempted) {
        kLog.warn("atualizações: a versão {} já foi tentada e não arrancou; a descartar", staged->version);
        name_foreign((*folders)->data.remove_tree(paths::kUpdatesFolder));
        return {};
    }
    if (!folder || !can_write(*folder)) {
        if (folder) {
            kLog.warn("atualizações: não é possível escrever em {}; a versão {} fica para o menu",
                      bundle->parent_path().string(), staged->version);
        }
        return {};
    }
    auto installed = install_locked(*staged, *folder, {}, std::move(lock), quit_asked);
    if (!installed) {
        kLog.error("atualizações: não foi possível instalar: {}", installed.error());
        return {};
    }
    return StartUpStep{std::move(*installed)};
}

}  // namespace zuvano
