// The kit's formatter. Each conversion is handed to the C library's printf on
// its own, so the kit's length modifiers ("I64", "I", "w") can be translated
// and every argument is taken with the size the conversion names.
#include "kit/format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/text.h"

// The longest directive build_spec can write is '%', 5 flags, one star, 16 digits, the dot, a
// 2-letter modifier, the kind and the terminator: 28 bytes, within k_spec_size. New flags or
// longer modifiers must keep that sum below the limit.
enum
{
    k_spec_size = 32,
    k_local_size = 512
};

// The destination of one formatting call. With a buffer present, stored stays at or below size -
// 1, which leaves room for the terminator; length counts everything produced, whether it was
// stored or not.
typedef struct output
{
    char* buffer;
    size_t size;
    size_t stored;
    uint64_t length;
} output;

static void output_put(output* out, const char* text, size_t count)
{
    // Counted before the buffer is looked at, so a call without a buffer still measures the text.
    // With size 8 and stored 5, room is 2: a 4-byte text stores 2 bytes but adds 4 to length.
    out->length += count;
    if (out->buffer == nullptr || out->size == 0)
        return;
    size_t room = out->size - 1 - out->stored;
    size_t taken = count < room ? count : room;
    memcpy(out->buffer + out->stored, text, taken);
    out->stored += taken;
}

// What a conversion directive says, once parsed.
typedef struct conversion
{
    char flags[8];
    bool width_star;
    const char* width_digits;
    size_t width_length;
    bool has_precision;
    bool precision_star;
    const char* precision_digits;
    size_t precision_length;
    char modifier[4];
    char kind;
} conversion;

static bool is_one_of(char c, const char* set)
{
    // strchr also finds the terminator of its set, so '\0' has to be ruled out first; otherwise
    // the loops in parse_conversion would step past the end of the format.
    return c != '\0' && strchr(set, c) != nullptr;
}

// Parses the directive after a '%'; returns the character after it, or
// null when the text does not complete a conversion.
static const char* parse_conversion(const char* p, conversion* directive)
{
    // The zero fill also terminates flags and modifier, which are later read as strings.
    memset(directive, 0, sizeof *directive);
    size_t flag_count = 0;
    for (; is_one_of(*p, "-+0 #"); ++p)
    {
        // Repeated flags say nothing more; keep each one once.
        if (strchr(directive->flags, *p) == nullptr && flag_count < sizeof directive->flags - 1)
            directive->flags[flag_count++] = *p;
    }
    if (*p == '*')
    {
        directive->width_star = true;
        ++p;
    }
    else
    {
        // Digits are kept as a pointer into the format text and a length, so the directive is
        // usable only while that text exists. No digits gives length 0, meaning no width.
        directive->width_digits = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        directive->width_length = (size_t)(p - directive->width_digits);
    }
    if (*p == '.')
    {
        directive->has_precision = true;
        ++p;
        if (*p == '*')
        {
            directive->precision_star = true;
            ++p;
        }
        else
        {
            directive->precision_digits = p;
            while (*p >= '0' && *p <= '9')
                ++p;
            directive->precision_length = (size_t)(p - directive->precision_digits);
        }
    }
    size_t modifier_count = 0;
    for (; is_one_of(*p, "2346hIlw"); ++p)
    {
        // Three characters are enough for "I64" and leave the fourth byte of modifier as its
        // terminator. Unlisted combinations such as "I32" are accepted here and end up in the int
        // case of put_conversion.
        if (modifier_count == 3)
            return nullptr;
        directive->modifier[modifier_count++] = *p;
    }
    if (!is_one_of(*p, "cdeEfFgGinopsSuxX"))
        return nullptr;
    // Width and precision digits are copied into a fixed buffer by build_spec, so their total is
    // limited here.
    if (directive->width_length + directive->precision_length > 16)
        return nullptr;
    directive->kind = *p;
    return p + 1;
}

static bool modifier_is(const conversion* directive, const char* text)
{
    return strcmp(directive->modifier, text) == 0;
}

static bool is_wide_text(const conversion* directive)
{
    // 'S' is UTF-16 unless marked "h", while 's' and 'c' are UTF-16 only with "l" or "w".
    if (directive->kind == 'S')
        return !modifier_is(directive, "h");
    return modifier_is(directive, "l") || modifier_is(directive, "w");
}

// The directive for the C library: the same flags, width and precision,
// the given length modifier and conversion character.
static void build_spec(const conversion* directive, const char* modifier, char kind, char* text)
{
    // Nothing is bounds-checked while writing: text must hold k_spec_size bytes, and the limits
    // set in parse_conversion keep the result inside it.
    size_t n = 0;
    text[n++] = '%';
    for (const char* f = directive->flags; *f; ++f)
        text[n++] = *f;
    if (directive->width_star)
        text[n++] = '*';
    for (size_t i = 0; i < directive->width_length; ++i)
        text[n++] = directive->width_digits[i];
    if (directive->has_precision)
    {
        text[n++] = '.';
        if (directive->precision_star)
            text[n++] = '*';
        for (size_t i = 0; i < directive->precision_length; ++i)
            text[n++] = directive->precision_digits[i];
    }
    for (const char* m = modifier; *m; ++m)
        text[n++] = *m;
    text[n++] = kind;
    text[n] = '\0';
}

