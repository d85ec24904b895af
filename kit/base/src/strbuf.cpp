// The growable byte buffer and its default operations.
#include "kit/strbuf.h"

#include <cstdlib>
#include <cstring>

// Frees the structure as well as its data, so it suits only a buffer that itself came from malloc.
// Nulling the caller's pointer makes a second call harmless.
static void strbuf_destroy(kit_strbuf** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
        return;
    free((*buffer)->data);
    free(*buffer);
    *buffer = nullptr;
}

static int strbuf_is_empty(const kit_strbuf* buffer)
{
    return buffer->length == 0;
}

static size_t strbuf_length(const kit_strbuf* buffer)
{
    return buffer->length;
}

static size_t strbuf_capacity(const kit_strbuf* buffer)
{
    return buffer->capacity;
}

// Bounded by the length, not the capacity, so reserved but unused bytes cannot be reached. The
// pointer goes stale once the data is reallocated or freed.
static uint8_t* strbuf_at(kit_strbuf* buffer, size_t offset)
{
    return offset < buffer->length ? buffer->data + offset : nullptr;
}

// Grows to exactly the requested capacity and never shrinks.
static int strbuf_reserve(kit_strbuf* buffer, size_t capacity)
{
    if (capacity <= buffer->capacity)
        return 1;
    uint8_t* data = (uint8_t*)realloc(buffer->data, capacity);
    // A failed realloc leaves the old block alive, so the buffer stays unchanged and usable.
    if (data == nullptr)
        return 0;
    buffer->data = data;
    buffer->capacity = capacity;
    return 1;
}

// Bytes gained by growing are not initialised; a smaller length keeps the capacity.
static int strbuf_resize(kit_strbuf* buffer, size_t length)
{
    if (!strbuf_reserve(buffer, length))
        return 0;
    buffer->length = length;
    return 1;
}

static int strbuf_shrink(kit_strbuf* buffer)
{
    if (buffer->length == buffer->capacity)
        return 1;
    // Freed explicitly, because the result of realloc with size zero varies between
    // implementations.
    if (buffer->length == 0)
    {
        free(buffer->data);
        buffer->data = nullptr;
        buffer->capacity = 0;
        return 1;
    }
    uint8_t* data = (uint8_t*)realloc(buffer->data, buffer->length);
    if (data == nullptr)
        return 0;
    buffer->data = data;
    buffer->capacity = buffer->length;
    return 1;
}

// Whether the count bytes at bytes overlap the buffer's data.
static bool strbuf_holds(const kit_strbuf* buffer, const void* bytes, size_t count)
{
    if (buffer->data == nullptr)
        return false;
    uintptr_t first = (uintptr_t)bytes;
    uintptr_t start = (uintptr_t)buffer->data;
    // Two half-open ranges overlap when each starts before the other ends. With data at 100 and
    // capacity 16, four bytes at 98 overlap, but four at 116 do not.
    return first < start + buffer->capacity && start < first + count;
}

// A position beyond the end appends. On failure the contents and length are unchanged.
static int strbuf_insert(kit_strbuf* buffer, size_t position, const void* bytes, size_t count)
{
    if (count == 0)
        return 1;
    // Keeps length + count below from wrapping to a small number, which would pass the reserve and
    // overrun the data.
    if (count > SIZE_MAX - buffer->length)
        return 0;
    if (position > buffer->length)
        position = buffer->length;
    // Bytes taken from the buffer's own data would be moved by the growth and
    // the shift below: insert a copy of them instead.
    uint8_t* copy = nullptr;
    if (strbuf_holds(buffer, bytes, count))
    {
        copy = (uint8_t*)malloc(count);
        if (copy == nullptr)
            return 0;
        memcpy(copy, bytes, count);
        bytes = copy;
    }
    if (!strbuf_reserve(buffer, buffer->length + count))
    {
        free(copy);
        return 0;
    }
    // Opens the gap: inserting 2 bytes at position 1 of "abcd" moves "bcd" from offset 1 to 3. The
    // ranges may overlap, hence memmove.
    memmove(buffer->data + position + count, buffer->data + position, buffer->length - position);
    memcpy(buffer->data + position, bytes, count);
    buffer->length += count;
    free(copy);
    return 1;
}

static int strbuf_insert_byte(kit_strbuf* buffer, size_t position, uint8_t byte)
{
    return strbuf_insert(buffer, position, &byte, 1);
}

static void strbuf_erase(kit_strbuf* buffer, size_t position, size_t count)
{
    // Only the part of the range that lies within the length is removed.
    if (position >= buffer->length || count == 0)
        return;
    // Written as a subtraction because position + count could wrap. With length 10, position 8 and
    // count 5, only 2 bytes go.
    if (count > buffer->length - position)
        count = buffer->length - position;
    memmove(buffer->data + position, buffer->data + position + count, buffer->length - position - count);
    buffer->length -= count;
}

static void strbuf_erase_byte(kit_strbuf* buffer, size_t position)
{
    strbuf_erase(buffer, position, 1);
}

// Gives the storage back, unlike a resize to 0, which keeps it for reuse.
static void strbuf_clear(kit_strbuf* buffer)
{
    if (buffer->capacity > 0)
        free(buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
}

static int strbuf_assign(kit_strbuf* buffer, const void* bytes, size_t count)
{
    // The bytes may lie inside the buffer's own data, which is freed below.
    if (buffer->capacity == count)
    {
        // With a matching capacity the block is reused, and memmove copes with a source inside it.
        if (count > 0)
            memmove(buffer->data, bytes, count);
        buffer->length = count;
        return 1;
    }
    uint8_t* data = nullptr;
    if (count > 0)
    {
        data = (uint8_t*)malloc(count);
        if (data == nullptr)
            return 0;
        // Copied before the old block is freed, as the source may lie in it; a failed malloc above
        // leaves the buffer intact.
        memcpy(data, bytes, count);
    }
    free(buffer->data);
    buffer->data = data;
    buffer->capacity = count;
    buffer->length = count;
    return 1;
}

// Initialised by position, so the order must follow the members of kit_strbuf_ops.
static const kit_strbuf_ops k_default_ops = {
    strbuf_destroy,     strbuf_is_empty,   strbuf_length,  strbuf_capacity, strbuf_at,
    strbuf_insert_byte, strbuf_erase_byte, strbuf_reserve, strbuf_resize,   strbuf_shrink,
    strbuf_insert,      strbuf_erase,      strbuf_clear,   strbuf_assign,
};

const kit_strbuf_ops* kit_strbuf_default_ops(void)
{
    return &k_default_ops;
}

// Overwrites the fields without freeing anything, so a buffer that already owns data must be
// cleared first.
void kit_strbuf_init(kit_strbuf* buffer)
{
    if (buffer == nullptr)
        return;
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
    buffer->ops = &k_default_ops;
}
