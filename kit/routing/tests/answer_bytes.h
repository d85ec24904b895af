// Bytes of a routing answer written by the test: big-endian fields poked in at
// offsets, the message growing to hold each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AnswerBytes
{
    std::vector<uint8_t> bytes;

    explicit AnswerBytes(size_t size) : bytes(size, 0) {}

    void grow(size_t end)
    {
        if (bytes.size() < end)
            bytes.resize(end, 0);
    }
    void u8(size_t at, uint8_t v)
    {
        grow(at + 1);
        bytes[at] = v;
    }
    void u16(size_t at, uint16_t v)
    {
        grow(at + 2);
        bytes[at] = (uint8_t)(v >> 8);
        bytes[at + 1] = (uint8_t)v;
    }
    void u32(size_t at, uint32_t v)
    {
        u16(at, (uint16_t)(v >> 16));
        u16(at + 2, (uint16_t)v);
    }
    void text(size_t at, const std::string& s)
    {
        grow(at + s.size() + 1);
        for (size_t i = 0; i < s.size(); ++i)
            bytes[at + i] = (uint8_t)s[i];
        bytes[at + s.size()] = 0;
    }
};
