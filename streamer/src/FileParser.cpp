/*
 * Reads numbered sample files one at a time and gives each a timestamp one fixed step after the
 * last. start() loads the first file, and every further readNextSample() replaces the sample. When
 * looping, the numbers start over but the time keeps rising.
 */
#include "FileParser.h"

#include <sys/time.h>

#include <fstream>

uint64_t nowMicroseconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000 + static_cast<uint64_t>(tv.tv_usec);
}

FileParser::FileParser(std::string directory, std::string extension, uint32_t samplesPerSecond, bool loop)
    : directory_(std::move(directory)),
      extension_(std::move(extension)),
      sampleDuration_(1000000 / (samplesPerSecond > 0 ? samplesPerSecond : 1)),
      loop_(loop) {}

void FileParser::start() {
    sampleTime_ = 0 - sampleDuration_;  // the first file gets time 0
    readNextSample();
}

void FileParser::stop() {
    sample_.clear();
    sampleTime_ = 0;
    counter_ = -1;
}

void FileParser::readNextSample() {
    ++counter_;
    std::string path = directory_ + "/sample-" + std::to_string(static_cast<uint32_t>(counter_)) + extension_;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Without the test for 0, a missing sample-0 would recurse forever. After sample-249 of
        // 250 files, number 250 fails to open and reading restarts at 0.
        if (loop_ && counter_ != 0) {
            counter_ = -1;
            readNextSample();
        } else {
            sample_.clear();
        }
        return;
    }
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    sample_.resize(size > 0 ? static_cast<size_t>(size) : 0);
    file.read(reinterpret_cast<char*>(sample_.data()), static_cast<std::streamsize>(sample_.size()));
    // Cuts the sample to the bytes actually read, in case the read fell short.
    sample_.resize(static_cast<size_t>(file.gcount()));
    sampleTime_ += sampleDuration_;
}
