// Logging. Every kit object logs through its environment's kit_log, giving its
// own function name as the first argument of a format that begins "%s: ".
// A few messages without a log object go through the process-wide default
// settings, which write severe ones to the standard error stream.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "kit/error.h"

// Levels of a kit_log: a lower number is more severe.
enum
{
    KIT_LOG_NONE = 0,
    KIT_LOG_CRITICAL = 1,
    KIT_LOG_ERROR = 2,
    KIT_LOG_WARNING = 3,
    KIT_LOG_NOTICE = 4,
    KIT_LOG_INFO = 5,
    KIT_LOG_DEBUG = 6,
    KIT_LOG_VERBOSE = 7
};

// Levels of the default settings: here a higher number is more severe.
enum
{
    KIT_LOG_DEFAULT_NO_ERROR = 0,
    KIT_LOG_DEFAULT_DEBUG = 1,
    KIT_LOG_DEFAULT_INFO = 2,
    KIT_LOG_DEFAULT_NOTICE = 3,
    KIT_LOG_DEFAULT_WARNING = 4,
    KIT_LOG_DEFAULT_ERROR = 5,
    KIT_LOG_DEFAULT_CRITICAL = 6,
    KIT_LOG_DEFAULT_FATAL = 7
};

// Sinks of the default settings.
enum
{
    KIT_LOG_SINK_STDOUT = 0x1,
    KIT_LOG_SINK_STDERR = 0x2,
    KIT_LOG_SINK_FILE = 0x20
};

typedef struct kit_log
{
    uint32_t level; // messages of this level or more severe are written
    FILE* output;
} kit_log;

typedef struct kit_log_default_settings
{
    uint32_t sinks;
    int32_t threshold;        // messages of at least this level are written
    int32_t stream_threshold; // the same for the stdout, stderr and file sinks
    uint32_t time_stamps;
    FILE* file;
    char* format_buffer; // optional caller buffer for formatting
    size_t format_buffer_size;
    kit_log* attached; // takes every message instead, with the level translated
} kit_log_default_settings;

// A log writing to the standard error stream at the given level; the caller
// deletes it with kit_log_delete.
kit_error kit_log_new(uint32_t level, kit_log** log);
void kit_log_delete(kit_log* log);

const char* kit_log_level_name(uint32_t level);
const char* kit_log_default_level_name(int32_t level);

// Nothing for a null log or a level above the log's level.
void kit_log_printf(kit_log* log, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void kit_log_vprintf(kit_log* log, uint32_t level, const char* format, va_list arguments);

// The process-wide default settings (sinks: standard error; threshold 4;
// time stamps on). Nothing changes them while messages are being logged.
kit_log_default_settings* kit_log_default(void);

void kit_log_printf_default(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void kit_log_write_default(int32_t level, const char* text);
