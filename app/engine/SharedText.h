// Thread: both. A text written by one thread and read by another.
#pragma once

#include <mutex>
#include <string>

/** A UTF-8 text behind a short lock: the writer replaces it whole, the reader
    takes a copy, so neither ever sees half a text nor waits longer than a copy.
*/
class SharedText
{
public:
    SharedText() = default;
    explicit SharedText (std::string initial) : text (std::move (initial)) {}

    SharedText (const SharedText&) = delete;
    SharedText& operator= (const SharedText&) = delete;

    void set (std::string newText)
    {
        std::lock_guard<std::mutex> hold (lock);
        text.swap (newText);
    }

    std::string get() const
    {
        std::lock_guard<std::mutex> hold (lock);
        return text;
    }

private:
    mutable std::mutex lock;
    std::string text;
};
