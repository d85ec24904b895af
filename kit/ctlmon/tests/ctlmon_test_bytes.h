// Writes datagrams byte by byte for the tests, straight from the protocol
// tables, so that a layout mistake in the codec under test shows up.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestBytes
{
    std::vector<uint8_t> bytes;

    explicit TestBytes(size_t size) : bytes(size, 0) {}

    TestBytes& le16(size_t offset, uint16_t v)
    {
        bytes.at(offset) = (uint8_t)v;
        bytes.at(offset + 1) = (uint8_t)(v >> 8);
        return *this;
    }
    TestBytes& le32(size_t offset, uint32_t v)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes.at(offset + i) = (uint8_t)(v >> (8 * i));
        return *this;
    }
    TestBytes& be16(size_t offset, uint16_t v)
    {
        bytes.at(offset) = (uint8_t)(v >> 8);
        bytes.at(offset + 1) = (uint8_t)v;
        return *this;
    }
    TestBytes& be32(size_t offset, uint32_t v)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes.at(offset + i) = (uint8_t)(v >> (24 - 8 * i));
        return *this;
    }
    TestBytes& text(size_t offset, const std::string& s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            bytes.at(offset + i) = (uint8_t)s[i];
        return *this;
    }
    TestBytes& fill(size_t offset, size_t n, uint8_t v)
    {
        for (size_t i = 0; i < n; ++i)
            bytes.at(offset + i) = v;
        return *this;
    }
    // The local header: version, total length (the vector's size), seqnum, opcode, status.
    TestBytes& local(uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status)
    {
        return le16(0, version).le16(2, (uint16_t)bytes.size()).le16(4, seqnum).le16(6, opcode).le16(8, status);
    }

    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
};
