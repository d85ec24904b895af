// The kit's printf-style formatter and its bounded string copies.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Format into a buffer of size bytes, always terminated when size is nonzero.
// Returns the length the whole output has, which may be size or more when the
// text was cut; with a null buffer or size 0 only the length is computed.
uint32_t kit_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
uint32_t kit_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);

// Formats into a new heap buffer of exactly the needed size (free it with
// kit_free) and returns the length; 0xFFFFFFFF for a null out pointer or when
// the allocation fails (*text is then null).
uint32_t kit_vasprintf(char** text, const char* format, va_list arguments);

// Copies at most size - 1 bytes and terminates; returns the source length (a
// result of size or more means the copy was cut). A size of 0 writes nothing.
size_t kit_strlcpy(char* destination, const char* source, size_t size);

// Appends, keeping the terminator within size bytes; returns the length the
// whole result would have. When the destination holds no terminator within
// size bytes nothing is written and size is returned.
size_t kit_strlcat(char* destination, const char* source, size_t size);

// kit_strlcpy for UTF-16 texts, counted in 16-bit units.
size_t kit_wcslcpy(char16_t* destination, const char16_t* source, size_t count);
