/*
 * Returns the logger named kRenderLogTarget, creating it on first call with the default logger's
 * sinks and level and registering it so later calls get the same one.
 */
#include "log.hpp"

namespace zuvano {

std::shared_ptr<spdlog::logger> render_log() {
    if (auto existing = spdlog::get(kRenderLogTarget)) return existing;
    const auto fallback = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>(kRenderLogTarget, fallback->sinks().begin(), fallback->sinks().end());
    logger->set_level(fallback->level());
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace zuvano
