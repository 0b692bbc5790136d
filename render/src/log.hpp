// The renderer's log lines carry the target "zuvano_render": a logger of that
// name that writes wherever the program's default logger writes.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace zuvano {

inline constexpr const char* kRenderLogTarget = "zuvano_render";

std::shared_ptr<spdlog::logger> render_log();

}  // namespace zuvano
