// An exclusive flock on a file, held for the life of the object, with whole-file reads and
// writes under it. The constructor tries `attempts` times, `delayMs` apart, and throws
// vornapp::lockfile_error when the lock stays taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileLock {
  public:
    FileLock(std::string path, int attempts, int delayMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    std::vector<uint8_t> readBinaryFromFile();
    std::string readFromFile();
    // Replaces the file's content; false (and a log line) on failure.
    bool writeToFile(const std::vector<uint8_t>& data);
    bool writeToFile(const std::string& text);

    const std::string& path() const { return m_path; }

  private:
    bool write(const void* data, size_t size);

    std::string m_path;
    int m_fd = -1;
};
