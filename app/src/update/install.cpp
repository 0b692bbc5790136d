#include "update/install.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "files.hpp"
#include "log.hpp"
#include "paths.hpp"
#include "platform/autostart.hpp"
#include "update/bundle_files.hpp"
#include "update/bundle_rules.hpp"
#include "update/ready.hpp"

namespace zuvano {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"zuvano_app::update"};

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Puts the new copy at the install path. Gives where the previous bundle
// went (to be removed once the swap is on the disk), if there was one; on
// failure the bundle at the install path is as it was, unless the message
// says where it stayed.
Result<std::optional<fs::path>> put_in_place(const fs::path& new_copy, const fs::path& bundle, const fs::path& old_copy,
                                             const BundleMoves& moves) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(bundle, error))) {
        ZUVANO_TRY(moves.move(new_copy, bundle));
        return std::optional<fs::path>();
    }
    if (ZUVANO_TRY(moves.exchange(new_copy, bundle))) {
        return std::optional<fs::path>(new_copy);
    }
    // Two renames: the install path is empty between them, and the whole
    // old bundle waits beside it until the new one is in.
    ZUVANO_TRY(moves.move(bundle, old_copy));
    if (auto moved = moves.move(new_copy, bundle); !moved) {
        kLog.debug("atualizações: {} para {}: {}", new_copy.string(), bundle.string(), moved.error());
        if (!moves.move(old_copy, bundle)) {
            return make_error("não foi possível copiar a versão nova; a versão anterior ficou em " + old_copy.string());
        }
        return make_error("não foi possível copiar a versão nova");
    }
    return std::optional<fs::path>(old_copy);
}

// Puts a whole old copy back at the install path, in one step where the
// file system allows; what stood there is removed.
Result<void> restore_old_copy(const fs::path& old_copy, const fs::path& bundle, const BundleMoves& moves) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(bundle, error))) {
        auto exchanged = moves.exchange(old_copy, bundle);
        if (exchanged && *exchanged) {
            remove_quietly(old_copy);
            return {};
        }
        if (!exchanged) {
            return make_error(exchanged.error());
        }
        remove_quietly(bundle);
    }
    return moves.move(old_copy, bundle);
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
            remove_quietly(entries->path());
        }
    }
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

std::optional<fs::path> installed_bundle_path() { return installed_bundle_path(running_executable()); }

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

bool can_write_install_location() { return can_write_install_location(running_executable()); }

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

Result<void> install_update(const Ready& ready) { return install_update(ready, running_executable()); }

Result<void> move_entry(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        return make_error(error.message());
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
    return make_error(std::generic_category().message(errno));
}

Result<void> tidy_install_leftovers(const fs::path& bundle, const BundleMoves& moves) {
    const fs::path old_copy = old_copy_of(bundle);
    const fs::path new_copy = new_copy_of(bundle);
    const BundleState new_state = bundle_state(new_copy);
    const LeftoverSteps steps = leftover_steps(bundle_state(bundle), bundle_state(old_copy), new_state);
    if (steps.remove_new) {
        remove_quietly(new_copy);
    }
    if (steps.remove_old) {
        remove_quietly(old_copy);
    }
    if (steps.restore_old) {
        if (auto restored = restore_old_copy(old_copy, bundle, moves); !restored) {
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

Result<void> install_update(const Ready& ready, const std::optional<fs::path>& executable, const BundleMoves& moves) {
    // 1. Marked first, so a start after a failed or cut-short install knows.
    if (auto marked = write_ready(Ready{ready.version, ready.path, true}); !marked) {
        return marked;
    }
    // 2-4.
    auto bundle = installed_bundle_path(executable);
    if (!bundle) {
        return make_error("não sei onde o app está instalado");
    }
    kLog.info("atualizações: a instalar {} em {}", ready.version, bundle->string());
    const fs::path old_copy = old_copy_of(*bundle);
    const fs::path new_copy = new_copy_of(*bundle);

    // Before anything at the install path changes: a bundle that cannot run
    // would take the program's place.
    if (auto whole = check_bundle(ready.path); !whole) {
        return make_error("a versão nova está incompleta: " + whole.error());
    }

    // 5. What an earlier install left never blocks this one, unless it is
    // the only complete bundle, which then goes back in place or stays.
    if (auto tidied = tidy_install_leftovers(*bundle, moves); !tidied) {
        return tidied;
    }

    // 7-8. The copy goes beside the bundle, to the disk, and is checked
    // again (a link that led out of the staged bundle leads elsewhere now);
    // a failure leaves the installed bundle as it was.
    if (auto copied = copy_tree(ready.path, new_copy); !copied) {
        kLog.debug("atualizações: cópia de {}: {}", ready.path.string(), copied.error());
        remove_quietly(new_copy);
        return make_error("não foi possível copiar a versão nova");
    }
    if (auto whole = check_bundle(new_copy); !whole) {
        kLog.debug("atualizações: cópia em {}: {}", new_copy.string(), whole.error());
        remove_quietly(new_copy);
        return make_error("não foi possível copiar a versão nova");
    }
    auto previous = put_in_place(new_copy, *bundle, old_copy, moves);
    if (!previous) {
        remove_quietly(new_copy);
        return make_error(previous.error());
    }

    // 9. The old bundle goes only once the swap is on the disk; until then
    // it is what a power cut would bring back.
    if (auto synced = sync_folder(bundle->parent_path()); !synced) {
        kLog.warn("atualizações: {}: {}", bundle->parent_path().string(), synced.error());
    } else if (*previous) {
        remove_quietly(**previous);
    }

    // 10-11. The new copy runs once this one has ended: only one copy runs
    // per display, and a copy that finds another one running only asks it
    // for its menu.
    if (auto started = start_detached(executable_of(*bundle), {}, StartWhen::AfterThisProcess); !started) {
        return started;
    }
    return {};
}

bool apply_staged_update() { return apply_staged_update(running_executable()); }

bool apply_staged_update(const std::optional<fs::path>& executable) {
    // Before anything else: an install cut short may have left the program's
    // only whole bundle beside it.
    if (auto bundle = installed_bundle_path(executable)) {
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
        return false;
    }
    if (staged->attempted) {
        kLog.warn("atualizações: a versão {} já foi tentada e não arrancou; a descartar", staged->version);
        if (folder) {
            remove_quietly(*folder);
        }
        return false;
    }
    if (!can_write_install_location(executable)) {
        return false;
    }
    if (auto installed = install_update(*staged, executable); !installed) {
        kLog.error("atualizações: não foi possível instalar: {}", installed.error());
        return false;
    }
    return true;
}

}  // namespace zuvano
