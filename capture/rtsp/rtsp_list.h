// The server's singly linked lists (clients, sessions, a session's clients), each threaded through
// one member pointer of its records: append at the tail, unlink one record.
#pragma once

template <typename T>
void rtsp_list_append(T** head, T* node, T* T::*link) {
    while (*head)
        head = &((*head)->*link);
    *head = node;
}

template <typename T>
void rtsp_list_unlink(T** head, T* node, T* T::*link) {
    while (*head && *head != node)
        head = &((*head)->*link);
    if (*head)
        *head = node->*link;
}
