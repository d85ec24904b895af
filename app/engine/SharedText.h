// Thread: both. A value written by one thread and read by another.
#pragma once

#include <mutex>
#include <string>
#include <utility>

/** A value behind a short lock: the writer replaces it whole, the reader takes
    a copy, so neither ever sees half a value nor waits longer than a copy.
*/
template <typename Value>
class SharedValue
{
public:
    SharedValue() = default;
    explicit SharedValue (Value initial) : value (std::move (initial)) {}

    SharedValue (const SharedValue&) = delete;
    SharedValue& operator= (const SharedValue&) = delete;

    void set (Value newValue)
    {
        std::lock_guard<std::mutex> hold (lock);
        std::swap (value, newValue);
    }

    Value get() const
    {
        std::lock_guard<std::mutex> hold (lock);
        return value;
    }

private:
    mutable std::mutex lock;
    Value value;
};

/** A UTF-8 text shared so. */
using SharedText = SharedValue<std::string>;
