// Process-wide platform services: start-up and shut-down of the network
// stack, the process id and the kernel version.
#pragma once

#include <cstdint>

#include "kit/error.h"

// Counted: every start-up is matched by a shut-down. Shut-down without a
// start-up is SUCCESS.
kit_error kit_platform_startup(void);
kit_error kit_platform_shutdown(void);

kit_error kit_process_id_get(uint32_t* id);

// The running kernel's major and minor version numbers.
kit_error kit_os_version_get(uint8_t* major, uint8_t* minor);
