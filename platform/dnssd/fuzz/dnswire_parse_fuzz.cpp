// libFuzzer target: the DNS message parser on arbitrary bytes. Walks every
// question and record, reads every name-carrying rdata and writes every name
// back as text, as the library and the responder do with what arrives.
#include "dnswire/dnswire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dnswire_reader reader;
    if (dnswire_reader_init(&reader, data, size) != DNSWIRE_OK)
        return 0;
    char text[DNSWIRE_MAX_TEXT];
    dnswire_question question;
    int got;
    while ((got = dnswire_reader_next_question(&reader, &question)) == 1)
        dnswire_name_to_text(&question.name, text, sizeof text);
    if (got < 0)
        return 0;
    dnswire_record record;
    while (dnswire_reader_next_record(&reader, &record) == 1)
    {
        dnswire_name_to_text(&record.name, text, sizeof text);
        uint8_t rdata[DNSWIRE_MAX_NAME + 6 + 1024];
        size_t written = 0;
        if (dnswire_record_rdata(&reader, &record, rdata, sizeof rdata, &written) == DNSWIRE_OK &&
            record.type == DNSWIRE_TYPE_PTR)
        {
            dnswire_name target;
            if (dnswire_record_target(&reader, &record, &target) == DNSWIRE_OK)
            {
                dnswire_name_to_text(&target, text, sizeof text);
                // What goes out as text must come back as the same name.
                dnswire_name back;
                if (dnswire_name_from_text(&back, text) != DNSWIRE_OK || !dnswire_name_equal(&back, &target))
                    __builtin_trap();
            }
        }
        dnswire_srv srv;
        if (record.type == DNSWIRE_TYPE_SRV && dnswire_record_srv(&reader, &record, &srv) == DNSWIRE_OK)
            dnswire_name_to_text(&srv.target, text, sizeof text);
    }
    return 0;
}
