// One owner per C handle of the updater's libraries: a libcurl transfer and
// libarchive's reading, writing and entry objects. Each is released exactly
// once, by its own library's function.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include "owned.hpp"

namespace zuvano {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using ArchiveReader = Owned<archive, archive_read_free>;
using ArchiveWriter = Owned<archive, archive_write_free>;
using ArchiveEntry = Owned<archive_entry, archive_entry_free>;

}  // namespace zuvano