// The int arguments taken for '*', in the order printf expects them: width first, then precision.
// count says how many of the values are in use.
typedef struct stars
{
    int count;
    int values[2];
} stars;

template <typename T>
static int format_value(char* text, size_t size, const char* directive, const stars* star, T value)
{
    // The number of ints passed must equal the number of '*' in the directive. Both follow from
    // the width_star and precision_star of the same conversion.
    switch (star->count)
    {
    case 0:
        return snprintf(text, size, directive, value);
    case 1:
        return snprintf(text, size, directive, star->values[0], value);
    default:
        return snprintf(text, size, directive, star->values[0], star->values[1], value);
    }
}

// Produces one conversion whole, into a scratch buffer as large as it needs,
// and appends it; a conversion that cannot be produced adds nothing.
template <typename T>
static void put_value(output* out, const char* directive, const stars* star, T value)
{
    char local[k_local_size];
    int length = format_value(local, sizeof local, directive, star, value);
    if (length < 0)
        return;
    // snprintf returns the full length even when it had to cut the text. A length of 511 still
    // fits local with its terminator; 512 takes the heap path and is formatted a second time.
    if ((size_t)length < sizeof local)
    {
        output_put(out, local, (size_t)length);
        return;
    }
    char* large = (char*)malloc((size_t)length + 1);
    if (large == nullptr)
        return;
    if (format_value(large, (size_t)length + 1, directive, star, value) == length)
        output_put(out, large, (size_t)length);
    free(large);
}

// A UTF-16 text (or one UTF-16 unit) goes out as its UTF-8 form.
static void put_wide_text(output* out, const char* directive, const stars* star, const char16_t* wide)
{
    if (wide == nullptr)
    {
        // The placeholder goes through the same directive, so a field width still applies to it.
        put_value(out, directive, star, "(null)");
        return;
    }
    // The first call, without a buffer, only measures; the second fills the allocation, which has
    // one extra byte for the terminator.
    size_t length = kit_wcs_to_mbs(nullptr, 0, wide);
    char* text = (char*)malloc(length + 1);
    if (text == nullptr)
        return;
    kit_wcs_to_mbs(text, length + 1, wide);
    put_value(out, directive, star, (const char*)text);
    free(text);
}

static void put_conversion(output* out, const conversion* directive, va_list* arguments)
{
    stars star = {0, {0, 0}};
    // Arguments can only be read in sequence: width, precision, then the value. The list is passed
    // by pointer so that what is taken here stays taken for the next conversion.
    if (directive->width_star)
        star.values[star.count++] = va_arg(*arguments, int);
    if (directive->precision_star)
        star.values[star.count++] = va_arg(*arguments, int);

    char text[k_spec_size];
    switch (directive->kind)
    {
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        // The length modifier is dropped and the argument is read as a double, so "%lf" and "%f"
        // give the same result.
        build_spec(directive, "", directive->kind, text);
        put_value(out, text, &star, va_arg(*arguments, double));
        return;
    case 'p':
        build_spec(directive, "", 'p', text);
        put_value(out, text, &star, va_arg(*arguments, void*));
        return;
    // The argument is still consumed, so the conversions after it read their own values.
    case 'n':
        // Writing through an argument pointer is never wanted from a log text.
        (void)va_arg(*arguments, void*);
        return;
    case 's':
    case 'S':
        build_spec(directive, "", 's', text);
        if (is_wide_text(directive))
        {
            put_wide_text(out, text, &star, va_arg(*arguments, const char16_t*));
            return;
        }
        {
            const char* value = va_arg(*arguments, const char*);
            put_value(out, text, &star, value ? value : "(null)");
        }
        return;
    case 'c':
        if (is_wide_text(directive))
        {
            // A UTF-16 unit reaches a variadic function promoted to int. It becomes a one-unit
            // text and is printed with 's', since its UTF-8 form may take several bytes.
            char16_t unit[2] = {(char16_t)va_arg(*arguments, int), 0};
            build_spec(directive, "", 's', text);
            put_wide_text(out, text, &star, unit);
            return;
        }
        build_spec(directive, "", 'c', text);
        put_value(out, text, &star, va_arg(*arguments, int));
        return;
    default:
        break;
    }

    // The integer conversions d i o u x X.
    if (modifier_is(directive, "I64") || modifier_is(directive, "ll") || modifier_is(directive, "I"))
    {
        build_spec(directive, "ll", directive->kind, text);
        put_value(out, text, &star, va_arg(*arguments, long long));
    }
    else if (modifier_is(directive, "l"))
    {
        build_spec(directive, "l", directive->kind, text);
        put_value(out, text, &star, va_arg(*arguments, long));
    }
    else
    {
        // Short arguments also arrive as int, so the modifier is passed on and the C library does
        // the narrowing: 0x1FF under "%hhx" prints ff. Other modifiers, such as "w", are dropped
        // and the value prints as a plain int.
        const char* modifier = modifier_is(directive, "h") ? "h" : (modifier_is(directive, "hh") ? "hh" : "");
        build_spec(directive, modifier, directive->kind, text);
        put_value(out, text, &star, va_arg(*arguments, int));
    }
}

