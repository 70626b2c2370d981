// Shared state of the media-platform stand-in: the system flag and the registry of memory blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "rockit/mpi.h"

struct RkMbBlock {
    std::vector<uint8_t> data;
    MB_POOL pool = MB_INVALID_POOLID;  // MB_INVALID_POOLID: a channel's stream buffer
    bool inUse = false;
};

namespace rockit {

bool sys_ready();

// Stream buffers of an encoder channel: registered so that RK_MPI_MB_Handle2VirAddr finds them,
// owned and freed by the channel.
MB_BLK make_stream_block(uint64_t size);
void free_stream_block(MB_BLK mb);

// Forgets every channel; called by RK_MPI_SYS_Exit.
void venc_destroy_all();

}  // namespace rockit
