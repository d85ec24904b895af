// The texts that document the simulator's control input and its devices'
// behaviour (brolix-sim --help and the README say the same).
#pragma once

#include <string>

namespace sim::program
{

const char* controlUsage();
const char* deviceBehaviourText();

} // namespace sim::program
