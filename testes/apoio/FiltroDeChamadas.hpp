// A system-call filter on the calling process, for NoFilho's `preparar` in
// the tests that make some calls fail. It stays with the process, so it goes
// only into a child.
#pragma once

#include <linux/filter.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Puts a filter that lets every call through except where `regras` decide
// otherwise: they run with the call's number loaded, once the architecture is
// known to be x86-64, and each of their paths ends in a return. `recusa` names
// what the filter refuses, for the reason to skip that comes back when the
// system does not take the filter.
std::optional<std::string> PorFiltroDeChamadas(const std::vector<sock_filter>& regras, std::string_view recusa);
