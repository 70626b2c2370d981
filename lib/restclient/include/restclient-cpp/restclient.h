// REST client on libcurl: the process-wide set-up and the response of a request.
#pragma once

#include <map>
#include <string>

namespace RestClient {

// Header name -> value; a request sends exactly these (see Connection).
typedef std::map<std::string, std::string> HeaderFields;

struct Response {
    // The HTTP status, or libcurl's transfer code (a CURLcode, below 100) when the transfer
    // failed: 7 when the host refused the connection, 28 when the time-out passed.
    int code = 0;
    // The response body, or the reason when the transfer failed.
    std::string body;
};

// Sets libcurl's global state up, once per process; later calls give the first one's result
// (0 on success). Safe from any thread. The state stays up until the process ends.
int init();

}  // namespace RestClient
