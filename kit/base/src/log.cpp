// Logging: the kit's log objects and the process-wide default writer.
#include "kit/log.h"

#include <cstdlib>
#include <cstring>

#include "kit/format.h"
#include "kit/time.h"

static const char* const k_level_names[] = {"None",   "Critical", "Error", "Warning",
                                            "Notice", "Info",     "Debug", "Verbose"};

static const char* const k_default_level_names[] = {"No error", "Debug", "Info",           "Notice",
                                                    "Warning",  "Error", "Critical error", "Fatal error"};

static kit_log_default_settings s_default_settings = {
    KIT_LOG_SINK_STDERR, KIT_LOG_DEFAULT_WARNING, KIT_LOG_DEFAULT_WARNING, 1, nullptr, nullptr, 0, nullptr};

const char* kit_log_level_name(uint32_t level)
{
    return level < 8 ? k_level_names[level] : "Undef";
}

const char* kit_log_default_level_name(int32_t level)
{
    // The level is signed here, so negative values need their own check before indexing.
    return (level >= 0 && level < 8) ? k_default_level_names[level] : "Undefined error";
}

kit_error kit_log_new(uint32_t level, kit_log** log)
{
    if (log == nullptr)
        return KIT_INVALIDPARAMETER;
    *log = (kit_log*)calloc(1, sizeof(kit_log));
    if (*log == nullptr)
        return KIT_NOMEMORY;
    (*log)->level = level;
    (*log)->output = stderr;
    return KIT_SUCCESS;
}

void kit_log_delete(kit_log* log)
{
    // Only the log object is released; its output stream is not closed.
    free(log);
}

// One line "<level name>: <text>", with a newline unless the text has one.
static void write_line(FILE* stream, const char* stamp, const char* level_name, const char* text)
{
    size_t length = strlen(text);
    const char* newline = (length > 0 && text[length - 1] == '\n') ? "" : "\n";
    if (stamp != nullptr)
        fprintf(stream, "%s %s: %s%s", stamp, level_name, text, newline);
    else
        fprintf(stream, "%s: %s%s", level_name, text, newline);
    // Flushed after each line, so the text does not wait in the stdio buffer if the process ends
    // abruptly.
    fflush(stream);
}

void kit_log_vprintf(kit_log* log, uint32_t level, const char* format, va_list arguments)
{
    // Checked before formatting, so a silent log costs nothing.
    if (log == nullptr || level > log->level || log->output == nullptr)
        return;
    char* text = nullptr;
    // 0xFFFFFFFF is the failure result; the message is then dropped without a report, as the
    // function returns nothing.
    if (kit_vasprintf(&text, format, arguments) == 0xFFFFFFFFu)
        return;
    write_line(log->output, nullptr, kit_log_level_name(level), text);
    free(text);
}

void kit_log_printf(kit_log* log, uint32_t level, const char* format, ...)
{
    // An early exit before the argument list is set up; a null output is left for kit_log_vprintf
    // to catch.
    if (log == nullptr || level > log->level)
        return;
    va_list arguments;
    va_start(arguments, format);
    kit_log_vprintf(log, level, format, arguments);
    va_end(arguments);
}

kit_log_default_settings* kit_log_default(void)
{
    return &s_default_settings;
}

// The kit_log level of a default-settings level.
static uint32_t translate_level(int32_t level)
{
    // The two scales run in opposite directions: default levels rise with severity, while a
    // kit_log drops levels above its own. So 1 becomes KIT_LOG_DEBUG and 5 becomes KIT_LOG_ERROR,
    // and 6 to 8 share KIT_LOG_CRITICAL.
    switch (level)
    {
    case 0:
        return KIT_LOG_VERBOSE;
    case 1:
        return KIT_LOG_DEBUG;
    case 2:
        return KIT_LOG_INFO;
    case 3:
        return KIT_LOG_NOTICE;
    case 4:
        return KIT_LOG_WARNING;
    case 5:
        return KIT_LOG_ERROR;
    case 6:
    case 7:
    case 8:
        return KIT_LOG_CRITICAL;
    default:
        return KIT_LOG_NONE;
    }
}

void kit_log_printf_default(int32_t level, const char* format, ...)
{
    kit_log_default_settings* settings = &s_default_settings;
    va_list arguments;
    va_start(arguments, format);
    // An attached log takes over completely: its own level decides what is written, and the
    // threshold, sinks and time stamps of the default settings are not consulted.
    if (settings->attached != nullptr)
    {
        kit_log_vprintf(settings->attached, translate_level(level), format, arguments);
    }
    else if (level >= settings->threshold)
    {
        // A configured buffer replaces the allocation per message, and its size then bounds the
        // length of the text.
        if (settings->format_buffer != nullptr && settings->format_buffer_size > 0)
        {
            kit_vsnprintf(settings->format_buffer, settings->format_buffer_size, format, arguments);
            kit_log_write_default(level, settings->format_buffer);
        }
        else
        {
            char* text = nullptr;
            if (kit_vasprintf(&text, format, arguments) != 0xFFFFFFFFu)
                kit_log_write_default(level, text);
            // Also reached when formatting failed; text starts as null, which free accepts.
            free(text);
        }
    }
    va_end(arguments);
}

void kit_log_write_default(int32_t level, const char* text)
{
    const kit_log_default_settings* settings = &s_default_settings;
    // The threshold is tested again because this function can be called directly, without
    // kit_log_printf_default. An attached log is not consulted on this path.
    if (text == nullptr || text[0] == '\0' || level < settings->threshold)
        return;

    // "Mmm dd hh:mm:ss": the ctime text from the month on.
    char stamp[16];
    const char* stamp_text = nullptr;
    if (settings->time_stamps)
    {
        char now[KIT_TIME_TEXT_SIZE];
        if (kit_time_format(nullptr, now) == KIT_SUCCESS)
        {
            // Skipping four characters drops the weekday: "Wed Jun 30 21:49:08 1993" gives "Jun 30
            // 21:49:08", 15 characters that fill stamp exactly with the terminator. If the time
            // cannot be formatted, stamp_text stays null and the line goes out without a stamp.
            kit_snprintf(stamp, sizeof stamp, "%15.15s", now + 4);
            stamp_text = stamp;
        }
    }
    // A second gate, applied after the general threshold; it holds back the file sink as well as
    // stdout and stderr.
    if (level < settings->stream_threshold)
        return;
    const char* level_name = kit_log_default_level_name(level);
    // The sinks are independent bits, so one message may be written to several streams.
    if (settings->sinks & KIT_LOG_SINK_STDOUT)
        write_line(stdout, stamp_text, level_name, text);
    if (settings->sinks & KIT_LOG_SINK_STDERR)
        write_line(stderr, stamp_text, level_name, text);
    if ((settings->sinks & KIT_LOG_SINK_FILE) && settings->file != nullptr)
        write_line(settings->file, stamp_text, level_name, text);
}
