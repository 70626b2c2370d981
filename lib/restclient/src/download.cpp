/*
 * Streams the body of one GET into a file through libcurl's easy interface. download() opens the
 * target, gives libcurl a Sink on its own stack and runs the transfer. libcurl calls write_file
 * for the pieces of body as they come, and the flags left in the sink then tell a size or disk
 * failure from a network one. Handle, sink and error buffer last for one call.
 */
#include "restclient-cpp/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace RestClient {

namespace {

struct Sink {
    // Borrowed from download()'s handle; the callback asks it for the status of the answer whose
    // body is arriving.
    CURL* curl;
    int fd;
    long long maxBytes;
    long long written = 0;
    int error = 0;          // errno of a failed write
    bool tooLarge = false;  // the body went past maxBytes
};

bool success(long status) {
    return status >= 200 && status < 300;
}

size_t write_file(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    // Returning n counts the bytes as taken, so the transfer ends normally and download() can
    // report the status.
    if (!success(status))
        return n;  // an error page is not the file
    // Compares with the room left: with maxBytes 50000 and 40000 written, a piece of 10000 fits
    // and one of 10001 is refused whole.
    if (sink->maxBytes > 0 && static_cast<long long>(n) > sink->maxBytes - sink->written) {
        sink->tooLarge = true;
        return 0;
    }
    sink->written += static_cast<long long>(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t written = ::write(sink->fd, data + done, n - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so ENOSPC keeps error non-zero, which is what
            // download() tests.
            sink->error = written < 0 ? errno : ENOSPC;
            return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
        }
        done += static_cast<size_t>(written);
    }
    return n;
}

}  // namespace

Response download(const std::string& url, const std::string& path, const DownloadOptions& options) {
    if (init() != 0)
        return Response{CURLE_FAILED_INIT, "Couldn't initialize curl"};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return Response{CURLE_FAILED_INIT, "Couldn't initialize curl handle"};
    // Opened after the libcurl set-up, so a failure there leaves an existing file untouched.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Response{CURLE_WRITE_ERROR, "Cannot open '" + path + "': " + std::strerror(errno)};

    CURL* curl = handle.get();
    Sink sink{curl, fd, options.maxBytes};
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout));
    // Under 1 byte a second for stallTimeout seconds ends the transfer; its total time has no
    // limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (options.maxBytes > 0)  // refuses an announced length above it; the sink checks the rest
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    // Closed before the result is looked at, so no return below leaks the descriptor; errno is
    // saved before other calls can change it.
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (result != CURLE_OK) {
        // Tested first, because a refusal by the sink arrives here as CURLE_WRITE_ERROR and has to
        // become 63.
        if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            return Response{CURLE_FILESIZE_EXCEEDED, "Maximum file size exceeded"};
        if (sink.error != 0)
            return Response{CURLE_WRITE_ERROR, "Cannot write '" + path + "': " + std::strerror(sink.error)};
        return Response{static_cast<int>(result), error[0] != '\0' ? error : curl_easy_strerror(result)};
    }
    if (!closed)
        return Response{CURLE_WRITE_ERROR, "Cannot close '" + path + "': " + std::strerror(closeError)};
    return Response{static_cast<int>(status), ""};
}

}  // namespace RestClient
