// Samples read from numbered files "<directory>/sample-<n><extension>", one file per sample at a
// fixed rate; with loop set, the files start again at 0 while the time keeps growing.
#pragma once

#include <string>

#include "StreamSource.h"

class FileParser : public StreamSource {
  public:
    FileParser(std::string directory, std::string extension, uint32_t samplesPerSecond, bool loop);
    virtual ~FileParser() = default;

    void start() override;
    void stop() override;
    void readNextSample() override;
    uint64_t sampleTime() override { return sampleTime_; }
    uint64_t sampleDuration() override { return sampleDuration_; }
    Sample sampleData() override { return sample_; }

  private:
    const std::string directory_;
    const std::string extension_;
    const uint64_t sampleDuration_;
    uint64_t sampleTime_ = 0;
    int32_t counter_ = -1;
    const bool loop_;
    Sample sample_;
};

class OPUSFileParser : public FileParser {
  public:
    OPUSFileParser(std::string directory, bool loop, uint32_t samplesPerSecond = 50)
        : FileParser(std::move(directory), ".opus", samplesPerSecond, loop) {}
};
