// Fixture publications made with the real release generator and the test
// signing key (which only test builds accept), for the tests of the launcher's
// side: updating from a publication, checking it, running the workflow.
// Safe from any thread; two calls must not share a publication folder at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Gerador.hpp"
#include "Atualizacao/Manifesto.hpp"

// Path of the test key's PEM file among the fixtures.
std::string CaminhoDaChaveDeTeste();
// The test signing key, read from its fixture file (never created).
Assinatura::ChavePrivada ChaveDeTeste();

// Publishes `pastaDeBuild` into `pastaDePublicacao` (created when missing) as
// release `numero`, or as the previous number + 1 when absent, signed with the
// test key. Failures of the generator reach the caller unchanged.
Gerador::Contas Publicar(const std::string& pastaDeBuild, const std::string& pastaDePublicacao,
                         const std::string& versao, std::optional<int64_t> numero = std::nullopt,
                         const std::string& data = "2024-05-01");

// One publication of a build folder, as a test reads it back.
struct Publicada {
  std::filesystem::path build;  // what was published
  std::filesystem::path pasta;  // the publication folder
  Manifesto manifesto;
  // The publication path of the first chunk of a file of the build (a
  // failure of the test, and "", when the release has no such file).
  std::string Pedaco(const std::string& arquivo) const;
  // The bytes of a published file: "manifesto.json", a chunk's path.
  std::string Bytes(const std::string& publicado) const;
};
// Publishes `build` into `pasta` as `Publicar` does.
Publicada PublicarBuild(const std::filesystem::path& build, const std::filesystem::path& pasta,
                        const std::string& versao, std::optional<int64_t> numero = std::nullopt);
