// A growable byte buffer with its table of operations.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct kit_strbuf kit_strbuf;

typedef struct kit_strbuf_ops
{
    // Frees the heap buffer *buffer with its data and sets *buffer to null.
    void (*destroy)(kit_strbuf** buffer);
    int (*is_empty)(const kit_strbuf* buffer);
    size_t (*length)(const kit_strbuf* buffer);
    size_t (*capacity)(const kit_strbuf* buffer);
    // The byte at offset, or null outside the length.
    uint8_t* (*at)(kit_strbuf* buffer, size_t offset);
    int (*insert_byte)(kit_strbuf* buffer, size_t position, uint8_t byte);
    void (*erase_byte)(kit_strbuf* buffer, size_t position);
    // These return 1 on success and 0 when an allocation fails; the buffer is
    // then unchanged.
    int (*reserve)(kit_strbuf* buffer, size_t capacity);
    int (*resize)(kit_strbuf* buffer, size_t length);
    int (*shrink)(kit_strbuf* buffer);
    // A position beyond the length inserts at the end.
    int (*insert)(kit_strbuf* buffer, size_t position, const void* bytes, size_t count);
    void (*erase)(kit_strbuf* buffer, size_t position, size_t count);
    void (*clear)(kit_strbuf* buffer);
    int (*assign)(kit_strbuf* buffer, const void* bytes, size_t count);
} kit_strbuf_ops;

struct kit_strbuf
{
    uint8_t* data;
    size_t capacity;
    size_t length;
    const kit_strbuf_ops* ops;
};

// An empty buffer with the default operations.
void kit_strbuf_init(kit_strbuf* buffer);
const kit_strbuf_ops* kit_strbuf_default_ops(void);
