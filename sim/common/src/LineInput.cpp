/*
 * Hooks standard input into the reactor and answers it line by line. Each readable event does a
 * single read into a buffer that lives as long as the callback, so a line split over several reads
 * waits there for its newline, and one read may also yield several answers.
 */
#include "sim/LineInput.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace sim
{

void answerCommandLines (Reactor& reactor, std::function<std::string (const std::string&)> handler)
{
    auto pending = std::make_shared<std::string>();
    reactor.watch (STDIN_FILENO, [&reactor, pending, handler = std::move (handler)] {
        char chunk[4096];
        const ssize_t n = ::read (STDIN_FILENO, chunk, sizeof chunk);
        // Without unwatching, poll would report the ended input as ready in every round.
        if (n <= 0)
        {
            reactor.unwatch (STDIN_FILENO);
            return;
        }
        pending->append (chunk, (size_t) n);
        for (size_t end; (end = pending->find ('\n')) != std::string::npos;)
        {
            std::string line = pending->substr (0, end);
            pending->erase (0, end + 1);
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            const std::string answer = handler (line);
            std::printf ("%s\n", answer.c_str());
            // Output to a pipe is block-buffered, so an unflushed answer would not reach a waiting
            // reader.
            std::fflush (stdout);
        }
    });
}

} // namespace sim
