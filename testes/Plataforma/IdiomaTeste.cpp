#include "Plataforma/Idioma.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apoio/VariavelDeAmbiente.hpp"

namespace {

TEST(Idioma, DoNomeDoLocal) {
  const struct {
    std::string local;
    std::optional<uint16_t> esperado;
  } casos[] = {
      {"ja_JP.UTF-8", 0x0411},
      {"ja", 0x0411},
      {"pt_BR.UTF-8", 0x0416},
      {"pt_BR", 0x0416},
      {"pt_br.utf8", 0x0416},
      {"pt_PT.UTF-8", 0x0816},
      {"pt_PT@euro", 0x0816},
      {"pt", 0x0816},
      {"th_TH.UTF-8", 0x041E},
      {"en_US.UTF-8", 0x0409},
      {"en_GB", 0x0409},
      {"de_DE.UTF-8@euro", 0x0407},
      {"fr_FR.UTF-8", 0x0409},
      {"fil_PH", 0x0409},
      {"es_419", 0x0409},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
      {"p", std::nullopt},
      {"pt_", std::nullopt},
      {"pt-BR", std::nullopt},
      {"/usr/lib/locale/pt_BR", std::nullopt},
      {"1234", std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.local);
    EXPECT_EQ(Idioma::DoLocal(caso.local), caso.esperado);
  }
}

#ifndef _WIN32
// Windows answers from the user's settings, not from the environment.
TEST(Idioma, DaInterfaceOlhaAPrimeiraVariavelDefinida) {
  using Valor = std::optional<std::string>;
  const struct {
    const char* nome;
    Valor todas, mensagens, lang;
    std::optional<uint16_t> esperado;
  } casos[] = {
      {"LC_ALL primeiro", "ja_JP.UTF-8", "th_TH.UTF-8", "de_DE.UTF-8", 0x0411},
      {"depois LC_MESSAGES", std::nullopt, "th_TH.UTF-8", "de_DE.UTF-8", 0x041E},
      {"vazia não conta", "", "", "pt_BR.UTF-8", 0x0416},
      {"só LANG", std::nullopt, std::nullopt, "de_DE.UTF-8", 0x0407},
      // The first one set decides, even when it names no language.
      {"C esconde o resto", "C", "ja_JP.UTF-8", "pt_BR.UTF-8", std::nullopt},
      {"POSIX em LC_MESSAGES", std::nullopt, "POSIX", "pt_BR.UTF-8", std::nullopt},
      {"ilegível", std::nullopt, std::nullopt, "???", std::nullopt},
      {"nenhuma", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    VariavelDeAmbiente todas("LC_ALL", caso.todas), mensagens("LC_MESSAGES", caso.mensagens),
        lang("LANG", caso.lang);
    EXPECT_EQ(Idioma::DaInterface(), caso.esperado);
  }
}

#endif

}  // namespace
