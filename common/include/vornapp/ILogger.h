// The interface of the logger that the common library installs behind the front end.
#pragma once

namespace vornapp {

// 0 most verbose (-v), 1 debug, 2 information, 3 warning, 4 error, 5 critical.
using level = int;

class ILogger {
  public:
    virtual ~ILogger() = default;
    virtual void setLevel(level lvl) = 0;
    // Called with Logger::_mutex held; text is NUL-terminated, at most 4095 characters.
    virtual void log(level lvl, const char* text) = 0;
    virtual void flush() = 0;
    // Whether a line of this level reaches the log; the front end formats no line that does not.
    virtual bool enabled(level) const { return true; }
};

}  // namespace vornapp
