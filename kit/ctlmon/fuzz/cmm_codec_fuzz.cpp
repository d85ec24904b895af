// Fuzzes what the manager service can feed the manager client: a datagram
// taken as a VGCP type-2 message whose body the manager codec reads (system
// info, options, state) and the element readers it stands on, at the offsets
// the body's own root list names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cmm_codec.h"

static void read_elements(const vgcp_message* message, uint16_t offset)
{
    vgcp2_element_list list;
    if (vgcp2_element_list_read(message, offset, &list) == KIT_SUCCESS)
        for (uint16_t i = 0; i < list.count; ++i)
            (void)vgcp2_element_list_get(&list, i);
    char text[64];
    size_t size = sizeof text;
    (void)vgcp2_element_text_read(message, offset, text, &size);
    char16_t wide[32];
    size_t units = sizeof wide / sizeof wide[0];
    (void)vgcp2_element_wtext_read(message, offset, wide, &units);
    uint32_t value = 0;
    (void)vgcp2_element_u32_read(message, offset, &value);
    uint8_t bytes[6];
    (void)vgcp2_element_bytes_read(message, offset, sizeof bytes, bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vgcp_message message;
    if (vgcp_message_init(&message, 2) != KIT_SUCCESS)
        return 0;
    if (size > sizeof message.datagram)
        size = sizeof message.datagram;
    memcpy(message.datagram, data, size);

    cmm_system_info info;
    (void)cmm_read_system_info(&message, &info);
    cmm_interface_list options;
    (void)cmm_read_options(&message, &options);
    static cmm_state state;
    (void)cmm_read_state(&message, &state);

    vgcp2_element_list root;
    if (vgcp2_element_list_read(&message, 0, &root) == KIT_SUCCESS)
        for (uint16_t i = 0; i < root.count && i < 16; ++i)
        {
            const uint16_t offset = vgcp2_element_list_get(&root, i);
            read_elements(&message, offset);
            cmm_interface_list list;
            (void)cmm_read_interface_config(&message, offset, &list);
            cmm_process processes[4];
            uint16_t count = 0;
            (void)cmm_read_process_list(&message, offset, processes, 4, &count);
        }
    return 0;
}
