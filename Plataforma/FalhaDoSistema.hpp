// The mapping of system error numbers to failures: a refusal of access
// (EACCES, EPERM) is `AcessoNegado`, every other file error `FalhaDeArquivo`;
// a full disk or quota (ENOSPC, EDQUOT) is marked `Falha::FaltouEspaco`.
#pragma once

#include <source_location>
#include <string_view>

#include "Plataforma/Falha.hpp"

// Raises the failure for `erro` (an errno value); the message is
// `contexto` + ": " + the system's text.
[[noreturn]] void FalhaDoSistema(int erro, std::string_view contexto,
                                 std::source_location onde = std::source_location::current());
// The same for the current errno.
[[noreturn]] void FalhaDoSistema(std::string_view contexto,
                                 std::source_location onde = std::source_location::current());
