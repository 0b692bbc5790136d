// Small helpers for XCB replies: an owner that frees a reply, and the 32-bit
// values of a property (CARDINAL, ATOM or WINDOW), which point into the reply
// and so must not outlive it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "owned.hpp"

namespace zuvano {

// XCB allocates replies with malloc; the caller frees them.
inline void free_reply(void* reply) { std::free(reply); }
template <class T>
using XcbReply = Owned<T, free_reply>;

inline std::span<const std::uint32_t> values32(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return {data, static_cast<std::size_t>(xcb_get_property_value_length(reply) / 4)};
}

inline xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, unsigned long property,
                                     xcb_atom_t type, std::uint32_t length) {
    return xcb_get_property(c, 0, window, static_cast<xcb_atom_t>(property), type, 0, length);
}

// The reply, or none when the window is gone (the error is dropped here
// rather than reaching the error handler).
inline XcbReply<xcb_get_property_reply_t> answer(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
    return reply;
}

}  // namespace zuvano
