// The CtlMon manager records in VGCP2 element bodies.
//
// Readers clear their output first and give NODATA when a list holds fewer
// entries than its layout needs; element errors pass through. A list longer
// than the output's capacity is read up to the capacity. An item offset of 0
// means "absent" and reads as an empty item.
#pragma once

#include <cstdint>

#include "ctlmon/cmm_records.h"
#include "vgcp_element.h"

// Opcodes of the CtlMon manager protocol (protocol id 0x1001) besides the
// vgcp2 client's own.
enum
{
    CMM_PROTOCOL_ID = 0x1001,
    CMM_OPCODE_OPTIONS = 0x100,   // event
    CMM_OPCODE_STATE = 0x101,     // event
    CMM_OPCODE_SET_CONFIG = 0x110 // request; its response carries a state
};

// From the root list of a response or event body.
kit_error cmm_read_system_info(const vgcp_message* message, cmm_system_info* info);
kit_error cmm_read_options(const vgcp_message* message, cmm_interface_list* options);
kit_error cmm_read_state(const vgcp_message* message, cmm_state* state);

// The interface configuration item at offset (read into a list of capacity 2).
kit_error cmm_read_interface_config(const vgcp_message* message, uint16_t offset, cmm_interface_list* list);
kit_error cmm_read_interface_list(const vgcp_message* message, uint16_t offset, cmm_interface_list* list,
                                  uint16_t capacity);
kit_error cmm_read_process_list(const vgcp_message* message, uint16_t offset, cmm_process* processes, uint16_t capacity,
                                uint16_t* count);

// The SET_CONFIG body as the root list; the protocol id is taken from the
// message's header.
kit_error cmm_write_system_config(vgcp_message* message, const cmm_system_config* config);
// A protocol id of 0x1000 or below writes at most one interface.
kit_error cmm_write_interface_config(vgcp_message* message, uint16_t protocol_id, const cmm_interface_list* list,
                                     uint16_t* offset);
kit_error cmm_write_interface_list(vgcp_message* message, const cmm_interface_list* list, uint16_t count,
                                   uint16_t* offset);
// name, process id and flag; written first it is the CONNECT body's root list.
kit_error cmm_write_process(vgcp_message* message, const char* name, uint32_t process_id, uint32_t flag,
                            uint16_t* offset);
