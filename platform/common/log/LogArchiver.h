// Zip archives of the unit's log files, for download.
#pragma once

#include <string>
#include <vector>

class LogArchiver {
  public:
    // path: the archive's file path without its ".zip" extension.
    explicit LogArchiver(std::string path);

    // A fresh archive name from the local time: "logs_YYYYmmdd_HHMMSS".
    static std::string make_archive_name();

    // Adds the regular files that match each glob pattern (file-system paths), in the order of the
    // patterns and sorted within each; a file matched twice is added once.
    void addFiles(const std::vector<std::string>& patterns);

    // Writes the archive "<path>.zip" with the added files, each named by its path on the unit (the
    // root left off, no leading "/") inside the folder `folder` (at the top when empty), deflated
    // when compress is set and stored otherwise. A file that grows meanwhile is taken at the size
    // it had when opened; one that vanished is left out, and so, with a warning, is one that
    // libzip cannot read for its size (2 GiB or more, where libzip has 32-bit file offsets). On
    // success out_path is the archive's path and the result true; otherwise out_path is empty,
    // the reason is logged and no archive is left behind (also when no file was added).
    bool create(std::string& out_path, const std::string& folder, bool compress);

  private:
    std::string m_path;
    std::vector<std::string> m_files;
};
