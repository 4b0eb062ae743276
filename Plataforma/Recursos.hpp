// The files embedded in the executable, found by their resource names
// ("raylib.dll", "fontes/Cinzel-Bold.ttf", "arte/….png").
//
// The build links the bytes into the executable (see cmake/Recursos.cmake);
// the generated code announces each file with `Registrar` while the program
// starts, before `main`. An executable linked without them simply has none.
//
// `Registrar` belongs to start-up (or to a test that runs alone); `Achar` is
// safe from any thread once `main` has begun. The bytes live as long as the
// program and are never copied.
#pragma once

#include <optional>
#include <string_view>

namespace Recursos {

// The bytes of the resource `nome` (exact, case-sensitive); absent when the
// executable holds no such resource.
std::optional<std::string_view> Achar(std::string_view nome);

// Makes `bytes` the resource `nome`, replacing one of that name. The bytes
// must outlive every use of the resource.
void Registrar(std::string_view nome, std::string_view bytes);

}  // namespace Recursos
