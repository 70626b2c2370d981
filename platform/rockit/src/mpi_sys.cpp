// System start and stop, memory pools and blocks.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "Internal.h"

namespace {

// Pools own their blocks inside one process-wide State guarded by a single mutex, while the live
// set records which pointers callers may use at the moment. GetMB marks a free block inUse and
// adds it to live; ReleaseMB undoes both and wakes the waiters. Calls that take a block look it up
// in live before reading through it, so an unknown pointer gets an error and is not dereferenced.
// Stream blocks share the live set but sit in no pool.
struct Pool {
    uint64_t blockSize = 0;
    std::vector<std::unique_ptr<RkMbBlock>> blocks;
};

struct State {
    std::mutex mutex;
    std::condition_variable released;
    bool ready = false;
    MB_POOL nextPool = 0;
    std::map<MB_POOL, Pool> pools;
    std::unordered_set<RkMbBlock*> live;  // every block a caller may hold
};

// Built on first use; C++ makes this initialisation safe when several threads arrive at once.
State& state() {
    static State s;
    return s;
}

}  // namespace

namespace rockit {

bool sys_ready() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().ready;
}

MB_BLK make_stream_block(uint64_t size) {
    auto mb = std::make_unique<RkMbBlock>();
    mb->data.resize(size);
    std::lock_guard<std::mutex> lock(state().mutex);
    // Entering the block in live is what lets Handle2VirAddr and GetSize accept stream blocks too.
    state().live.insert(mb.get());
    return mb.release();
}

void free_stream_block(MB_BLK mb) {
    {
        // The pointer leaves live before the delete, so no lookup can find a block whose memory is
        // gone.
        std::lock_guard<std::mutex> lock(state().mutex);
        state().live.erase(mb);
    }
    delete mb;
}

}  // namespace rockit

int32_t RK_MPI_SYS_Init() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().ready = true;
    return RK_SUCCESS;
}

int32_t RK_MPI_SYS_Exit() {
    // Runs before the state mutex is taken: free_stream_block locks that same non-recursive mutex,
    // so freeing a stream block under it would deadlock.
    rockit::venc_destroy_all();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [id, pool] : s.pools)
        for (auto& mb : pool.blocks)
            s.live.erase(mb.get());
    s.pools.clear();
    s.ready = false;
    // Threads waiting in GetMB wake, no longer find their pool and return nullptr.
    s.released.notify_all();
    return RK_SUCCESS;
}

MB_POOL RK_MPI_MB_CreatePool(const MbPoolConfig* config) {
    if (config == nullptr || config->blockSize == 0 || config->blockCount == 0)
        return MB_INVALID_POOLID;
    State& s = state();
    Pool pool;
    pool.blockSize = config->blockSize;
    try {
        // Allocation happens outside the lock so other callers are not held up; on bad_alloc the
        // local pool frees the blocks made so far.
        for (uint32_t i = 0; i < config->blockCount; ++i) {
            auto mb = std::make_unique<RkMbBlock>();
            mb->data.resize(config->blockSize);
            pool.blocks.push_back(std::move(mb));
        }
    } catch (const std::bad_alloc&) {
        return MB_INVALID_POOLID;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.ready)
        return MB_INVALID_POOLID;
    // Exit does not reset nextPool, so an id from before a restart does not match a pool made
    // after it.
    MB_POOL id = s.nextPool++;
    for (auto& mb : pool.blocks)
        mb->pool = id;
    s.pools.emplace(id, std::move(pool));
    return id;
}

int32_t RK_MPI_MB_DestroyPool(MB_POOL id) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.pools.find(id);
    if (it == s.pools.end())
        return RK_ERR_UNEXIST;
    auto& blocks = it->second.blocks;
    if (std::any_of(blocks.begin(), blocks.end(), [](const auto& mb) { return mb->inUse; }))
        return RK_ERR_NOT_PERM;
    for (auto& mb : blocks)
        s.live.erase(mb.get());
    s.pools.erase(it);
    s.released.notify_all();
    return RK_SUCCESS;
}

MB_BLK RK_MPI_MB_GetMB(MB_POOL id, uint64_t size, bool block) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        // The pool is looked up afresh on each pass, because the wait gives up the mutex and the
        // pool may be gone on waking.
        auto it = s.pools.find(id);
        if (it == s.pools.end() || size > it->second.blockSize)
            return nullptr;
        for (auto& mb : it->second.blocks) {
            if (!mb->inUse) {
                mb->inUse = true;
                s.live.insert(mb.get());
                return mb.get();
            }
        }
        if (!block)
            return nullptr;
        s.released.wait(lock);
    }
}

int32_t RK_MPI_MB_ReleaseMB(MB_BLK mb) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (mb == nullptr)
        return RK_ERR_NULL_PTR;
    if (s.live.count(mb) == 0)
        return RK_ERR_UNEXIST;
    if (mb->pool == MB_INVALID_POOLID)
        return RK_ERR_NOT_PERM;  // a stream buffer goes back with RK_MPI_VENC_ReleaseStream
    mb->inUse = false;
    s.live.erase(mb);
    s.released.notify_all();
    return RK_SUCCESS;
}

void* RK_MPI_MB_Handle2VirAddr(MB_BLK mb) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (mb == nullptr || state().live.count(mb) == 0)
        return nullptr;
    return mb->data.data();
}

uint64_t RK_MPI_MB_GetSize(MB_BLK mb) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (mb == nullptr || state().live.count(mb) == 0)
        return 0;
    return mb->data.size();
}
