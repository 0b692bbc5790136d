// One owner per C handle of the updater's libraries: a libcurl transfer and
// libarchive's reading, writing and entry objects. Each is released exactly
// once, by its own library's function.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <memory>

namespace zuvano {

struct CurlEasyRelease {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyRelease>;

struct ArchiveReadRelease {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadRelease>;

struct ArchiveWriteRelease {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteRelease>;

struct ArchiveEntryRelease {
    void operator()(archive_entry* handle) const { archive_entry_free(handle); }
};
using ArchiveEntry = std::unique_ptr<archive_entry, ArchiveEntryRelease>;

}  // namespace zuvano
