#include "update/install.hpp"

#include <fcntl.h>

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

// A bundle that can run: its program is there.
bool is_complete_bundle(const fs::path& bundle) {
    std::error_code ignored;
    return fs::is_regular_file(executable_of(bundle), ignored);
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

Result<void> install_update(const Ready& ready, const std::optional<fs::path>& executable, const MoveEntry& move) {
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

    // 5. A leftover old copy never blocks this install, unless it is the only
    // complete bundle left (an earlier install could not put it back), and
    // the program would then be gone.
    std::error_code error;
    if (fs::exists(fs::symlink_status(old_copy, error))) {
        if (!is_complete_bundle(*bundle) && is_complete_bundle(old_copy)) {
            return make_error("a versão anterior está em " + old_copy.string() +
                              " e é a única completa; não foi apagada");
        }
        remove_quietly(old_copy);
    }

    // 6.
    if (auto moved = move(*bundle, old_copy); !moved) {
        return moved;
    }

    // 7-8. A failed copy puts the old bundle back. When it cannot be put
    // back it stays where it is, whole, and the message says where.
    if (auto copied = copy_tree(ready.path, *bundle); !copied) {
        kLog.debug("atualizações: cópia de {}: {}", ready.path.string(), copied.error());
        remove_quietly(*bundle);
        if (!move(old_copy, *bundle)) {
            return make_error("não foi possível copiar a versão nova; a versão anterior ficou em " +
                              old_copy.string());
        }
        return make_error("não foi possível copiar a versão nova");
    }

    // 9-11.
    remove_quietly(old_copy);
    // The new copy runs once this one has ended: only one copy runs per
    // display, and a copy that finds another one running only asks it for
    // its menu.
    if (auto started = start_detached(executable_of(*bundle), {}, StartWhen::AfterThisProcess); !started) {
        return started;
    }
    return {};
}

bool apply_staged_update() { return apply_staged_update(running_executable()); }

bool apply_staged_update(const std::optional<fs::path>& executable) {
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
