// A source of media samples that a stream paces: a current sample, its time and its duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Sample = std::vector<std::byte>;

class StreamSource {
  public:
    virtual void start() = 0;
    virtual void stop() = 0;
    // Makes the next sample current.
    virtual void readNextSample() = 0;
    // Microseconds on the stream's time line.
    virtual uint64_t sampleTime() = 0;
    virtual uint64_t sampleDuration() = 0;
    virtual Sample sampleData() = 0;
    // Whether the next sample is already at hand, so that readNextSample will not wait for it.
    virtual bool nextSampleBuffered() { return false; }

  protected:
    ~StreamSource() = default;  // sources are held by shared pointers of their own type
};

// Wall-clock time in microseconds.
uint64_t nowMicroseconds();
