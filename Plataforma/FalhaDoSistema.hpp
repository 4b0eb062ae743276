// The mapping of system error numbers to failures: a refusal of access
// (EACCES, EPERM) is `AcessoNegado`, every other file error `FalhaDeArquivo`;
// a full disk or quota (ENOSPC, EDQUOT) is marked `Falha::FaltouEspaco`.
// On Windows the system's own error codes map the same way: a refused access
// (ERROR_ACCESS_DENIED, ERROR_NETWORK_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD)
// is `AcessoNegado`, a full disk or quota (ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL, ERROR_DISK_QUOTA_EXCEEDED) is marked, and every other
// code, a sharing violation included, is `FalhaDeArquivo`.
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

#ifdef _WIN32
// Raises the failure for a Windows error code (what GetLastError gives); the
// message is `contexto` + ": " + the system's text for it.
[[noreturn]] void FalhaDoWindows(unsigned long codigo, std::string_view contexto,
                                 std::source_location onde = std::source_location::current());
// The same for GetLastError() now.
[[noreturn]] void FalhaDoWindows(std::string_view contexto,
                                 std::source_location onde = std::source_location::current());
#endif
