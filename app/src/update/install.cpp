#include "update/install.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "files.hpp"
#include "log.hpp"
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

// Puts the new copy at the install path. Gives where the previous bundle
// went (to be removed once the swap is on the disk), if there was one; on
// failure the bundle at the install path is as it was, unless the message
// says where it stayed. Every failure is "não foi possível pôr a versão nova
// em <bundle>: " and the system's text: the copy is done by then, and this
// is the step that failed.
Result<std::optional<fs::path>> put_in_place(const fs::path& new_copy, const fs::path& bundle, const fs::path& old_copy,
                                             const BundleMoves& moves) {
    const auto failure = [&](const std::string& why) {
        return make_error("não foi possível pôr a versão nova em " + bundle.string() + ": " + why);
    };
    std::error_code error;
    if (!fs::exists(fs::symlink_status(bundle, error))) {
        if (auto moved = moves.move(new_copy, bundle); !moved) {
            return failure(moved.error());
        }
        return std::optional<fs::path>();
    }
    auto exchanged = moves.exchange(new_copy, bundle);
    if (!exchanged) {
        return failure(exchanged.error());
    }
    if (*exchanged) {
        return std::optional<fs::path>(new_copy);
    }
    // Two renames: the install path is empty between them, and the whole
    // old bundle waits beside it until the new one is in.
    if (auto aside = moves.move(bundle, old_copy); !aside) {
        return failure(aside.error());
    }
    if (auto moved = moves.move(new_copy, bundle); !moved) {
        Error failed = failure(moved.error());
        if (!moves.move(old_copy, bundle)) {
            failed.message += "; a versão anterior ficou em " + old_copy.string();
        }
        return failed;
    }
    return std::optional<fs::path>(old_copy);
}

// Puts a whole old copy back at the install path, in one step where the
// file system allows; what stood there is removed. Without an exchange, what
// stood there is first renamed aside to the new copy's name (free by now:
// the tidy removes a new copy before it restores), so the install path is
// empty only between two renames, not for a whole removal; a kill between
// them leaves a state the next tidy puts right the same way.
Result<void> restore_old_copy(const fs::path& old_copy, const fs::path& bundle, const fs::path& aside,
                              const BundleMoves& moves) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(bundle, error))) {
        auto exchanged = moves.exchange(old_copy, bundle);
        if (!exchanged) {
            return make_error(exchanged.error());
        }
        if (*exchanged) {
            remove_tree(old_copy);
            return {};
        }
        if (!moves.move(bundle, aside)) {
            remove_tree(bundle);
        }
    }
    ZUVANO_TRY(moves.move(old_copy, bundle));
    remove_tree(aside);
    return {};
}

// Removes every version folder but the staged one, and "ready.json" when
// nothing is staged. Files other than "ready.json" stay; nothing is reported.
void tidy_updates_folder(const fs::path& folder, const std::optional<Ready>& staged) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code ignored;
        // Links are followed to see a folder; removing one removes the link.
        // The name is compared byte for byte: a version folder is named by
        // the exact version text.
        if (entries->is_directory(ignored) &&
            (!staged || entries->path().filename().native() != staged->version)) {
            remove_tree(entries->path());
        }
    }
    remove_stale_temporaries(folder / kReadyFile, kStaleTemporaryAge);
    if (!staged) {
        std::error_code ignored;
        fs::remove(folder / kReadyFile, ignored);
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
    const fs::path probe = bundle->parent_path() / kProbeFileName;
    // Never through a link (a planted one would have its target emptied),
    // never waiting on a FIFO.
    const bool created =
        UniqueFd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666))
            .valid();
    std::error_code ignored;
    fs::remove(probe, ignored);
    return created;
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
    const fs::path old_copy = old_copy_of(bundle);
    const fs::path new_copy = new_copy_of(bundle);
    const BundleState new_state = bundle_state(new_copy);
    const LeftoverSteps steps = leftover_steps(bundle_state(bundle), bundle_state(old_copy), new_state);
    if (steps.remove_new) {
        remove_tree(new_copy);
    }
    if (steps.remove_old) {
        remove_tree(old_copy);
    }
    if (steps.restore_old) {
        if (auto restored = restore_old_copy(old_copy, bundle, new_copy, moves); !restored) {
            kLog.debug("atualizações: {} para {}: {}", old_copy.string(), bundle.string(), restored.error());
            return make_error("a versão anterior está em " + old_copy.string() +
                              " e é a única completa; não foi apagada");
        }
        kLog.warn("atualizações: a versão anterior foi reposta em {}", bundle.string());
        return {};
    }
    if (!steps.remove_new && new_state == BundleState::Complete) {
        return make_error("a versão em " + new_copy.string() + " pode ser a única completa; não foi apagada");
    }
    return {};
}

