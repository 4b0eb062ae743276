#include "Atualizacao/Cortador.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "apoio/Aleatorio.hpp"
#include "Plataforma/Falha.hpp"

namespace {

constexpr int64_t kMinimo = Cortador::kMinimo;
constexpr int64_t kNormal = Cortador::kNormal;
constexpr int64_t kMaximo = Cortador::kMaximo;
constexpr int64_t kMiB = 1 << 20;

// SplitMix64 written as the usual generator, apart from the table builder.
std::array<uint64_t, 256> TabelaIndependente() {
  uint64_t estado = 0;
  for (char letra : std::string_view("VENDRALE")) estado = (estado << 8) | uint8_t(letra);
  std::array<uint64_t, 256> tabela{};
  for (auto& entrada : tabela) {
    estado += 0x9E3779B97F4A7C15ull;
    uint64_t z = estado;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    entrada = z ^ (z >> 31);
  }
  return tabela;
}

const std::array<uint64_t, 256> kT = TabelaIndependente();

uint64_t Passo(uint64_t h, uint8_t byte) { return (h << 1) + kT[byte]; }

// The cut rule spelled out plainly: the oracle for the fast one.
int32_t CorteDeReferencia(std::string_view v) {
  const int64_t n = int64_t(v.size());
  if (n <= kMinimo) return int32_t(n);
  uint64_t h = 0;
  for (int64_t i = kMinimo; i < std::min(n, kMaximo); ++i) {
    h = Passo(h, uint8_t(v[i]));
    int zeros = i < kNormal ? 21 : 19;
    if ((h >> (64 - zeros)) == 0) return int32_t(i + 1);
  }
  return int32_t(std::min(n, kMaximo));
}

using Cortes = std::vector<std::pair<int64_t, int32_t>>;

// What the chunk sequence must give: the cut rule applied again and again to
// the whole remaining content.
Cortes CortesEsperados(std::string_view conteudo) {
  Cortes cortes;
  for (int64_t p = 0; p < int64_t(conteudo.size());) {
    int32_t l = Cortador::Corte(conteudo.substr(p));
    cortes.emplace_back(p, l);
    p += l;
  }
  return cortes;
}

// Hands out bytes in reads of the given sizes (cycled) and checks the refill
// rule: no read after the end was reported, and no refill begun while the
// sequence still held 4 MiB or more that it had not yielded.
class FluxoNaMemoria : public FluxoDeLeitura {
 public:
  explicit FluxoNaMemoria(std::string_view dados,
                          std::vector<size_t> tamanhos = {std::numeric_limits<size_t>::max()})
      : dados_(dados), tamanhos_(std::move(tamanhos)) {}

  size_t Ler(char* destino, size_t maximo) override {
    ++leituras_;
    EXPECT_FALSE(terminou_) << "leitura depois do fim";
    // A refill starts only when less than 4 MiB is left to cut; once started it
    // reads on until the buffer is full.
    if (consumido != consumidoNaLeitura_) {
      EXPECT_LT(entregue_ - consumido, kMaximo) << "leitura com 4 MiB ainda por cortar";
    }
    consumidoNaLeitura_ = consumido;
    if (falharNa_ && leituras_ == *falharNa_)
      throw Falha(TipoDeFalha::FalhaDeArquivo, "disco sumiu");
    size_t n =
        std::min({maximo, tamanhos_[leituras_ % tamanhos_.size()], dados_.size() - entregue_});
    std::copy_n(dados_.data() + entregue_, n, destino);
    entregue_ += n;
    terminou_ = n == 0;
    return n;
  }

  bool Terminou() const { return terminou_; }
  int64_t Entregue() const { return int64_t(entregue_); }
  int Leituras() const { return leituras_; }
  void FalharNa(int leitura) { falharNa_ = leitura; }

  // Where the consumer stands (offset past the last chunk it was given).
  int64_t consumido = 0;

