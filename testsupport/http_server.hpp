// A local HTTP server for tests (testsupport/http_server.py run by Python 3):
// it serves the files of a folder, answers with statuses and redirect
// chains named by the folder's contents, and logs every request target. It
// runs while the object lives.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zuvano::testing {

class HttpServer {
public:
    explicit HttpServer(std::filesystem::path folder) : m_folder(std::move(folder)) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            dup2(fds[1], 1);
            close(fds[1]);
            std::string script = std::string(ZUVANO_TESTSUPPORT_DIR) + "/http_server.py";
            execlp("python3", "python3", script.c_str(), m_folder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string port;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') port += c;
        close(fds[0]);
        if (port.empty()) {
            stop();
            return;
        }
        m_url = "http://127.0.0.1:" + port;
    }
    ~HttpServer() { stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool ok() const { return !m_url.empty(); }
    // "http://127.0.0.1:<port>"
    const std::string& url() const { return m_url; }

    // The targets requested so far, in order.
    std::vector<std::string> requests() const {
        std::ifstream log(m_folder / "requests.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

private:
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::string m_url;
};

}  // namespace zuvano::testing
