#include "FcFanout.h"

FcFanout::FcFanout(std::vector<std::weak_ptr<Socket>> sockets, RxTxCounter& counter)
    : sockets_(std::move(sockets)), counter_(counter) {}

void FcFanout::add(Batch& batch, const mavlink_message_t& msg) {
    if (batch.count_ == Batch::kFrames || batch.used_ + MAVLINK_MAX_PACKET_LEN > Batch::kBytes)
        send(batch);
    // The frame as it came: header, sequence number, ids and checksum unchanged.
    uint8_t* frame = batch.bytes_ + batch.used_;
    uint16_t n = mavlink_msg_to_send_buffer(frame, &msg);
    batch.frames_[batch.count_++] = {frame, n};
    batch.used_ += n;
}

void FcFanout::send(Batch& batch) {
    if (batch.empty())
        return;
    for (auto& weak : sockets_) {
        auto sock = weak.lock();
        if (!sock)
            continue;
        for (unsigned i = 0; i < batch.count_; ++i)
            counter_.emitTx();
        sock->sendBatch(batch.frames_, batch.count_);
    }
    batch.count_ = 0;
    batch.used_ = 0;
}