 private:
  std::string_view dados_;
  std::vector<size_t> tamanhos_;
  size_t entregue_ = 0;
  int64_t consumidoNaLeitura_ = -1;
  int leituras_ = 0;
  bool terminou_ = false;
  std::optional<int> falharNa_;
};

// Runs a whole sequence, checking every element against the content.
Cortes Enumerar(FluxoNaMemoria& fluxo, std::string_view conteudo) {
  Cortes cortes;
  for (const Cortador::Elemento& e : Cortador::Partir(fluxo)) {
    EXPECT_TRUE(fluxo.Terminou() || fluxo.Entregue() - e.Posicao >= kMaximo)
        << "corte com menos de 4 MiB à frente em " << e.Posicao;
    EXPECT_LE(e.Dados.size(), size_t(Cortador::kBuffer));
    EXPECT_EQ(e.Bytes(), conteudo.substr(e.Posicao, e.Tamanho)) << "em " << e.Posicao;
    cortes.emplace_back(e.Posicao, e.Tamanho);
    fluxo.consumido = e.Posicao + e.Tamanho;
    if (testing::Test::HasFailure()) break;  // one report, not one per chunk
  }
  return cortes;
}

// A byte value whose runs never pass either bit test: the gear hash of a run
// of x is x's entry times 2^(m+1) - 1, settling at minus the entry.
uint8_t ByteSemCorte() {
  for (int x = 0; x < 256; ++x) {
    uint64_t h = 0;
    bool corta = false;
    for (int m = 0; m < 64; ++m) corta |= (h = Passo(h, uint8_t(x))) < (uint64_t{1} << 45);
    if (!corta) return uint8_t(x);
  }
  ADD_FAILURE() << "nenhum byte sem corte";
  return 0;
}

}  // namespace

TEST(Cortador, TabelaSaoAsSaidasDoSplitMix64) {
  EXPECT_EQ(Cortador::Montar(), kT);
  EXPECT_EQ(Cortador::Tabela(), kT);
  EXPECT_EQ(&Cortador::Tabela(), &Cortador::Tabela());
  // Output 1, not the seed, is entry 0.
  EXPECT_EQ(Cortador::Tabela()[0], 0x95E625D9431FAA69ull);
  EXPECT_EQ(Cortador::Tabela()[255], 0xE2174C8920F1E6AFull);
}

TEST(Cortador, VistaSemCorte) {
  const uint8_t x = ByteSemCorte();
  struct Caso {
    int64_t tamanho, esperado;
  } casos[] = {
      {0, 0},
      {1, 1},
      {kMinimo, kMinimo},
      {kMinimo + 1, kMinimo + 1},
      {kNormal - 1, kNormal - 1},
      {kNormal, kNormal},
      {kNormal + 1, kNormal + 1},
      {3 * kMiB, 3 * kMiB},
      {kMaximo, kMaximo},
      {kMaximo + 1, kMaximo},
      {6 * kMiB, kMaximo},
  };
  std::string dados(6 * kMiB, char(x));
  for (auto [tamanho, esperado] : casos) {
    EXPECT_EQ(Cortador::Corte(std::string_view(dados).substr(0, tamanho)), esperado) << tamanho;
  }
}