static uint32_t clamp_length(uint64_t length)
{
    // 0xFFFFFFFF is the value kit_vasprintf returns on failure, so a length stops one below it.
    return length < 0xFFFFFFFFu ? (uint32_t)length : 0xFFFFFFFEu;
}

uint32_t kit_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    // A null buffer forces size 0, which turns the call into a pure measurement.
    output out = {buffer, buffer ? size : 0, 0, 0};
    va_list args;
    // Working on a copy leaves the caller's list where it was. It also gives a true va_list to
    // point at: where va_list is an array type, a parameter of that type is really a pointer.
    va_copy(args, arguments);
    const char* p = format ? format : "";
    while (*p)
    {
        const char* percent = strchr(p, '%');
        if (percent == nullptr)
        {
            output_put(&out, p, strlen(p));
            break;
        }
        output_put(&out, p, (size_t)(percent - p));
        // Only two adjacent percent signs make a literal one; "%5%" goes to the parser and is
        // rejected there.
        if (percent[1] == '%')
        {
            output_put(&out, "%", 1);
            p = percent + 2;
            continue;
        }
        conversion directive;
        const char* next = parse_conversion(percent + 1, &directive);
        // For "%y" the output is "y", and no argument is consumed.
        if (next == nullptr)
        {
            // An incomplete conversion: the '%' is dropped, the rest is text.
            p = percent + 1;
            continue;
        }
        put_conversion(&out, &directive, &args);
        p = next;
    }
    va_end(args);
    // stored never exceeds size - 1, so the terminator lands inside the buffer even when the text
    // was cut.
    if (out.buffer != nullptr && out.size > 0)
        out.buffer[out.stored] = '\0';
    return clamp_length(out.length);
}

uint32_t kit_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    uint32_t length = kit_vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

uint32_t kit_vasprintf(char** text, const char* format, va_list arguments)
{
    if (text == nullptr)
        return 0xFFFFFFFFu;
    *text = nullptr;
    va_list measure;
    va_copy(measure, arguments);
    // The first pass only measures and the second writes into an exact allocation. On success the
    // caller owns the malloc'ed text; on failure *text stays null.
    uint32_t length = kit_vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* buffer = (char*)malloc((size_t)length + 1);
    if (buffer == nullptr)
        return 0xFFFFFFFFu;
    kit_vsnprintf(buffer, (size_t)length + 1, format, arguments);
    *text = buffer;
    return length;
}

size_t kit_strlcpy(char* destination, const char* source, size_t size)
{
    // The result is the whole source length, so a return of size or more means the text was cut.
    // Copying "abcdef" with size 5 stores "abcd" and returns 6. A null source counts as empty.
    size_t length = source ? strlen(source) : 0;
    if (destination == nullptr || size == 0)
        return length;
    size_t taken = length < size - 1 ? length : size - 1;
    if (taken > 0)
        memcpy(destination, source, taken);
    destination[taken] = '\0';
    return length;
}

size_t kit_strlcat(char* destination, const char* source, size_t size)
{
    size_t source_length = source ? strlen(source) : 0;
    if (destination == nullptr)
        return source_length;
    size_t used = strnlen(destination, size);
    // No terminator within size, which includes size 0: destination is left alone. The early
    // return also keeps the subtraction below from wrapping.
    if (used == size)
        return size;
    size_t room = size - 1 - used;
    size_t taken = source_length < room ? source_length : room;
    if (taken > 0)
        memcpy(destination + used, source, taken);
    destination[used + taken] = '\0';
    return used + source_length;
}

size_t kit_wcslcpy(char16_t* destination, const char16_t* source, size_t count)
{
    size_t length = 0;
    if (source != nullptr)
        while (source[length] != 0)
            ++length;
    if (destination == nullptr || count == 0)
        return length;
    // count is in char16_t units, not bytes, and includes the terminator; only the memcpy converts
    // to bytes.
    size_t taken = length < count - 1 ? length : count - 1;
    if (taken > 0)
        memcpy(destination, source, taken * sizeof(char16_t));
    destination[taken] = 0;
    return length;
}