namespace {

// Marks the record attempted, under the install lock and before anything at
// the install path changes, so a start after a failed or cut-short install
// knows.
Result<void> mark_attempted(const Ready& ready) {
    auto written = write_ready(Ready{ready.version, ready.path, true});
    if (!written) {
        const auto folder = paths::updates_dir();
        return make_error("não foi possível marcar a versão " + ready.version + " como tentada" +
                          (folder ? " em " + (*folder / kReadyFile).string() : std::string()) + ": " +
                          written.error());
    }
    return {};
}

// Discards a staged version whose bundle is not what was verified: its
// record (while it still names this version) and its version folder go, so
// the next check downloads it again.
void discard_version(const Ready& ready) {
    const auto folder = paths::updates_dir();
    if (!folder) {
        return;
    }
    if (ready_for_version(read_ready(), ready.version)) {
        std::error_code ignored;
        fs::remove(*folder / kReadyFile, ignored);
    }
    // Only a version that names one folder inside the updates folder.
    if (is_folder_name(ready.version)) {
        remove_tree(*folder / ready.version);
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
Result<UniqueFd> take_install_lock(const fs::path& bundle) {
    InstallLock lock = ZUVANO_TRY(lock_install_folder(bundle.parent_path()));
    if (!lock.unlocked.empty()) {
        kLog.warn("atualizações: {}", lock.unlocked);
    }
    return std::move(lock.fd);
}

// The install for both entry points, once the install lock is held (or
// cannot be had): the record is marked first, then the rest. The lock goes
// before the new copy starts, since its own start-up step takes it.
Result<Installed> install_locked(const Ready& ready, const fs::path& bundle, const BundleMoves& moves, UniqueFd lock,
                                 const QuitAsked& quit_asked) {
    ZUVANO_TRY(mark_attempted(ready));
    kLog.info("atualizações: a instalar {} em {}", ready.version, bundle.string());
    const fs::path old_copy = old_copy_of(bundle);
    const fs::path new_copy = new_copy_of(bundle);

    // Before anything at the install path changes: a bundle that cannot run
    // would take the program's place.
    if (auto whole = check_bundle(ready.path); !whole) {
        return make_error("a versão nova está incompleta: " + whole.error());
    }
    // Nor one that is not what was verified: a disk that filled up or went
    // bad since the unpack leaves files that look whole.
    auto listing = read_listing(ready.path.parent_path());
    if (listing) {
        if (auto matches = match_listing(ready.path, *listing); !matches) {
            listing = make_error(matches.error());
        }
    }
    if (!listing) {
        discard_version(ready);
        return make_error("a versão nova não confere com o pacote verificado: " + listing.error());
    }

    // What an earlier install left never blocks this one, unless it is the
    // only complete bundle, which then goes back in place or stays.
    if (auto tidied = tidy_install_leftovers(bundle, moves); !tidied) {
        return make_error(tidied.error());
    }

    // Checked again once copied: a link that led out of the staged bundle
    // leads elsewhere now.
    auto copied = moves.copy(ready.path, new_copy);
    if (copied) {
        copied = check_bundle(new_copy);
    }
    if (!copied) {
        remove_tree(new_copy);
        return make_error("não foi possível copiar a versão nova: " + copied.error());
    }
    // The copy, as it reached the disk, must be what was verified too.
    if (auto matches = match_listing(new_copy, *listing); !matches) {
        remove_tree(new_copy);
        discard_version(ready);
        return make_error("a cópia da versão nova em " + new_copy.string() +
                          " não confere com o pacote verificado: " + matches.error());
    }
    auto previous = put_in_place(new_copy, bundle, old_copy, moves);
    if (!previous) {
        remove_tree(new_copy);
        return make_error(previous.error());
    }

    // The old bundle goes only once the swap is on the disk; until then it
    // is what a power cut would bring back.
    if (auto synced = sync_folder(bundle.parent_path()); !synced) {
        kLog.warn("atualizações: {}: {}", bundle.parent_path().string(), synced.error());
    } else if (*previous) {
        remove_tree(**previous);
    }
    lock.reset();
    return start_new_copy(ready, bundle, quit_asked);
}

// Whether the record may be installed: the updater's folders are the user's
// alone and it names the bundle of its own version folder.
Result<void> check_staged_record(const Ready& ready) {
    const auto updates = ZUVANO_TRY(open_updates_folder(MissingFolder::Left));
    if (!updates) {
        const auto path = paths::updates_dir();
        return make_error(path ? path->string() + ": " + system_error(ENOENT).message : "sem pasta de dados");
    }
    return check_record_place(*updates, ready);
}

}  // namespace

Result<Installed> install_update(const Ready& ready, const std::optional<fs::path>& executable,
                                 const BundleMoves& moves, const QuitAsked& quit_asked) {
    ZUVANO_TRY(check_staged_record(ready));
    auto bundle = installed_bundle_path(executable);
    if (!bundle) {
        return make_error("não sei onde o app está instalado");
    }
    // A refused lock leaves everything as it was, the record included: the
    // version is installed once the other install is done.
    UniqueFd lock = ZUVANO_TRY(take_install_lock(*bundle));
    return install_locked(ready, *bundle, moves, std::move(lock), quit_asked);
}

StartUpStep apply_staged_update(const std::optional<fs::path>& executable, const QuitAsked& quit_asked) {
    // Folders another user may write to are left as they are: nothing there
    // is tidied, trusted or installed.
    if (auto updates = open_updates_folder(MissingFolder::Left); !updates) {
        kLog.warn("atualizações: {}", updates.error());
        return {};
    }
    const auto bundle = installed_bundle_path(executable);
    // Held for the whole step: an install running in another copy owns the
    // copies beside the bundle and reads the staged version, so this step
    // leaves everything as it is rather than tidy under it.
    UniqueFd lock;
    if (bundle) {
        auto locked = take_install_lock(*bundle);
        if (!locked) {
            kLog.warn("atualizações: {}; nada foi mexido", locked.error());
            return {};
        }
        lock = std::move(*locked);
        // Before anything else: an install cut short may have left the
        // program's only whole bundle beside it.
        if (auto tidied = tidy_install_leftovers(*bundle); !tidied) {
            kLog.error("atualizações: {}", tidied.error());
        }
    }
    const auto folder = paths::updates_dir();
    if (folder) {
        tidy_updates_folder(*folder, read_ready());
    }
    const auto staged = read_ready();
    if (!staged) {
        return {};
    }
    if (staged->attempted) {
        kLog.warn("atualizações: a versão {} já foi tentada e não arrancou; a descartar", staged->version);
        if (folder) {
            remove_tree(*folder);
        }
        return {};
    }
    if (!can_write_install_location(executable)) {
        if (bundle) {
            kLog.warn("atualizações: não é possível escrever em {}; a versão {} fica para o menu",
                      bundle->parent_path().string(), staged->version);
        }
        return {};
    }
    auto installed = install_locked(*staged, *bundle, {}, std::move(lock), quit_asked);
    if (!installed) {
        kLog.error("atualizações: não foi possível instalar: {}", installed.error());
        return {};
    }
    return StartUpStep{std::move(*installed)};
}

}  // namespace zuvano