// Runs of a byte without cuts, then three bytes chosen so that h ends either
// below 2^43 (cuts anywhere) or in [2^43, 2^45) (cuts only from the normal
// size on), and no cut in the run that follows.
TEST(Cortador, TesteDeBitsMudaNoTamanhoNormal) {
  const uint8_t x = ByteSemCorte();
  const uint64_t constante = 0 - kT[x];  // h inside a long run of x
  auto semCorteDepois = [&](uint64_t h) {
    for (int m = 0; m < 64; ++m)
      if ((h = Passo(h, x)) < (uint64_t{1} << 45)) return false;
    return true;
  };
  std::optional<std::array<uint8_t, 3>> estrito, folgado;
  for (int y = 0; y < 256 && !(estrito && folgado); ++y) {
    uint64_t h1 = Passo(constante, uint8_t(y));
    if (h1 < (uint64_t{1} << 45)) continue;
    for (int z = 0; z < 256; ++z) {
      uint64_t h2 = Passo(h1, uint8_t(z));
      if (h2 < (uint64_t{1} << 45)) continue;
      for (int w = 0; w < 256; ++w) {
        uint64_t h3 = Passo(h2, uint8_t(w));
        auto& alvo = h3 < (uint64_t{1} << 43) ? estrito : folgado;
        if (h3 >= (uint64_t{1} << 45) || alvo || !semCorteDepois(h3)) continue;
        // Resetting h at the normal size would have to miss this cut.
        if (Passo(0, uint8_t(w)) < (uint64_t{1} << 45)) continue;
        alvo = std::array<uint8_t, 3>{uint8_t(y), uint8_t(z), uint8_t(w)};
      }
    }
  }
  ASSERT_TRUE(estrito && folgado);

  struct Caso {
    const char* nome;
    std::array<uint8_t, 3> padrao;
    int64_t ultimo;  // index of the pattern's last byte
    int64_t tamanho, esperado;
  } casos[] = {
      {"estrito antes do normal", *estrito, 700'000, kNormal, 700'001},
      {"folgado antes do normal", *folgado, 700'000, kNormal, kNormal},
      {"folgado no normal, h atravessa", *folgado, kNormal, 2 * kMiB, kNormal + 1},
      {"folgado depois do normal", *folgado, 3 * kMiB, 5 * kMiB, 3 * kMiB + 1},
      {"estrito no último índice estrito", *estrito, kNormal - 1, 2 * kMiB, kNormal},
      {"folgado no último índice estrito", *folgado, kNormal - 1, kNormal + 1, kNormal + 1},
  };
  for (const auto& caso : casos) {
    // The first kMinimo bytes never enter the hash, whatever they are.
    std::string dados =
        Aleatorio(kMinimo, caso.ultimo) + std::string(caso.tamanho - kMinimo, char(x));
    for (int k = 0; k < 3; ++k) dados[caso.ultimo - 2 + k] = char(caso.padrao[k]);
    EXPECT_EQ(Cortador::Corte(dados), caso.esperado) << caso.nome;
    EXPECT_EQ(CorteDeReferencia(dados), caso.esperado) << caso.nome;
  }
}

TEST(Cortador, CorteIgualAoDeReferenciaEmDadosAleatorios) {
  const std::string dados = Aleatorio(40 * kMiB, 7);
  std::mt19937_64 gerador(11);
  int antesDoNormal = 0, depoisDoNormal = 0;
  for (int64_t p = 0; p < int64_t(dados.size());) {
    std::string_view resto = std::string_view(dados).substr(p);
    int32_t l = Cortador::Corte(resto);
    ASSERT_EQ(l, CorteDeReferencia(resto)) << "em " << p;
    (l <= kNormal ? antesDoNormal : depoisDoNormal)++;
    // Shorter views of the same bytes, ending anywhere up to past the maximum.
    auto curta = resto.substr(0, gerador() % (kMaximo + 1000));
    ASSERT_EQ(Cortador::Corte(curta), CorteDeReferencia(curta)) << "em " << p;
    p += l;
  }
  // Both bit tests made cuts.
  EXPECT_GT(antesDoNormal, 1);
  EXPECT_GT(depoisDoNormal, 1);
}

TEST(Cortador, PrimeirosBytesDoPedacoNaoContam) {
  std::string a = Aleatorio(3 * kMiB, 1);
  std::string b = a;
  std::string outros = Aleatorio(kMinimo, 2);
  std::copy(outros.begin(), outros.end(), b.begin());
  EXPECT_EQ(Cortador::Corte(a), Cortador::Corte(b));
  // Byte kMinimo is the first that counts.
  b[kMinimo] = char(a[kMinimo] ^ 1);
  EXPECT_EQ(CorteDeReferencia(b), Cortador::Corte(b));
}

TEST(Cortador, PartirDaOsMesmosCortesQualquerQueSejaALeitura) {
  const std::string aleatorio = Aleatorio(21 * kMiB, 3);
  const std::vector<size_t> tudo = {std::numeric_limits<size_t>::max()};
  const std::vector<size_t> umByte = {1};
  const std::vector<size_t> impares = {1, 4093, 65537, 3, 1048573, 7};
  struct Caso {
    int64_t tamanho;
    std::vector<size_t> leituras;
  } casos[] = {
      {0, tudo},
      {0, umByte},
      {1, tudo},
      {kMinimo, tudo},
      {kMinimo + 1, tudo},
      {5 * kMiB, tudo},
      {5 * kMiB, umByte},
      {21 * kMiB, tudo},
      {21 * kMiB, umByte},
      {21 * kMiB, impares},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(testing::Message() << caso.tamanho << " bytes, " << caso.leituras.size()
                                    << " tamanhos de leitura, o primeiro " << caso.leituras[0]);
    std::string_view conteudo = std::string_view(aleatorio).substr(0, caso.tamanho);
    FluxoNaMemoria fluxo(conteudo, caso.leituras);
    Cortes cortes = Enumerar(fluxo, conteudo);
    EXPECT_EQ(cortes, CortesEsperados(conteudo));

    int64_t soma = 0;
    for (size_t k = 0; k < cortes.size(); ++k) {
      auto [posicao, tamanho] = cortes[k];
      EXPECT_EQ(posicao, soma);
      EXPECT_LE(tamanho, kMaximo);
      EXPECT_GE(tamanho, k + 1 < cortes.size() ? kMinimo + 1 : 1);
      soma += tamanho;
    }
    EXPECT_EQ(soma, caso.tamanho);
  }
}

TEST(Cortador, FalhaDaLeituraChegaAoConsumidorEEncerra) {
  const std::string conteudo = Aleatorio(20 * kMiB, 5);
  // Reads of 1 MiB: the first 8 fill the buffer, the 12th falls in a refill.
  FluxoNaMemoria fluxo(conteudo, {size_t(kMiB)});
  fluxo.FalharNa(12);
  auto sequencia = Cortador::Partir(fluxo);
  auto it = sequencia.begin();
  int pedacos = 0;
  try {
    for (; it != sequencia.end(); ++it) {
      ++pedacos;
      fluxo.consumido = it->Posicao + it->Tamanho;
    }
    ADD_FAILURE() << "a falha não chegou";
  } catch (const Falha& falha) {
    EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
    EXPECT_EQ(falha.Mensagem(), "disco sumiu");
  }
  EXPECT_GT(pedacos, 0);
  // The sequence has ended: nothing more comes, even when asked again.
  EXPECT_TRUE(it == sequencia.end());
  ++it;
  EXPECT_TRUE(it == sequencia.end());
  EXPECT_EQ(fluxo.Leituras(), 12);
}

TEST(Cortador, NovaEnumeracaoSegueDeOndeOFluxoEsta) {
  const std::string conteudo = Aleatorio(20 * kMiB, 9);
  FluxoNaMemoria fluxo(conteudo);
  auto sequencia = Cortador::Partir(fluxo);
  for (const auto& e : sequencia) {
    EXPECT_EQ(e.Posicao, 0);
    break;
  }
  // The first enumeration filled one buffer, so the second begins after it.
  const int64_t lido = fluxo.Entregue();
  ASSERT_EQ(lido, Cortador::kBuffer);
  fluxo.consumido = lido;
  Cortes segunda;
  for (const auto& e : sequencia) {
    segunda.emplace_back(e.Posicao, e.Tamanho);
    fluxo.consumido = lido + e.Posicao + e.Tamanho;
  }
  EXPECT_EQ(segunda, CortesEsperados(std::string_view(conteudo).substr(lido)));
}
