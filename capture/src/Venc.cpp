/*
 * Creates and adjusts an encoder channel through the platform's calls. Creation starts from zeroed
 * attributes, while a rate change reads the live attributes, alters the rate and writes them back,
 * so the other settings survive it.
 */
#include "Venc.h"

#include <cstdio>

#include "rockit/mpi.h"

int32_t venc_init(int32_t channel, uint32_t width, uint32_t height, uint32_t bufSize, uint32_t pixelFormat,
                  uint32_t codecType, uint32_t kbps) {
    std::printf("venc_init\n");
    VencChnAttr attr{};
    attr.venc.codecType = codecType;
    attr.venc.pixelFormat = pixelFormat;
    attr.venc.bufSize = bufSize;
    attr.venc.picWidth = attr.venc.virWidth = width;
    attr.venc.picHeight = attr.venc.virHeight = height;
    attr.venc.streamBufCount = 2;
    if (codecType == RK_CODEC_H264)
        attr.venc.profile = RK_H264_PROFILE_MAIN;
    // Any codec type other than H.264 gets H.265 rate control, and its profile stays zero.
    attr.rc.rcMode = codecType == RK_CODEC_H264 ? RK_RC_H264_CBR : RK_RC_H265_CBR;
    attr.rc.gop = 30;
    attr.rc.bitRate = kbps;
    int32_t ret = RK_MPI_VENC_CreateChn(channel, &attr);
    if (ret != RK_SUCCESS)
        return ret;
    VencRecvParam recv{-1};
    return RK_MPI_VENC_StartRecvFrame(channel, &recv);
}

int venc_set_bitrate(int32_t channel, uint32_t kbps) {
    VencChnAttr attr{};
    int32_t ret = RK_MPI_VENC_GetChnAttr(channel, &attr);
    if (ret != RK_SUCCESS) {
        std::printf("ERROR: RK_MPI_VENC_GetChnAttr ret=%d\n", static_cast<int>(ret));
        return -1;
    }
    // In another rate control mode the attributes go back unaltered, and the call can still return
    // 0.
    if (attr.rc.rcMode == RK_RC_H264_CBR || attr.rc.rcMode == RK_RC_H265_CBR)
        attr.rc.bitRate = kbps;
    ret = RK_MPI_VENC_SetChnAttr(channel, &attr);
    if (ret != RK_SUCCESS) {
        std::printf("ERROR: RK_MPI_VENC_SetChnAttr ret=%d\n", static_cast<int>(ret));
        return -1;
    }
    return 0;
}
