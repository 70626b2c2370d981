/*
 * Runs one encoder channel: a sent frame is checked, converted to I420, encoded on the caller's
 * thread and queued as a pack in one of a fixed set of stream buffers. A buffer goes from Free to
 * Ready when filled, to Held when getStream hands it out, and back to Free in releaseStream, so a
 * caller that does not release packs ends up with refused frames. The encoder has a lock of its
 * own, which lets other threads fetch packs or change the bit rate during an encode.
 */
#include "VencChannel.h"

#include "Internal.h"

namespace rockit {

namespace {

constexpr uint32_t kDefaultGop = 30;
constexpr uint32_t kDefaultFps = 30;

// Codec and rate-control mode must belong together. The 1 x 1 call to frame_bytes only asks
// whether the pixel format is known, as it gives 0 for others.
bool valid_attr(const VencChnAttr& a) {
    const VencAttr& v = a.venc;
    bool h264 = v.codecType == RK_CODEC_H264 && a.rc.rcMode == RK_RC_H264_CBR;
    bool h265 = v.codecType == RK_CODEC_H265 && a.rc.rcMode == RK_RC_H265_CBR;
    return (h264 || h265) && frame_bytes(v.pixelFormat, 1, 1) != 0 && v.picWidth >= 16 && v.picHeight >= 16 &&
           v.picWidth <= 8192 && v.picHeight <= 8192 && v.virWidth >= v.picWidth &&
           v.virHeight >= v.picHeight && a.rc.bitRate > 0 && a.rc.bitRate <= 1000000;
}

// Compares field by field, leaving out the bit rate. An attribute added later must be listed here
// too, or setAttr would report success for a change it does not store.
bool same_except_bitrate(VencChnAttr a, VencChnAttr b) {
    a.rc.bitRate = b.rc.bitRate = 0;
    const VencAttr &x = a.venc, &y = b.venc;
    return x.codecType == y.codecType && x.pixelFormat == y.pixelFormat && x.profile == y.profile &&
           x.bufSize == y.bufSize && x.picWidth == y.picWidth && x.picHeight == y.picHeight &&
           x.virWidth == y.virWidth && x.virHeight == y.virHeight && x.streamBufCount == y.streamBufCount &&
           a.rc.rcMode == b.rc.rcMode && a.rc.gop == b.rc.gop && a.rc.srcFrameRate == b.rc.srcFrameRate &&
           a.rc.dstFrameRate == b.rc.dstFrameRate;
}

}  // namespace

// The applied rate starts as the one the encoder is opened with, so the first frame does not set
// it again.
VencChannel::VencChannel(const VencChnAttr& attr)
    : picture_(static_cast<int>(attr.venc.picWidth), static_cast<int>(attr.venc.picHeight)),
      attr_(attr),
      appliedBitrate_(attr.rc.bitRate) {}

int32_t VencChannel::create(const VencChnAttr& attr, std::unique_ptr<VencChannel>& out) {
    if (!valid_attr(attr))
        return RK_ERR_ILLEGAL_PARAM;
    // The constructor is private, which rules out make_unique. From here on an early return frees
    // what has been built, and out is assigned only on success.
    std::unique_ptr<VencChannel> chn(new VencChannel(attr));
    EncoderConfig config;
    config.h265 = attr.venc.codecType == RK_CODEC_H265;
    config.width = static_cast<int>(attr.venc.picWidth);
    config.height = static_cast<int>(attr.venc.picHeight);
    config.fps = static_cast<int>(attr.rc.srcFrameRate != 0 ? attr.rc.srcFrameRate : kDefaultFps);
    config.gop = static_cast<int>(attr.rc.gop != 0 ? attr.rc.gop : kDefaultGop);
    config.kbps = static_cast<int>(attr.rc.bitRate);
    chn->encoder_ = config.h265 ? make_x265_encoder(config) : make_x264_encoder(config);
    if (!chn->encoder_)
        return RK_ERR_ENCODER;
    uint32_t count = attr.venc.streamBufCount != 0 ? attr.venc.streamBufCount : 1;
    for (uint32_t i = 0; i < count; ++i)
        chn->bufs_.push_back(StreamBuf{make_stream_block(attr.venc.bufSize)});
    out = std::move(chn);
    return RK_SUCCESS;
}

// Frees the blocks in whatever state they are, so a pack still held by a caller must not be used
// after the channel is gone.
VencChannel::~VencChannel() {
    for (auto& buf : bufs_)
        free_stream_block(buf.mb);
}

int32_t VencChannel::startRecv(const VencRecvParam& param) {
    std::lock_guard<std::mutex> lock(mutex_);
    receiving_ = true;
    // A count of 0 accepts no frame, a negative one sets no limit, and a new start replaces what
    // was left of the old count.
    recvLeft_ = param.recvPicNum;
    return RK_SUCCESS;
}

// Packs already queued stay available to getStream, and a frame past its check in sendFrame is
// still finished.
int32_t VencChannel::stopRecv() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiving_ = false;
    return RK_SUCCESS;
}

