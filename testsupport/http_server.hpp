// A local HTTP server for tests (testsupport/http_server.py run by Python 3):
// it serves the files of a folder, answers with statuses and redirect
// chains named by the folder's contents, and logs every request target. It
// runs while the object lives.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/child_process.hpp"

namespace zuvano::testing {

class HttpServer {
public:
    explicit HttpServer(std::filesystem::path folder)
        : m_folder(std::move(folder)),
          m_process({"python3", std::string(ZUVANO_TESTSUPPORT_DIR) + "/http_server.py", m_folder.string()},
                    ChildProcess::LineFrom::Stdout) {
        if (!m_process.line().empty()) m_url = "http://127.0.0.1:" + m_process.line();
    }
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
    std::filesystem::path m_folder;
    ChildProcess m_process;
    std::string m_url;
};

}  // namespace zuvano::testing
