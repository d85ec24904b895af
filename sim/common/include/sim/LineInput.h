// Commands on a program's standard input: each line (a trailing carriage
// return dropped, empty lines skipped) goes to the handler, and its answer is
// written as one line on the standard output. At the input's end the
// program goes on without commands.
#pragma once

#include <functional>
#include <string>

#include "sim/Reactor.h"

namespace sim
{

void answerCommandLines (Reactor& reactor, std::function<std::string (const std::string&)> handler);

} // namespace sim
