// ComandosDoEditor: the publisher's commands of the entry point: print the
// public key of a signing key, sign a manifest, check a publication,
// generate a release. Output on standard output, refusals on standard error;
// each returns its exit code (see Program.hpp). Errors inside a step raise.
// Run on the main thread.
#pragma once

#include <string>
#include <vector>

namespace ComandosDoEditor {

int ChavePublica(const std::string& chave);
int AssinarManifesto(const std::string& manifesto, const std::vector<std::string>& restantes);
int ConferirVersao(const std::string& publicacao, bool producao);
int Gerar(const std::string& build, const std::string& saida, const std::vector<std::string>& restantes);

}  // namespace ComandosDoEditor
