// One GPIO line: libgpiod on the board; with the board configuration's "file" backend a text
// file per line under the root (/sys/gpio-sim/<chip>/<line>, "0" or "1") that the simulator drives;
// an input starts at 1 (idle), an output at 0. A write changes the file in place, and only when
// the level differs from the one this object last wrote.
#pragma once

#include <memory>
#include <string>

#include "settings/BoardConfig.h"

class GpioCtl {
  public:
    // ok false: error holds the reason; on a read, value holds the line's level.
    struct Result {
        bool ok = false;
        int value = 0;
        std::string error;
    };

    explicit GpioCtl(GpioConfig config);
    ~GpioCtl();
    GpioCtl(const GpioCtl&) = delete;
    GpioCtl& operator=(const GpioCtl&) = delete;

    Result init();  // requests the line as input or output
    Result read();
    Result write(int value);
    const GpioConfig& config() const { return m_config; }

    // The file that stands for a line with the "file" backend.
    static std::string simPath(const GpioConfig& config);

  private:
    struct Impl;
    GpioConfig m_config;
    std::unique_ptr<Impl> m_impl;
};
