#include "restclient-cpp/restclient.h"

#include <curl/curl.h>

namespace RestClient {

int init() {
    // A function-local static is initialised once, also when threads race here.
    static const int result = curl_global_init(CURL_GLOBAL_ALL);
    return result;
}

}  // namespace RestClient
