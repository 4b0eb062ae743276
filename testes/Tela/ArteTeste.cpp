// The pictures the screen draws are embedded in the executable, each a PNG of
// the exact size that the screen's slice tables and layout count on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Plataforma/Recursos.hpp"

namespace {

struct Imagem {
  const char* nome;
  std::uint32_t largura;
  std::uint32_t altura;
};

constexpr Imagem kImagens[] = {
    {"janela", 932, 480},
    {"faixa", 1450, 104},
    {"barra_trilho", 1496, 133},
    {"barra_cheio", 1430, 75},
    {"btn_ouro", 838, 200},
    {"btn_azul", 811, 195},
    {"btn_opcoes", 265, 264},
    {"fundo", 1280, 720},
    {"logo", 300, 150},
    {"sublinhado", 508, 121},
    {"janela_min", 179, 177},
    {"janela_fechar", 179, 177},
    {"cartao_atualizacao", 544, 184},
    {"cartao_mundo", 544, 184},
    {"selo_pronto", 284, 293},
    {"caixa", 145, 144},
    {"caixa_marcada", 145, 144},
    {"icone", 64, 64},
};

std::uint32_t Grande(std::string_view bytes, std::size_t onde) {
  std::uint32_t valor = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    valor = (valor << 8) | static_cast<unsigned char>(bytes[onde + i]);
  }
  return valor;
}

TEST(Arte, CadaImagemEmbutidaEUmPngDoSeuTamanho) {
  // The signature, then the first chunk: 13 bytes of IHDR that begin with
  // the width and the height, most significant byte first.
  constexpr std::string_view kAssinatura("\x89PNG\r\n\x1a\n", 8);
  for (const Imagem& imagem : kImagens) {
    const std::string nome = std::string("arte/") + imagem.nome + ".png";
    SCOPED_TRACE(nome);
    const auto bytes = Recursos::Achar(nome);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GE(bytes->size(), 33u);
    EXPECT_EQ(bytes->substr(0, 8), kAssinatura);
    EXPECT_EQ(Grande(*bytes, 8), 13u);
    EXPECT_EQ(bytes->substr(12, 4), "IHDR");
    EXPECT_EQ(Grande(*bytes, 16), imagem.largura);
    EXPECT_EQ(Grande(*bytes, 20), imagem.altura);
  }
}

}  // namespace
