/*
 * Runs a blocking libcurl GET and feeds a 200 body to the caller's callbacks. http_get fills a
 * Transfer on its stack and points libcurl's write callback at it. At the first piece, on_write
 * calls start to check the status and run on_ok, then counts each piece against the limit before
 * passing it to on_piece. Any stop records its reason in the Transfer, and after curl_easy_perform
 * that record decides the result before libcurl's own code does. Proxy settings come from the
 * environment, and status texts from a table of the registry's reason phrases.
 */
#include "http.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "update/handles.hpp"
#include "version.hpp"

namespace zuvano {
namespace {

struct Reason {
    long code;
    const char* phrase;
};

// The reason phrases of the HTTP status code registry.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

bool curl_ready() {
    // A function-local static is initialised once even across threads, so curl_global_init runs
    // once per process; a failed init is remembered and every later call fails too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The state of one transfer, shared with libcurl's write callback.
struct Transfer {
    // The easy handle, kept so the callback can read the response code.
    CURL* handle = nullptr;
    std::size_t limit = 0;
    const HttpBody* body = nullptr;
    // Bytes accepted so far; on_write keeps it at or below `limit`.
    std::size_t received = 0;
    bool started = false;          // on_ok has run
    // Set when a non-200 status stopped the transfer, so http_get reports that status instead of
    // libcurl's write error.
    bool stopped_for_status = false;
    std::optional<std::string> failure;  // why the callback stopped the transfer
};

// Decides, at the first piece of the final response, whether its body is
// wanted; false stops the transfer.
bool start(Transfer& transfer) {
    if (transfer.started) {
        return true;
    }
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    // Bodies of other statuses are never read: the first piece of one stops the transfer.
    if (status != 200) {
        transfer.stopped_for_status = true;
        return false;
    }
    transfer.started = true;
    // on_ok runs once, before the first piece is handed on, so a caller can prepare, such as
    // opening a file, only for a 200.
    if (transfer.body->on_ok) {
        if (auto ok = transfer.body->on_ok(); !ok) {
            transfer.failure = ok.error();
            return false;
        }
    }
    return true;
}

std::size_t on_write(char* data, std::size_t, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Returning anything but `count` makes libcurl stop with a write error.
    constexpr std::size_t kStop = 0;
    // An empty piece returns its own length, 0, so libcurl takes it as consumed and nothing
    // starts.
    if (count == 0) {
        return 0;
    }
    if (!start(transfer)) {
        return kStop;
    }
    // received never exceeds limit, so the subtraction cannot wrap. Example: limit 1048576 with
    // 1000000 received leaves 48576, so a piece of 65536 stops the transfer and none of it is
    // kept.
    if (count > transfer.limit - transfer.received) {
        transfer.failure = fmt::format("resposta maior que o limite de {} bytes", transfer.limit);
        return kStop;
    }
    // Counted before on_piece runs; a piece the callback refuses stops the transfer all the same.
    transfer.received += count;
    if (auto ok = transfer.body->on_piece(std::span<const char>(data, count)); !ok) {
        transfer.failure = ok.error();
        return kStop;
    }
    return count;
}

}  // namespace

ProxyChoice proxy_from_environment(const std::function<const char*(const char*)>& lookup) {
    auto first_set = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
        for (const char* name : names) {
            // Empty values are passed over: with ALL_PROXY set to "" and https_proxy set,
            // https_proxy is chosen.
            if (const char* value = lookup(name); value != nullptr && value[0] != '\0') {
                return std::string(value);
            }
        }
        return std::nullopt;
    };
    ProxyChoice choice;
    // Upper case before lower case, and the all-protocol names before the https and http ones.
    choice.proxy = first_set({"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"});
    choice.no_proxy = first_set({"NO_PROXY", "no_proxy"});
    return choice;
}

HttpAgent http_agent(long timeout_seconds) {
    HttpAgent agent;
    agent.timeout_seconds = timeout_seconds;
    agent.user_agent = fmt::format("ZuvanoApp/{}", kCurrentVersion);
    // Read from the process environment when the agent is built, not per request.
    agent.proxy = proxy_from_environment([](const char* name) { return std::getenv(name); });
    return agent;
}

std::string http_status_message(long status) {
    // Linear search of the registry table; codes outside it fall through to the unknown text.
    for (const auto& reason : kReasons) {
        if (reason.code == status) {
            return fmt::format("HTTP {} {}", status, reason.phrase);
        }
    }
    return fmt::format("HTTP {} <unknown status code>", status);
}

Result<long> http_get(const HttpAgent& agent, const std::string& url, std::size_t limit, const HttpBody& body) {
    if (!curl_ready()) {
        return make_error("não foi possível iniciar o cliente HTTP");
    }
    CurlEasy handle(curl_easy_init());
    if (!handle) {
        return make_error("não foi possível iniciar o cliente HTTP");
    }
    Transfer transfer;
    transfer.handle = handle.get();
    transfer.limit = limit;
    transfer.body = &body;
    // libcurl writes its detailed message here; the buffer lives until perform returns, as libcurl
    // needs.
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    // libcurl asks for this in multi-threaded programs, so its time-outs use no signals on the
    // check's own thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.user_agent.c_str());
    // One limit for the whole exchange: the connection phase gets the same
    // time instead of libcurl's own shorter default.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, agent.timeout_seconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, agent.timeout_seconds);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, agent.max_redirects);
    // Limits the first request and every redirect target to http and https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An empty proxy switches libcurl's own environment reading off.
    curl_easy_setopt(h, CURLOPT_PROXY, agent.proxy.proxy ? agent.proxy.proxy->c_str() : "");
    if (agent.proxy.no_proxy) {
        curl_easy_setopt(h, CURLOPT_NOPROXY, agent.proxy.no_proxy->c_str());
    }
    // Asks libcurl to hand over bodies in pieces of at most kHttpPieceSize bytes.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpPieceSize));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);
    // A callback's own reason wins over the write error that its stop makes libcurl return.
    if (transfer.failure) {
        return make_error(*transfer.failure);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A non-200 stop is not an error: the caller gets the status.
    if (transfer.stopped_for_status) {
        return status;
    }
    if (code != CURLE_OK) {
        // The error buffer is more specific when filled; otherwise the code's generic text is
        // used.
        return make_error(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    }
    // A 200 answer with an empty body had no piece to start it.
    if (status == 200 && !start(transfer)) {
        return make_error(*transfer.failure);
    }
    return status;
}

Result<TextResponse> http_get_text(const HttpAgent& agent, const std::string& url, std::size_t limit) {
    TextResponse response;
    // No on_ok; each piece is appended, so the body holds at most `limit` bytes and stays empty
    // for any other status.
    HttpBody body{{}, [&](std::span<const char> piece) -> Result<void> {
                      response.body.append(piece.data(), piece.size());
                      return {};
                  }};
    response.status = ZUVANO_TRY(http_get(agent, url, limit, body));
    return response;
}

}  // namespace zuvano
