// File downloads: the body of a GET streamed straight to disk, for files larger than a response
// body may be (a firmware package). HTTP and HTTPS only, redirects included.
#pragma once

#include <string>

#include "restclient-cpp/restclient.h"

namespace RestClient {

struct DownloadOptions {
    int connectTimeout = 10;  // seconds to set the connection up
    int stallTimeout = 30;    // seconds without a byte received before the transfer is given up (28)
    bool verifyPeer = true;   // checks the server's certificate and name
    // The most bytes the file may take, 0 for no limit; a larger body ends the transfer with 63
    // (before any byte is written when its length is announced).
    long long maxBytes = 0;
};

// GETs url, following redirects, into the file at path (created or truncated). The code is as
// for requests: the HTTP status (the file holds the whole body of a 2xx answer and stays empty for
// any other), or libcurl's transfer code when the transfer failed (the file may then hold a part),
// 23 when the file could not be opened, written or closed, 63 when the body is larger than
// maxBytes; the body is then the reason, and empty otherwise.
Response download(const std::string& url, const std::string& path, const DownloadOptions& options = {});

}  // namespace RestClient
