// Serial port on termios in raw mode (8N1, no flow control); works on ttys and ptys alike.
// Usable right after construction: the constructor opens the device. Reads wait for data at
// most one second; writes give up after a bounded wait, so a line nobody drains never blocks
// the writer for ever. A port whose device has gone (a hung-up pty, an unplugged adapter) is
// closed by the failing read and opened again by a later one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>

class UART {
  public:
    static constexpr int kReadTimeoutMs = 1000;
    static constexpr int kWriteTimeoutMs = 100;

    UART(std::string path, int baud);
    UART(const UART&) = delete;
    UART& operator=(const UART&) = delete;

    // Opens the device (again); true when it is open.
    virtual bool open();
    virtual void close();
    // Applies a new baud rate; false when the rate is not supported or the port is closed.
    virtual bool reconfigure(int baud);
    virtual bool isOpen() const;
    // Bytes read (1..size); 0 when nothing came within the read time-out; -1 on error or when
    // the port is closed and cannot be opened.
    virtual int read(uint8_t* buffer, size_t size);
    // Bytes written, possibly fewer than size when the line stays full; -1 when none could be.
    virtual int write(const uint8_t* data, size_t size);
    virtual ~UART();

    const std::string& path() const { return path_; }
    int baud() const { return baud_; }

  private:
    bool configure(int fd, int baud);
    void closeLocked();

    const std::string path_;
    int baud_;
    int fd_ = -1;
    mutable std::shared_mutex fdMutex_;  // shared by read and write, exclusive for open and close
};
