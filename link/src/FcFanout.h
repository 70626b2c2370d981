// The fan-out of the flight controller's messages to the UDP peers. A line gathers the frames of
// each chunk it reads in a batch of its own, and the batch goes to every peer at once: each frame
// one datagram, exactly as the flight controller sent it, one batched send per peer.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Counters.h"
#include "mavlink/all.h"
#include "network/Socket.h"

class FcFanout {
  public:
    class Batch {
      public:
        bool empty() const { return count_ == 0; }

      private:
        friend class FcFanout;
        static constexpr unsigned kFrames = 64;
        static constexpr size_t kBytes = 4096;
        uint8_t bytes_[kBytes];
        iovec frames_[kFrames];
        unsigned count_ = 0;
        size_t used_ = 0;
    };

    // sockets: the peers in their order; counter gets one send event per datagram and peer.
    FcFanout(std::vector<std::weak_ptr<Socket>> sockets, RxTxCounter& counter);

    // Adds the message's frame to the batch; a full batch is sent first.
    void add(Batch& batch, const mavlink_message_t& msg);
    // Sends the batch to every peer that still exists, then empties it. A peer that has gone or
    // whose send fails misses the frames; the others still get them.
    void send(Batch& batch);

  private:
    // Each line sends its own batches: the sockets and the counter take sends from any thread.
    std::vector<std::weak_ptr<Socket>> sockets_;
    RxTxCounter& counter_;
};
