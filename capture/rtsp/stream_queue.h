// A fixed ring of equal-size packet slots. The producer writes from the tail and pushes; each reader
// keeps its own index and reads while that index is in use; only the producer moves head and tail.
#pragma once

struct stream_queue {
    int item_size;
    int count;
    int head;
    int tail;
    int* lens;
    char* items;
};

stream_queue* streamq_alloc(int item_size, int count);
int streamq_query(stream_queue* q, int index, char** item, int** len);
int streamq_inused(const stream_queue* q, int index);
int streamq_next(const stream_queue* q, int index);
int streamq_head(const stream_queue* q);
int streamq_tail(const stream_queue* q);
int streamq_push(stream_queue* q);
int streamq_pop(stream_queue* q);
void streamq_free(stream_queue* q);
