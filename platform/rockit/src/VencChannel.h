// One encoder channel: its attributes, its software encoder and its stream buffers.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "FrameConvert.h"
#include "VideoEncoder.h"
#include "rockit/mpi.h"

namespace rockit {

class VencChannel {
  public:
    // RK_SUCCESS and the channel in out, or the error code.
    static int32_t create(const VencChnAttr& attr, std::unique_ptr<VencChannel>& out);
    ~VencChannel();

    int32_t startRecv(const VencRecvParam& param);
    int32_t stopRecv();
    int32_t sendFrame(const VideoFrameInfo& frame);
    int32_t getStream(VencStream& stream);
    int32_t releaseStream(const VencStream& stream);
    VencChnAttr attr();
    int32_t setAttr(const VencChnAttr& attr);

  private:
    enum class BufState { Free, Ready, Held };
    struct StreamBuf {
        MB_BLK mb;
        BufState state = BufState::Free;
        uint32_t len = 0;
        uint64_t pts = 0;
        bool keyFrame = false;
        uint32_t seq = 0;
    };

    explicit VencChannel(const VencChnAttr& attr);

    std::mutex encodeMutex_;  // one frame at a time through the encoder
    std::unique_ptr<VideoEncoder> encoder_;
    I420Buffer picture_;

    std::mutex mutex_;  // everything below
    VencChnAttr attr_;
    uint32_t appliedBitrate_;
    bool receiving_ = false;
    int32_t recvLeft_ = 0;  // frames still accepted; negative: no limit
    uint32_t seq_ = 0;
    std::vector<StreamBuf> bufs_;
    std::deque<size_t> ready_;
};

}  // namespace rockit
