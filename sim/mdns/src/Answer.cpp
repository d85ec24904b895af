// Answers to multicast DNS queries, and announcements, from a set of records.
#include "sim/mdns/Answer.h"
#include "sim/mdns/Device.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace sim::mdns
{

namespace
{
constexpr size_t maxQuestions = 16;
constexpr size_t maxKnownAnswers = 32;
constexpr uint32_t legacyTtl = 10;                           // RFC 6762 6.7
constexpr size_t maxKnownRdata = TxtRecord::maxWireSize + 6; // our longest rdata, and an SRV's fixed part
constexpr uint16_t opcodeMask = 0x7800;                      // the header flags' opcode: 0 for a query
constexpr uint16_t responseFlags = DNSWIRE_FLAG_RESPONSE | DNSWIRE_FLAG_AUTHORITATIVE;

// A record the querier already holds, listed in its query's answer section.
struct KnownAnswer
{
    dnswire_name name;
    uint16_t type;
    uint32_t ttl;
    std::vector<uint8_t> rdata;
};

using Choice = std::vector<bool>; // one flag per record of the list

// RFC 6762 7.1: the querier already holds it with at least half our TTL left.
bool isKnown (const Record& record, const std::vector<KnownAnswer>& known)
{
    const std::vector<uint8_t> rdata = record.fullRdata();
    for (const KnownAnswer& k : known)
    {
        if (k.type == record.type && k.rdata == rdata && static_cast<uint64_t> (k.ttl) * 2 >= record.ttl
            && dnswire_name_equal (&k.name, &record.name))
            return true;
    }
    return false;
}

bool alreadyChosen (const RecordList& records, const Choice& chosen, const Record& record)
{
    for (size_t i = 0; i < records.size(); i++)
    {
        if (chosen[i] && records[i]->sameAs (record))
            return true;
    }
    return false;
}

// Writes records into datagrams of messageSize and hands each full one on.
class Packer
{
public:
    // A legacy unicast reply carries the query's id and questions; others have neither.
    Packer (const EmitFunction& emitFunction, uint16_t queryId = 0, std::vector<dnswire_question> echoed = {})
        : emit (emitFunction), id (queryId), questions (std::move (echoed))
    {}

    void start()
    {
        dnswire_builder_init (&builder, buffer.data(), buffer.size(), id, responseFlags);
        for (const dnswire_question& q : questions)
            dnswire_builder_add_question (&builder, &q.name, q.type, q.rrclass, false);
        hasRecords = false;
    }

    void flush()
    {
        size_t length = 0;
        if (! hasRecords || dnswire_builder_finish (&builder, &length) != DNSWIRE_OK)
            return;
        emit (buffer.data(), length);
        emittedCount++;
    }

    // False when the record had no room left in this datagram.
    bool write (dnswire_section section, const Record& record, bool cacheFlush, uint32_t ttl)
    {
        const bool written = record.write (builder, section, cacheFlush, ttl) == DNSWIRE_OK;
        hasRecords = hasRecords || written;
        return written;
    }

    // An answer that finds the datagram full goes at the start of the next one.
    void add (dnswire_section section, const Record& record, bool cacheFlush, uint32_t ttl)
    {
        int result = record.write (builder, section, cacheFlush, ttl);
        if (result == DNSWIRE_ERR_NOSPACE && section == DNSWIRE_SECTION_ANSWER && hasRecords)
        {
            flush();
            start();
            result = record.write (builder, section, cacheFlush, ttl);
        }
        if (result == DNSWIRE_OK)
            hasRecords = true;
    }

    size_t emitted() const { return emittedCount; }

private:
    const EmitFunction& emit;
    const uint16_t id;
    const std::vector<dnswire_question> questions;
    std::array<uint8_t, messageSize> buffer {};
    dnswire_builder builder {};
    bool hasRecords = false;
    size_t emittedCount = 0;
};

uint32_t ttlOnWire (const Record& record, bool legacy)
{
    return legacy && record.ttl > legacyTtl ? legacyTtl : record.ttl;
}

bool matches (const dnswire_question& q, const Record& record)
{
    return (q.type == record.type || q.type == DNSWIRE_TYPE_ANY)
           && (q.rrclass == DNSWIRE_CLASS_IN || q.rrclass == DNSWIRE_CLASS_ANY)
           && dnswire_name_equal (&q.name, &record.name);
}

// Whether `wanted` comes with `answer` as an additional record: RFC 6763 12,
// a PTR answer brings the instance's SRV and TXT, an SRV answer the host's
// address.
bool bringsAlong (const Record& answer, const Record& wanted)
{
    if (answer.type == DNSWIRE_TYPE_PTR && (wanted.type == DNSWIRE_TYPE_SRV || wanted.type == DNSWIRE_TYPE_TXT))
        return dnswire_name_equal (&wanted.name, &answer.target);
    if (answer.type == DNSWIRE_TYPE_SRV && wanted.type == DNSWIRE_TYPE_A)
        return dnswire_name_equal (&wanted.name, &answer.srv.target);
    return false;
}

// Marks what the records chosen in `from` bring along, leaving out the
// group's own answers and records already marked.
void bringAlong (const RecordList& records, const Choice& from, const Choice& group, Choice& additional)
{
    for (size_t i = 0; i < records.size(); i++)
    {
        if (! from[i])
            continue;
        for (size_t j = 0; j < records.size(); j++)
        {
            if (bringsAlong (*records[i], *records[j]) && ! group[j]
                && ! alreadyChosen (records, additional, *records[j]))
                additional[j] = true;
        }
    }
}

void chooseAdditionals (const RecordList& records, const Choice& group, Choice& additional)
{
    bringAlong (records, group, group, additional);
    // The addresses of the hosts that the additional SRV records name.
    bringAlong (records, additional, group, additional);
}

// Starts a datagram with the group's answers and the additional records they
// bring; false when any of them had no room. A record answered anywhere in
// the reply is never repeated as an additional one.
bool packGroup (Packer& packer, const RecordList& records, const Choice& answers, const Choice& group, bool legacy)
{
    Choice additional (records.size(), false);
    chooseAdditionals (records, group, additional);
    packer.start();
    bool fits = true;
    for (const dnswire_section section : { DNSWIRE_SECTION_ANSWER, DNSWIRE_SECTION_ADDITIONAL })
    {
        for (size_t i = 0; i < records.size(); i++)
        {
            const bool wanted = section == DNSWIRE_SECTION_ANSWER ? group[i] : additional[i] && ! answers[i];
            if (! wanted)
                continue;
            const Record& record = *records[i];
            if (! packer.write (section, record, record.unique && ! legacy, ttlOnWire (record, legacy)))
                fits = false;
        }
    }
    return fits;
}

// The query's questions, at most maxQuestions of them; none when they do not parse.
std::optional<std::vector<dnswire_question>> readQuestions (dnswire_reader& reader)
{
    std::vector<dnswire_question> questions;
    dnswire_question question;
    int got;
    while ((got = dnswire_reader_next_question (&reader, &question)) == 1)
    {
        if (questions.size() < maxQuestions)
            questions.push_back (question);
    }
    if (got < 0)
        return std::nullopt;
    return questions;
}

// The query's known answers, at most maxKnownAnswers of them; none when the
// rest of the message does not parse.
std::optional<std::vector<KnownAnswer>> readKnownAnswers (dnswire_reader& reader)
{
    std::vector<KnownAnswer> known;
    dnswire_record record;
    int got;
    while ((got = dnswire_reader_next_record (&reader, &record)) == 1)
    {
        if (record.section != DNSWIRE_SECTION_ANSWER || known.size() == maxKnownAnswers)
            continue;
        std::vector<uint8_t> rdata (maxKnownRdata);
        size_t written = 0;
        if (dnswire_record_rdata (&reader, &record, rdata.data(), rdata.size(), &written) != DNSWIRE_OK)
            continue;
        rdata.resize (written);
        known.push_back ({ record.name, record.type, record.ttl, std::move (rdata) });
    }
    if (got < 0)
        return std::nullopt;
    return known;
}

// Each record that answers a question, once, unless the querier holds it.
Choice chooseAnswers (const RecordList& records, const std::vector<dnswire_question>& questions,
                      const std::vector<KnownAnswer>& known)
{
    Choice answers (records.size(), false);
    for (const dnswire_question& question : questions)
    {
        for (size_t i = 0; i < records.size(); i++)
        {
            const Record& record = *records[i];
            if (! answers[i] && matches (question, record) && ! isKnown (record, known)
                && ! alreadyChosen (records, answers, record))
                answers[i] = true;
        }
    }
    return answers;
}

// Each datagram takes answers, in order, while they and their own additional
// records still fit, so every browse answer arrives with what a resolve would
// ask for.
void packAnswers (Packer& packer, const RecordList& records, const Choice& answers, bool legacy)
{
    Choice group (records.size(), false);
    size_t members = 0;
    for (size_t i = 0; i < records.size();)
    {
        if (! answers[i])
        {
            i++;
            continue;
        }
        group[i] = true;
        members++;
        if (members == 1 || packGroup (packer, records, answers, group, legacy))
        {
            i++;
            continue;
        }
        group[i] = false; // starts the next datagram
        packGroup (packer, records, answers, group, legacy);
        packer.flush();
        group.assign (records.size(), false);
        members = 0;
    }
    if (members > 0)
    {
        packGroup (packer, records, answers, group, legacy);
        packer.flush();
    }
}

size_t announceWithTtl (const RecordList& records, std::optional<uint32_t> ttl, const EmitFunction& emit)
{
    Choice chosen (records.size(), false);
    Packer packer (emit);
    packer.start();
    for (size_t i = 0; i < records.size(); i++)
    {
        const Record& record = *records[i];
        if (alreadyChosen (records, chosen, record))
            continue;
        chosen[i] = true;
        packer.add (DNSWIRE_SECTION_ANSWER, record, record.unique, ttl.value_or (record.ttl));
    }
    packer.flush();
    return packer.emitted();
}
} // namespace

size_t answerQuery (const RecordList& records, const uint8_t* query, size_t length, bool legacyUnicast,
                    const EmitFunction& emit)
{
    dnswire_reader reader;
    if (dnswire_reader_init (&reader, query, length) != DNSWIRE_OK)
        return 0;
    if ((reader.header.flags & DNSWIRE_FLAG_RESPONSE) || (reader.header.flags & opcodeMask) != 0)
        return 0;
    // A malformed query gets no answer.
    const auto questions = readQuestions (reader);
    if (! questions)
        return 0;
    const auto known = readKnownAnswers (reader);
    if (! known)
        return 0;
    const Choice answers = chooseAnswers (records, *questions, *known);
    if (std::find (answers.begin(), answers.end(), true) == answers.end())
        return 0;
    Packer packer (
        emit, legacyUnicast ? reader.header.id : 0, legacyUnicast ? *questions : std::vector<dnswire_question> {});
    packAnswers (packer, records, answers, legacyUnicast);
    return packer.emitted();
}

size_t announce (const RecordList& records, const EmitFunction& emit)
{
    return announceWithTtl (records, std::nullopt, emit);
}

size_t sayGoodbye (const RecordList& records, const EmitFunction& emit) { return announceWithTtl (records, 0, emit); }

} // namespace sim::mdns
