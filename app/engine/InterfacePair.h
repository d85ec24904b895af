// Thread: any (a pure function of its arguments).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

/** The primary and secondary Velo interface names ("None" for none). */
using InterfacePair = std::pair<std::string, std::string>;

/** The pair start-up applies instead of a configuration that names no
    interface ("none" twice, in any letter case) or one interface twice: the
    named interface, else the first option, as primary and "None" as
    secondary. Nothing for a configuration that needs no correction.
*/
std::optional<InterfacePair> correctedInterfacePair (const InterfacePair& configured,
                                                     const std::vector<std::string>& options);
