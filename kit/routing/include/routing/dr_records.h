// Records that the capabilities and transmit-channel answers fill: the limits
// of each channel type, the transmit channels and the transmit labels.
#pragma once

#include <cstdint>

#include "routing/dr_format.h"

typedef struct dr_device dr_device;

enum
{
    DR_NAME_SIZE = 32,
    DR_LEVEL_NONE = 0x7FFF
};

// Ten limits per channel type. The client uses L1 (transmit channels) and L2
// (transmit labels); L3, L7, L8 and L9 size tables that are never filled; the
// others are compared when capabilities are read again.
typedef struct dr_limits
{
    uint16_t value[10];
} dr_limits;

enum
{
    DR_LIMIT_L0 = 0,
    DR_LIMIT_TX_CHANNELS = 1,
    DR_LIMIT_TX_LABELS = 2,
    DR_LIMIT_TX_FLOWS = 3,
    DR_LIMIT_L4 = 4,
    DR_LIMIT_L5 = 5,
    DR_LIMIT_L6 = 6,
    DR_LIMIT_RX_CHANNELS = 7,
    DR_LIMIT_RX_FLOWS = 8,
    DR_LIMIT_RX_SUBRECORDS = 9
};

typedef struct dr_txchannel
{
    uint16_t id;     // position in the device's table, from 1
    uint16_t type;   // 3, 4 or 5
    uint16_t number; // sent in label requests; 0 until the device named it
    uint16_t extra;
    char label[DR_NAME_SIZE]; // the device's current name for it; empty when none
    char canonical_name[DR_NAME_SIZE];
    uint16_t flags;       // answer flag bits 1..3 in bits 0..2, bit 4 in bit 5
    uint16_t second_flag; // 2 when answer flag bit 6 is set
    uint16_t pair[2];
    uint32_t selector;    // 1, 2 or 0
    uint32_t format_kind; // DR_FORMAT_KIND_*
    union
    {
        dr_format audio;
        dr_format_pair pair;
        uint32_t value;
    } format;
    dr_encodings encodings;
    uint16_t level; // DR_LEVEL_NONE when none
    uint32_t stale; // 1: must be queried again
    dr_device* device;
    uint32_t refresh_requested;
} dr_txchannel;

typedef struct dr_txlabel
{
    uint16_t number;
    char name[DR_NAME_SIZE];
    uint32_t stale;
    dr_txchannel* channel; // null when unused
} dr_txlabel;

// A label or canonical name is valid with 1 to 31 characters and none of '.',
// '=' and '@'.
int dr_name_is_valid(const char* name);
