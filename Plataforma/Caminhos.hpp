// Path texts (UTF-8). Paths are joined with the system's separator; relative
// paths inside a game folder or a publication are always '/'-separated.
#pragma once

#include <string>
#include <string_view>

namespace Caminhos {

// The system's directory separator: '\\' on Windows, where '/' separates
// segments too (every function here takes either), '/' elsewhere.
#ifdef _WIN32
inline constexpr char kSeparador = '\\';
#else
inline constexpr char kSeparador = '/';
#endif

// `base` joined with `relativo` ('/'-separated), with exactly one separator
// between (separators at the start of `relativo` are dropped).
std::string Juntar(std::string_view base, std::string_view relativo);
// Absolute path, resolved against the current directory, with "." and ".."
// segments resolved and repeated separators folded. A trailing separator stays.
// Lexical only: links are not looked at. An empty path fails.
std::string Completo(std::string_view caminho);
// The path the system resolves `caminho` to, every link followed (as the
// system reports a running program's executable); `caminho` unchanged when
// it does not exist or cannot be resolved.
std::string Real(std::string_view caminho);
// The folder that holds `caminho` (empty when there is none): everything
// before the last separator, so "/a/b/" gives "/a/b"; the parent of a
// top-level entry is the root ("/", "C:\\"), which itself has none.
std::string Pai(std::string_view caminho);
// The last component of `caminho` (empty when it ends in a separator).
std::string Nome(std::string_view caminho);
// `caminho` without its trailing separators ("/" stays "/").
std::string SemSeparadorNoFim(std::string_view caminho);
// `caminho` without any trailing '/' or '\\' (a root becomes empty): the one
// spelling of a folder that is written with or without them, on any system.
std::string SemBarrasNoFim(std::string_view caminho);

}  // namespace Caminhos