int32_t VencChannel::sendFrame(const VideoFrameInfo& frame) {
    // Held for the whole call and taken before mutex_; keep that order wherever both are needed.
    std::lock_guard<std::mutex> encodeLock(encodeMutex_);
    size_t slot = 0;
    uint32_t bitrate = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!receiving_ || recvLeft_ == 0)
            return RK_ERR_NOT_PERM;
        const VencAttr& v = attr_.venc;
        if (frame.width != v.picWidth || frame.height != v.picHeight || frame.virWidth != v.virWidth ||
            frame.virHeight != v.virHeight || frame.pixelFormat != v.pixelFormat)
            return RK_ERR_ILLEGAL_PARAM;
        // The slot is found before encoding, because a frame that has gone through the encoder
        // with nowhere to put its pack would leave a gap in the stream.
        while (slot < bufs_.size() && bufs_[slot].state != BufState::Free)
            ++slot;
        if (slot == bufs_.size())
            return RK_ERR_BUF_FULL;
        bitrate = attr_.rc.bitRate;
    }
    const uint8_t* src = static_cast<const uint8_t*>(RK_MPI_MB_Handle2VirAddr(frame.mbBlk));
    if (src == nullptr)
        return RK_ERR_NULL_PTR;
    // Has to come before the conversion, which reads as many bytes as the format and stride imply.
    if (RK_MPI_MB_GetSize(frame.mbBlk) < frame_bytes(frame.pixelFormat, frame.virWidth, frame.virHeight))
        return RK_ERR_ILLEGAL_PARAM;
    if (!to_i420(src, frame.pixelFormat, static_cast<int>(frame.virWidth), static_cast<int>(frame.virHeight),
                 picture_))
        return RK_ERR_ILLEGAL_PARAM;

    // A bit rate set from another thread takes effect with this frame.
    if (bitrate != appliedBitrate_) {
        if (!encoder_->setBitrate(static_cast<int>(bitrate)))
            return RK_ERR_ENCODER;
        // Recorded only after success, so a failed change is tried again with the next frame.
        appliedBitrate_ = bitrate;
    }

    // Only this thread touches a free buffer, so it is filled without the state lock.
    StreamBuf& buf = bufs_[slot];
    I420Picture in{{picture_.plane(0), picture_.plane(1), picture_.plane(2)},
                   {picture_.stride(0), picture_.stride(1), picture_.stride(2)},
                   frame.pts};
    EncodedFrame out;
    out.bytes = &buf.mb->data;
    // On failure the slot is still marked Free and the frame is not counted against the limit.
    if (!encoder_->encode(in, out))
        return RK_ERR_ENCODER;

    std::lock_guard<std::mutex> lock(mutex_);
    if (recvLeft_ > 0)
        --recvLeft_;
    // The frame counts as accepted, but the buffer stays Free and no sequence number is used up.
    if (out.len == 0)
        return RK_SUCCESS;
    // Readers must go by this length: append_nal only ever grows the block, so bytes of a longer,
    // earlier pack may follow.
    buf.len = static_cast<uint32_t>(out.len);
    buf.pts = out.pts;
    buf.keyFrame = out.keyFrame;
    buf.seq = seq_++;
    buf.state = BufState::Ready;
    ready_.push_back(slot);
    return RK_SUCCESS;
}

int32_t VencChannel::getStream(VencStream& stream) {
    if (stream.pack == nullptr || stream.packCount == 0)
        return RK_ERR_NULL_PTR;
    std::lock_guard<std::mutex> lock(mutex_);
    if (ready_.empty())
        return RK_ERR_BUF_EMPTY;  // encoding is synchronous: no frame is in flight to wait for
    // Hands out the oldest pack, one a call, even if the caller has room for more.
    StreamBuf& buf = bufs_[ready_.front()];
    ready_.pop_front();
    buf.state = BufState::Held;
    stream.pack[0] = VencPack{buf.mb, buf.len, buf.pts, buf.keyFrame};
    stream.packCount = 1;
    stream.seq = buf.seq;
    return RK_SUCCESS;
}

int32_t VencChannel::releaseStream(const VencStream& stream) {
    if (stream.pack == nullptr)
        return RK_ERR_NULL_PTR;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& buf : bufs_) {
        // Only a Held buffer matches, so releasing the same pack twice gives an error the second
        // time.
        if (buf.mb == stream.pack[0].mbBlk && buf.state == BufState::Held) {
            buf.state = BufState::Free;
            return RK_SUCCESS;
        }
    }
    return RK_ERR_ILLEGAL_PARAM;
}

VencChnAttr VencChannel::attr() {
    std::lock_guard<std::mutex> lock(mutex_);
    return attr_;
}

int32_t VencChannel::setAttr(const VencChnAttr& attr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!same_except_bitrate(attr, attr_))
        return RK_ERR_NOT_PERM;
    if (attr.rc.bitRate == 0 || attr.rc.bitRate > 1000000)
        return RK_ERR_ILLEGAL_PARAM;
    // Only stores the rate. The encoder gets it in the next sendFrame, on the sending thread, so
    // attr() can already show a rate that no frame has used.
    attr_.rc.bitRate = attr.rc.bitRate;
    return RK_SUCCESS;
}

}  // namespace rockit
