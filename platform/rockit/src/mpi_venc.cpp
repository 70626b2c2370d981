// The encoder calls: a table of channels, each call working on its own reference to the channel so
// that a channel destroyed meanwhile stays valid until the call returns.
#include <memory>
#include <mutex>

#include "Internal.h"
#include "VencChannel.h"

namespace {

// Routes encoder calls by channel number to the object in that slot of a fixed table. The mutex
// guards only the slots: lookup copies the pointer under it and on_channel runs the operation
// after it is released, so a long call on one channel does not block the others. Calls through
// on_channel report a bad number first, then a system not started, then an empty slot, then a null
// argument.
std::mutex tableMutex;
std::shared_ptr<rockit::VencChannel> table[VENC_MAX_CHN_NUM];

bool valid_chn(int32_t chn) {
    return chn >= 0 && chn < VENC_MAX_CHN_NUM;
}

// RK_SUCCESS and the channel, or the error code.
int32_t lookup(int32_t chn, std::shared_ptr<rockit::VencChannel>& out) {
    // Must come first, since chn indexes the table below.
    if (!valid_chn(chn))
        return RK_ERR_INVALID_CHNID;
    // sys_ready takes the system mutex, and it is called before tableMutex so the two are not
    // nested here.
    if (!rockit::sys_ready())
        return RK_ERR_NOT_READY;
    std::lock_guard<std::mutex> lock(tableMutex);
    out = table[chn];
    return out ? RK_SUCCESS : RK_ERR_UNEXIST;
}

// Runs fn on the channel, which stays valid for the call.
template <typename Fn>
int32_t on_channel(int32_t chn, Fn fn) {
    std::shared_ptr<rockit::VencChannel> c;
    int32_t ret = lookup(chn, c);
    return ret != RK_SUCCESS ? ret : fn(*c);
}

// The same with a required argument.
template <typename T, typename Fn>
int32_t on_channel(int32_t chn, T* arg, Fn fn) {
    // The null check sits inside the lambda, so a null argument on a missing channel gives
    // RK_ERR_UNEXIST, not RK_ERR_NULL_PTR.
    return on_channel(chn,
                      [&](rockit::VencChannel& c) { return arg != nullptr ? fn(c, *arg) : RK_ERR_NULL_PTR; });
}

}  // namespace

namespace rockit {

void venc_destroy_all() {
    std::lock_guard<std::mutex> lock(tableMutex);
    for (auto& chn : table)
        chn.reset();
}

}  // namespace rockit

int32_t RK_MPI_VENC_CreateChn(int32_t chn, const VencChnAttr* attr) {
    if (!valid_chn(chn))
        return RK_ERR_INVALID_CHNID;
    if (attr == nullptr)
        return RK_ERR_NULL_PTR;
    if (!rockit::sys_ready())
        return RK_ERR_NOT_READY;
    {
        // An early look that spares building an encoder for a slot already taken.
        std::lock_guard<std::mutex> lock(tableMutex);
        if (table[chn])
            return RK_ERR_EXIST;
    }
    std::unique_ptr<rockit::VencChannel> made;
    // Built without tableMutex held, so calls on other channels go on meanwhile.
    int32_t ret = rockit::VencChannel::create(*attr, made);
    if (ret != RK_SUCCESS)
        return ret;
    std::lock_guard<std::mutex> lock(tableMutex);
    // The slot may have been filled while the lock was free. If two threads create channel 3 and
    // both pass the first check, the later one ends here and its unused channel is destroyed with
    // made.
    if (table[chn])
        return RK_ERR_EXIST;
    table[chn] = std::move(made);
    return RK_SUCCESS;
}

int32_t RK_MPI_VENC_DestroyChn(int32_t chn) {
    // Declared before the lock, so it is destroyed after it: if this is the last reference, the
    // channel is torn down with tableMutex already released.
    std::shared_ptr<rockit::VencChannel> c;
    int32_t ret = lookup(chn, c);
    if (ret != RK_SUCCESS)
        return ret;
    std::lock_guard<std::mutex> lock(tableMutex);
    table[chn].reset();
    return RK_SUCCESS;
}

int32_t RK_MPI_VENC_StartRecvFrame(int32_t chn, const VencRecvParam* param) {
    return on_channel(chn, param,
                      [](rockit::VencChannel& c, const VencRecvParam& p) { return c.startRecv(p); });
}

int32_t RK_MPI_VENC_StopRecvFrame(int32_t chn) {
    return on_channel(chn, [](rockit::VencChannel& c) { return c.stopRecv(); });
}

int32_t RK_MPI_VENC_SendFrame(int32_t chn, const VideoFrameInfo* frame, int32_t /*timeoutMs*/) {
    return on_channel(chn, frame,
                      [](rockit::VencChannel& c, const VideoFrameInfo& f) { return c.sendFrame(f); });
}

int32_t RK_MPI_VENC_GetStream(int32_t chn, VencStream* stream, int32_t /*timeoutMs*/) {
    return on_channel(chn, stream, [](rockit::VencChannel& c, VencStream& s) { return c.getStream(s); });
}

int32_t RK_MPI_VENC_ReleaseStream(int32_t chn, VencStream* stream) {
    return on_channel(chn, stream, [](rockit::VencChannel& c, VencStream& s) { return c.releaseStream(s); });
}

int32_t RK_MPI_VENC_GetChnAttr(int32_t chn, VencChnAttr* attr) {
    return on_channel(chn, attr, [](rockit::VencChannel& c, VencChnAttr& a) {
        a = c.attr();
        return RK_SUCCESS;
    });
}

int32_t RK_MPI_VENC_SetChnAttr(int32_t chn, const VencChnAttr* attr) {
    return on_channel(chn, attr, [](rockit::VencChannel& c, const VencChnAttr& a) { return c.setAttr(a); });
}
