// The media platform's system, memory-block and video-encoder calls that the camera program makes,
// on software encoders (libx264 for H.264, libx265 for H.265).
//
// Encoding is synchronous: RK_MPI_VENC_SendFrame encodes the frame on the caller's thread and queues
// one pack (Annex B, parameter sets before every IDR) that RK_MPI_VENC_GetStream hands out. Channel
// attributes may be changed from any thread; a new bit rate takes effect from the next frame sent.
// Every call checks its channel and arguments and answers an error code instead of failing hard.
#pragma once

#include <cstdint>

// Results.
constexpr int32_t RK_SUCCESS = 0;
constexpr int32_t RK_ERR_NOT_READY = -1;      // RK_MPI_SYS_Init has not been called
constexpr int32_t RK_ERR_INVALID_CHNID = -2;  // channel number out of range
constexpr int32_t RK_ERR_UNEXIST = -3;        // channel or pool does not exist
constexpr int32_t RK_ERR_EXIST = -4;          // channel already created
constexpr int32_t RK_ERR_NULL_PTR = -5;       // a required pointer is null
constexpr int32_t RK_ERR_ILLEGAL_PARAM = -6;  // attribute or argument out of range
constexpr int32_t RK_ERR_NOT_PERM = -7;       // channel not receiving, or change not allowed
constexpr int32_t RK_ERR_BUF_EMPTY = -8;      // no pack ready
constexpr int32_t RK_ERR_BUF_FULL = -9;       // every stream buffer holds an unreleased pack
constexpr int32_t RK_ERR_NOMEM = -10;         // allocation failed
constexpr int32_t RK_ERR_ENCODER = -11;       // the codec library failed

// Codec types of an encoder channel.
constexpr uint32_t RK_CODEC_H264 = 8;
constexpr uint32_t RK_CODEC_H265 = 12;

// H.264 profile.
constexpr uint32_t RK_H264_PROFILE_MAIN = 77;

// Pixel formats of a frame block.
constexpr uint32_t RK_PIXFMT_YUV422P = 7;       // planar Y, U, V; chroma half width, full height
constexpr uint32_t RK_PIXFMT_YUYV422 = 9;       // packed Y0 U Y1 V
constexpr uint32_t RK_PIXFMT_BGR888 = 0x10007;  // packed B G R

// Rate-control modes (constant bit rate).
constexpr uint32_t RK_RC_H264_CBR = 1;
constexpr uint32_t RK_RC_H265_CBR = 8;

// Memory blocks and pools.
struct RkMbBlock;
using MB_BLK = RkMbBlock*;
using MB_POOL = int32_t;
constexpr MB_POOL MB_INVALID_POOLID = -1;

struct MbPoolConfig {
    uint64_t blockSize;
    uint32_t blockCount;
};

// Encoder channel attributes.
struct VencAttr {
    uint32_t codecType;    // RK_CODEC_*
    uint32_t pixelFormat;  // RK_PIXFMT_* of the frames sent
    uint32_t profile;      // H.264 only; 0 = the encoder's default
    uint32_t bufSize;      // stream buffer size in bytes
    uint32_t picWidth;     // picture size
    uint32_t picHeight;
    uint32_t virWidth;  // stride of the frames sent, in pixels
    uint32_t virHeight;
    uint32_t streamBufCount;  // packs that may be held at once (0 = 1)
};

struct VencRcAttr {
    uint32_t rcMode;        // RK_RC_*
    uint32_t gop;           // frames from one IDR to the next (0 = 30)
    uint32_t bitRate;       // kbit/s
    uint32_t srcFrameRate;  // frames per second (0 = 30)
    uint32_t dstFrameRate;  // unused: every frame sent is encoded
};

struct VencChnAttr {
    VencAttr venc;
    VencRcAttr rc;
};

struct VencRecvParam {
    int32_t recvPicNum;  // frames to accept; -1 = no limit
};

// A frame to encode.
struct VideoFrameInfo {
    MB_BLK mbBlk;
    uint32_t width;
    uint32_t height;
    uint32_t virWidth;
    uint32_t virHeight;
    uint32_t pixelFormat;
    uint32_t timeRef;  // frame number
    uint64_t pts;      // microseconds
};

// One encoded frame.
struct VencPack {
    MB_BLK mbBlk;  // the pack's bytes start at its address
    uint32_t len;
    uint64_t pts;  // the pts of the frame it was made from
    bool keyFrame;
};

struct VencStream {
    VencPack* pack;      // caller's room for packCount packs
    uint32_t packCount;  // in: room, out: packs filled
    uint32_t seq;        // out: number of the pack within the channel's output
};

constexpr int32_t VENC_MAX_CHN_NUM = 16;

int32_t RK_MPI_SYS_Init();
int32_t RK_MPI_SYS_Exit();

MB_POOL RK_MPI_MB_CreatePool(const MbPoolConfig* config);
int32_t RK_MPI_MB_DestroyPool(MB_POOL pool);
// Returns null when the pool does not exist, the size is above its block size, or (when not
// blocking) no block is free.
MB_BLK RK_MPI_MB_GetMB(MB_POOL pool, uint64_t size, bool block);
int32_t RK_MPI_MB_ReleaseMB(MB_BLK mb);
void* RK_MPI_MB_Handle2VirAddr(MB_BLK mb);
uint64_t RK_MPI_MB_GetSize(MB_BLK mb);

int32_t RK_MPI_VENC_CreateChn(int32_t chn, const VencChnAttr* attr);
int32_t RK_MPI_VENC_DestroyChn(int32_t chn);
int32_t RK_MPI_VENC_StartRecvFrame(int32_t chn, const VencRecvParam* param);
int32_t RK_MPI_VENC_StopRecvFrame(int32_t chn);
int32_t RK_MPI_VENC_SendFrame(int32_t chn, const VideoFrameInfo* frame, int32_t timeoutMs);
int32_t RK_MPI_VENC_GetStream(int32_t chn, VencStream* stream, int32_t timeoutMs);
int32_t RK_MPI_VENC_ReleaseStream(int32_t chn, VencStream* stream);
int32_t RK_MPI_VENC_GetChnAttr(int32_t chn, VencChnAttr* attr);
// Only the rate-control bit rate may differ from the channel's attributes.
int32_t RK_MPI_VENC_SetChnAttr(int32_t chn, const VencChnAttr* attr);
