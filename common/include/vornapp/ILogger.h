// The interface of the logger that the common library installs behind the front end.
#pragma once

namespace vornapp {

// 0 most verbose (-v), 1 debug, 2 information, 3 warning, 4 error, 5 critical.
using level = int;

class ILogger {
  public:
    virtual ~ILogger() = default;
    virtual void setLevel(level lvl) = 0;
    // Called with Logger::_mutex held for every line, whatever its level: the installed logger
    // decides what reaches its files. text is NUL-terminated, at most 4095 characters.
    virtual void log(level lvl, const char* text) = 0;
    virtual void flush() = 0;
};

}  // namespace vornapp
