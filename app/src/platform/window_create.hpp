// Creating X windows from the windowing layer's attributes; the event loop
// does this for the handler.
#pragma once

#include <memory>

#include "platform/window.hpp"
#include "result.hpp"

namespace zuvano {

Result<std::shared_ptr<OverlayWindow>> create_window(const std::shared_ptr<XConnection>& connection,
                                                     const WindowAttributes& attributes);

}  // namespace zuvano
