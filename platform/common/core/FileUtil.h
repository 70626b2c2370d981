// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <optional>
#include <string>

namespace vornapp {

// The file's content, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Writes a temporary file beside path, fsyncs it, renames it over path and fsyncs the folder, so
// that a reader sees the old content or the new one, never a part. Creates missing folders.
bool write_file_atomic(const std::string& path, const std::string& content, std::string* error = nullptr);

// The same without waiting for the disk: readers still see the old content or the new one, but a
// crash may lose the change. For state that is rewritten often.
bool replace_file(const std::string& path, const std::string& content, std::string* error = nullptr);

}  // namespace vornapp
