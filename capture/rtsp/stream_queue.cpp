// Stream queue: one zeroed allocation of the header, the length cells and the slot area.
#include "stream_queue.h"

#include <stdint.h>
#include <stdlib.h>

#include "rtsp_log.h"

// Keeps a ring of packet slots in a single block, so one free releases it all. The slots from head
// up to, but not including, tail are in use; equal indexes mean empty. The producer fills the slot
// at tail, then pushes to publish it, and pops the oldest to make room.
stream_queue* streamq_alloc(int item_size, int count) {
    if (item_size <= 0 || count <= 0)
        return NULL;
    // Computed in 64 bits, so a large product is caught by the limit below instead of wrapping.
    uint64_t size =
        sizeof(stream_queue) + (uint64_t)count * sizeof(int) + (uint64_t)count * (uint64_t)item_size;
    if (size > INT32_MAX) {
        ERR("alloc memory failed for stream_queue");
        return NULL;
    }
    printf("rtsp streamq_alloc size is %d\n", (int)size);
    stream_queue* q = (stream_queue*)calloc(1, (size_t)size);
    if (!q) {
        ERR("alloc memory failed for stream_queue");
        return NULL;
    }
    q->item_size = item_size;
    q->count = count;
    q->lens = (int*)(q + 1);
    q->items = (char*)(q->lens + count);
    return q;
}

int streamq_query(stream_queue* q, int index, char** item, int** len) {
    if (!q || index < 0 || index >= q->count)
        return -1;
    if (item)
        *item = q->items + (size_t)index * (size_t)q->item_size;
    if (len)
        *len = &q->lens[index];
    return 0;
}

int streamq_inused(const stream_queue* q, int index) {
    if (!q)
        return -1;
    if (index < 0 || index >= q->count)
        return 0;
    // When wrapped, as with head 3 and tail 1 of 5, slots 3, 4 and 0 are in use.
    if (q->head <= q->tail)
        return index >= q->head && index < q->tail;
    return index >= q->head || index < q->tail;
}

int streamq_next(const stream_queue* q, int index) {
    if (!q)
        return -1;
    return (index + 1) % q->count;
}

int streamq_head(const stream_queue* q) {
    return q ? q->head : -1;
}

int streamq_tail(const stream_queue* q) {
    return q ? q->tail : -1;
}

int streamq_push(stream_queue* q) {
    if (!q)
        return -1;
    int next = streamq_next(q, q->tail);
    // One slot stays unused, because a full ring would otherwise look empty.
    if (next == q->head)
        return -1;
    q->tail = next;
    return next;
}

int streamq_pop(stream_queue* q) {
    if (!q || q->head == q->tail)
        return -1;
    q->head = streamq_next(q, q->head);
    // Returns the new head, not the slot given up.
    return q->head;
}

void streamq_free(stream_queue* q) {
    free(q);
}
