// gRPC client of the Starlink terminal: requests and replies as JSON in protobuf's JSON mapping,
// over the unit's own schema of the terminal's device service. Every call has a deadline.
//
// One deviation from the standard mapping: a top-level request member whose value is null and
// whose field is a message selects that field with an empty message, so {"get_status":null}
// means {"get_status":{}} (the standard mapping would leave the request empty).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "services/Command.h"

class GRPCurl {
  public:
    class error : public std::runtime_error {
      public:
        error(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
        int code() const { return m_code; }  // the gRPC status code

      private:
        int m_code;
    };

    // address: "host:port" of the terminal. The client keeps its channel and stub for every call.
    explicit GRPCurl(std::string address, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~GRPCurl();

    // Calls method ("package.Service/Method") with the JSON request text. plaintext: no TLS (the
    // terminal's own service); otherwise TLS, the certificate checked against gRPC's trusted roots.
    // emitDefaults: the reply shows fields holding their default value (0, false, "") too.
    // Gives the reply as indented JSON text; on failure throws GRPCurl::error with the gRPC status
    // code (4 when the deadline passed, 14 when the terminal cannot be reached, 3 for a request that
    // does not fit the schema) and the text "<STATUS>: <message>" on one line.
    std::string request(const std::string& request, const std::string& method, bool plaintext,
                        bool emitDefaults) const;

    // The same call as command output: the reply one line per entry (each with its line end) and
    // code 0, or the failure's one line and its status code.
    CommandResult exec(const std::string& request, const std::string& method, bool plaintext,
                       bool emitDefaults) const;

  private:
    struct Stub;
    // Shared, so that a call which replaces it never frees the stub of a call still running.
    std::shared_ptr<const Stub> stub(bool plaintext) const;

    std::string m_address;
    std::chrono::milliseconds m_deadline;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const Stub> m_stub;  // made at the first call, again when plaintext changes
};
