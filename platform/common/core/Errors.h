// Exceptions of the common library, each carrying a message.
#pragma once

#include <stdexcept>
#include <string>

namespace vornapp {

class http_error : public std::runtime_error {
  public:
    explicit http_error(const std::string& message) : std::runtime_error(message), m_code(0) {}
    // From a transfer or HTTP status code: the text is "HTTP error <code>".
    explicit http_error(int code) : std::runtime_error("HTTP error " + std::to_string(code)), m_code(code) {}
    int code() const { return m_code; }

  private:
    int m_code;
};

class modem_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class update_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class lockfile_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace vornapp
