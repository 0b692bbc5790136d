// The updater's HTTP client: blocking GETs with libcurl and the system's TLS.
//
// Every request has one time-out for the whole exchange (name resolution to
// the last byte), the user agent "ZuvanoApp/<version>", at most 10 redirects
// and only http and https, for the request and for every redirect. The
// proxy comes from the environment: the first non-empty one of ALL_PROXY,
// all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, with the hosts
// of NO_PROXY (else no_proxy) going direct; libcurl's own reading of the
// environment is switched off so that this order holds.
//
// Response statuses are never errors here: the final status goes back to
// the caller. Errors are the client's own texts (resolution, connection,
// TLS, proxy, time-out, too many redirects) or a body past its limit, which
// is counted here since a server may send no length.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zuvano {

// The unit in which bodies are handed over.
inline constexpr std::size_t kHttpPieceSize = 65536;

struct ProxyChoice {
    std::optional<std::string> proxy;     // none: direct
    std::optional<std::string> no_proxy;  // hosts that go direct
    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

// From an environment lookup (name → value or null).
ProxyChoice proxy_from_environment(const std::function<const char*(const char*)>& lookup);

struct HttpAgent {
    long timeout_seconds = 600;
    std::string user_agent;
    long max_redirects = 10;
    ProxyChoice proxy;
};

// The settings for one check, with the proxy of the process environment.
HttpAgent http_agent(long timeout_seconds);

// "HTTP 404 Not Found"; "HTTP 599 <unknown status code>" for a code without
// a standard reason phrase.
std::string http_status_message(long status);

struct HttpBody {
    // Called once when the final status is 200, before any of the body; an
    // error stops the transfer and becomes the result.
    std::function<Result<void>()> on_ok;
    // Each piece of a 200 body in order; an error stops the transfer.
    std::function<Result<void>(std::span<const char>)> on_piece;
};

// GET `url`; the final status. The body is read only for status 200, and a
// body of more than `limit` bytes fails.
Result<long> http_get(const HttpAgent& agent, const std::string& url, std::size_t limit, const HttpBody& body);

struct TextResponse {
    long status = 0;
    std::string body;  // only for status 200
};

// GET `url` with the whole body kept in memory (at most `limit` bytes).
Result<TextResponse> http_get_text(const HttpAgent& agent, const std::string& url, std::size_t limit);

}  // namespace zuvano
