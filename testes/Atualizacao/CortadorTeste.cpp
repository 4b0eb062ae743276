#include "Atualizacao/Cortador.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Atualizacao/Sha256.hpp"
#include "apoio/Aleatorio.hpp"
#include "Plataforma/Cancelamento.hpp"
#include "Plataforma/Falha.hpp"

namespace {

using namespace std::chrono_literals;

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

// Counts the threads of the sequences (not the test's own) that have read
// from a test stream and not yet ended: a sequence that has ended, however it
// ended, leaves none.
std::atomic<int> linhasQueLeram{0};
struct MarcaDeLinha {
  bool leu = false;
  ~MarcaDeLinha() {
    if (leu) --linhasQueLeram;
  }
};
thread_local MarcaDeLinha marcaDeLinha;

void MarcarLinhaQueLe() {
  if (!marcaDeLinha.leu) {
    marcaDeLinha.leu = true;
    ++linhasQueLeram;
  }
}

// Hands out bytes in reads of the given sizes (cycled) and checks the reading
// rule: no read after the end was reported, and none while the sequence holds
// as many bytes beyond the consumer as its windows can.
class FluxoNaMemoria : public FluxoDeLeitura {
 public:
  explicit FluxoNaMemoria(std::string_view dados,
                          std::vector<size_t> tamanhos = {std::numeric_limits<size_t>::max()})
      : dados_(dados), tamanhos_(std::move(tamanhos)) {}

  size_t Ler(char* destino, size_t maximo) override {
    if (std::this_thread::get_id() != criador_) MarcarLinhaQueLe();
    const int leitura = ++leituras_;
    EXPECT_FALSE(terminou_) << "leitura depois do fim";
    // Reading runs ahead of the consumer, but only as far as the windows
    // reach: the bytes beyond the consumer all lie in windows still in use.
    EXPECT_LT(int64_t(entregue_) - consumido, int64_t(Cortador::kJanelas) * Cortador::kBuffer)
        << "leitura além do que as janelas guardam";
    if (falharNa_ && leitura == *falharNa_)
      throw Falha(TipoDeFalha::FalhaDeArquivo, "disco sumiu");
    if (aoLer_) aoLer_(leitura);
    const size_t entregue = entregue_;
    size_t n = std::min({maximo, tamanhos_[leitura % tamanhos_.size()], dados_.size() - entregue});
    std::copy_n(dados_.data() + entregue, n, destino);
    entregue_ = entregue + n;
    terminou_ = n == 0;
    return n;
  }

  bool Terminou() const { return terminou_; }
  int64_t Entregue() const { return int64_t(entregue_); }
  int Leituras() const { return leituras_; }
  void FalharNa(int leitura) { falharNa_ = leitura; }
  // Runs at the given read, on the reading thread, before the bytes go.
  void AoLer(std::function<void(int)> aoLer) { aoLer_ = std::move(aoLer); }

  // Where the consumer stands (offset past the last chunk it was given).
  std::atomic<int64_t> consumido = 0;

 private:
  std::string_view dados_;
  std::vector<size_t> tamanhos_;
  // Read by the consumer while the sequence's thread reads.
  std::atomic<size_t> entregue_ = 0;
  std::atomic<int> leituras_ = 0;
  std::atomic<bool> terminou_ = false;
  std::optional<int> falharNa_;
  std::function<void(int)> aoLer_;
  const std::thread::id criador_ = std::this_thread::get_id();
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

// Three bytes that, after a long run of the byte without cuts, leave h below
// 2^43 (`Estrito`: a cut anywhere) or in [2^43, 2^45) (`Folgado`: a cut only
// from the normal size on), with no cut in the run that follows.
struct Padroes {
  std::array<uint8_t, 3> Estrito, Folgado;
};

const Padroes& PadroesDeCorte() {
  static const Padroes padroes = [] {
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
    if (!estrito || !folgado) ADD_FAILURE() << "padrões não encontrados";
    return Padroes{estrito.value_or(std::array<uint8_t, 3>{}), folgado.value_or(std::array<uint8_t, 3>{})};
  }();
  return padroes;
}

// `tamanho` bytes: random ones up to the minimum (they never enter the hash,
// whatever they are), then a run of the byte without cuts, with `padrao` put
// so that its last byte lies at index `ultimo`.
std::string ComPadrao(const std::array<uint8_t, 3>& padrao, int64_t ultimo, int64_t tamanho) {
  std::string dados = Aleatorio(kMinimo, uint64_t(ultimo)) + std::string(tamanho - kMinimo, char(ByteSemCorte()));
  for (int k = 0; k < 3; ++k) dados[ultimo - 2 + k] = char(padrao[k]);
  return dados;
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
  const auto& [estrito, folgado] = PadroesDeCorte();
  struct Caso {
    const char* nome;
    std::array<uint8_t, 3> padrao;
    int64_t ultimo;  // index of the pattern's last byte
    int64_t tamanho, esperado;
  } casos[] = {
      {"estrito antes do normal", estrito, 700'000, kNormal, 700'001},
      {"folgado antes do normal", folgado, 700'000, kNormal, kNormal},
      {"folgado no normal, h atravessa", folgado, kNormal, 2 * kMiB, kNormal + 1},
      {"folgado depois do normal", folgado, 3 * kMiB, 5 * kMiB, 3 * kMiB + 1},
      {"estrito no último índice estrito", estrito, kNormal - 1, 2 * kMiB, kNormal},
      {"folgado no último índice estrito", folgado, kNormal - 1, kNormal + 1, kNormal + 1},
  };
  for (const auto& caso : casos) {
    const std::string dados = ComPadrao(caso.padrao, caso.ultimo, caso.tamanho);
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
  const std::string semCorte(2 * kMaximo, char(ByteSemCorte()));
  const auto& [estrito, folgado] = PadroesDeCorte();
  // Cuts exactly where the stricter bit test gives way to the looser one.
  const std::string estritoNaTroca = ComPadrao(estrito, kNormal - 1, 2 * kMiB) + aleatorio.substr(0, 3 * kMiB);
  const std::string folgadoNaTroca = ComPadrao(folgado, kNormal, 2 * kMiB) + aleatorio.substr(0, 3 * kMiB);
  // Ends where the content itself cuts: a chunk that no maximum and no end cut.
  const Cortes deAleatorio = CortesEsperados(aleatorio);
  auto corteDoConteudo = std::find_if(deAleatorio.begin() + 2, deAleatorio.end(),
                                      [](const auto& corte) { return corte.second < kMaximo; });
  ASSERT_NE(corteDoConteudo, deAleatorio.end());
  const std::string_view terminaNumCorte =
      std::string_view(aleatorio).substr(0, corteDoConteudo->first + corteDoConteudo->second);

  const std::vector<size_t> tudo = {std::numeric_limits<size_t>::max()};
  const std::vector<size_t> umByte = {1};
  const std::vector<size_t> impares = {1, 4093, 65537, 3, 1048573, 7};
  auto de = [&](int64_t tamanho) { return std::string_view(aleatorio).substr(0, tamanho); };
  struct Caso {
    const char* nome;
    std::string_view conteudo;
    std::vector<size_t> leituras;
    std::optional<int64_t> primeiro = std::nullopt;  // the first chunk's length, where the case is about it
  } casos[] = {
      {"vazio", de(0), tudo},
      {"vazio", de(0), umByte},
      {"um byte", de(1), tudo},
      {"abaixo do mínimo", de(kMinimo - 1), tudo, kMinimo - 1},
      {"no mínimo", de(kMinimo), tudo, kMinimo},
      {"um byte além do mínimo", de(kMinimo + 1), tudo},
      {"sem corte até a troca", std::string_view(semCorte).substr(0, kNormal), tudo, kNormal},
      {"sem corte, um byte além da troca", std::string_view(semCorte).substr(0, kNormal + 1), tudo, kNormal + 1},
      {"corte estrito no último byte antes da troca", estritoNaTroca, tudo, kNormal},
      {"corte estrito no último byte antes da troca", estritoNaTroca, umByte, kNormal},
      {"corte folgado no primeiro byte da troca", folgadoNaTroca, impares, kNormal + 1},
      {"sem corte, um máximo", std::string_view(semCorte).substr(0, kMaximo), tudo, kMaximo},
      {"sem corte, um byte além do máximo", std::string_view(semCorte).substr(0, kMaximo + 1), impares, kMaximo},
      {"sem corte, dois máximos numa janela", semCorte, umByte, kMaximo},
      {"termina num corte do conteúdo", terminaNumCorte, tudo},
      {"termina num corte do conteúdo", terminaNumCorte, impares},
      {"uma janela e um byte", de(Cortador::kBuffer + 1), tudo},
      {"5 MiB", de(5 * kMiB), tudo},
      {"5 MiB", de(5 * kMiB), umByte},
      {"21 MiB", de(21 * kMiB), tudo},
      {"21 MiB", de(21 * kMiB), umByte},
      {"21 MiB", de(21 * kMiB), impares},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(testing::Message() << caso.nome << ": " << caso.conteudo.size() << " bytes, "
                                    << caso.leituras.size() << " tamanhos de leitura, o primeiro "
                                    << caso.leituras[0]);
    FluxoNaMemoria fluxo(caso.conteudo, caso.leituras);
    Cortes cortes = Enumerar(fluxo, caso.conteudo);
    EXPECT_EQ(cortes, CortesEsperados(caso.conteudo));
    if (caso.primeiro) {
      ASSERT_FALSE(cortes.empty());
      EXPECT_EQ(cortes[0].second, *caso.primeiro);
    }
    EXPECT_EQ(linhasQueLeram, 0);

    int64_t soma = 0;
    for (size_t k = 0; k < cortes.size(); ++k) {
      auto [posicao, tamanho] = cortes[k];
      EXPECT_EQ(posicao, soma);
      EXPECT_LE(tamanho, kMaximo);
      EXPECT_GE(tamanho, k + 1 < cortes.size() ? kMinimo + 1 : 1);
      soma += tamanho;
    }
    EXPECT_EQ(soma, int64_t(caso.conteudo.size()));
  }
}

TEST(Cortador, FalhaDaLeituraChegaAoConsumidorEEncerra) {
  const std::string conteudo = Aleatorio(20 * kMiB, 5);
  // Reads of 1 MiB: the 12th fails with 11 MiB read and cut, the 2nd among
  // the first bytes, which the consumer's own step reads.
  for (const int falharNa : {12, 2}) {
    SCOPED_TRACE(testing::Message() << "falha na leitura " << falharNa);
    FluxoNaMemoria fluxo(conteudo, {size_t(kMiB)});
    fluxo.FalharNa(falharNa);
    auto sequencia = Cortador::Partir(fluxo);
    std::optional<Cortador::Sequencia::Iterador> it;
    int pedacos = 0;
    try {
      for (it.emplace(sequencia.begin()); *it != sequencia.end(); ++*it) {
        ++pedacos;
        EXPECT_EQ((*it)->Bytes(), std::string_view(conteudo).substr((*it)->Posicao, (*it)->Tamanho));
        fluxo.consumido = (*it)->Posicao + (*it)->Tamanho;
      }
      ADD_FAILURE() << "a falha não chegou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::FalhaDeArquivo);
      EXPECT_EQ(falha.Mensagem(), "disco sumiu");
    }
    if (falharNa == 12) {
      EXPECT_GT(pedacos, 0);
      // The sequence has ended: nothing more comes, even when asked again.
      ASSERT_TRUE(it.has_value());
      EXPECT_TRUE(*it == sequencia.end());
      ++*it;
      EXPECT_TRUE(*it == sequencia.end());
    } else {
      EXPECT_EQ(pedacos, 0);
      EXPECT_FALSE(it.has_value());
    }
    // The thread that read is gone by the time the failure arrives.
    EXPECT_EQ(linhasQueLeram, 0);
    EXPECT_EQ(fluxo.Leituras(), falharNa);
  }
}

// Cancelled by the consumer between two chunks, from the reading side while
// the consumer may be waiting, or before anything was read: the next step
// raises `Cancelado`, and by then the thread has ended.
TEST(Cortador, CancelarNoMeioEncerraSemDeixarLinha) {
  const std::string longo = Aleatorio(5 * Cortador::kBuffer, 13);
  // Read whole by the first step and cut without a thread.
  const std::string_view curto = std::string_view(longo).substr(0, 4 * kMiB);
  struct Caso {
    const char* nome;
    std::string_view conteudo;
    int noPedaco;  // the consumer cancels once given this chunk (0: never)
    int naLeitura;  // the reading thread cancels at this read (0: never)
    bool antes;     // cancelled before the enumeration began
  } casos[] = {
      {"pelo consumidor", longo, 3, 0, false},
      {"pela leitura", longo, 0, 9, false},
      {"antes de começar", longo, 0, 0, true},
      {"num fluxo curto, pelo consumidor", curto, 1, 0, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string_view conteudo = caso.conteudo;
    FonteDeCancelamento fonte;
    FluxoNaMemoria fluxo(conteudo, {size_t(kMiB)});
    fluxo.AoLer([&](int leitura) {
      if (leitura == caso.naLeitura) fonte.Cancelar();
    });
    if (caso.antes) fonte.Cancelar();
    int pedacos = 0;
    try {
      for (const Cortador::Elemento& e : Cortador::Partir(fluxo, fonte.Token())) {
        EXPECT_EQ(e.Bytes(), conteudo.substr(e.Posicao, e.Tamanho));
        fluxo.consumido = e.Posicao + e.Tamanho;
        if (++pedacos == caso.noPedaco) fonte.Cancelar();
      }
      ADD_FAILURE() << "não cancelou";
    } catch (const Falha& falha) {
      EXPECT_EQ(falha.Tipo(), TipoDeFalha::Cancelado);
    }
    EXPECT_EQ(linhasQueLeram, 0);
    if (caso.noPedaco) {
      EXPECT_EQ(pedacos, caso.noPedaco);
    }
    if (caso.antes) {
      EXPECT_EQ(pedacos, 0);
    }
    if (conteudo.size() > size_t(kMaximo)) {
      EXPECT_LT(fluxo.Entregue(), int64_t(conteudo.size()));
    }
  }
}

TEST(Cortador, NovaEnumeracaoSegueDeOndeOFluxoEsta) {
  // More than the windows hold, so that the first enumeration cannot read it all.
  const std::string conteudo = Aleatorio(5 * Cortador::kBuffer, 9);
  FluxoNaMemoria fluxo(conteudo);
  auto sequencia = Cortador::Partir(fluxo);
  const int64_t janelas = int64_t(Cortador::kJanelas) * Cortador::kBuffer;
  for (const auto& e : sequencia) {
    EXPECT_EQ(e.Posicao, 0);
    // While the first chunk is held, the thread reads ahead until its windows
    // are full, and stops there: a while to overrun them, if it would.
    for (int i = 0; i < 50 && fluxo.Entregue() <= janelas; ++i) std::this_thread::sleep_for(10ms);
    break;
  }
  // Leaving the loop ended the first enumeration and its thread. It had read
  // ahead, but no further than its windows hold; the second one begins there.
  EXPECT_EQ(linhasQueLeram, 0);
  const int64_t lido = fluxo.Entregue();
  EXPECT_GE(lido, kMaximo);
  EXPECT_LE(lido, janelas);
  fluxo.consumido = lido;
  Cortes segunda;
  for (const auto& e : sequencia) {
    segunda.emplace_back(e.Posicao, e.Tamanho);
    fluxo.consumido = lido + e.Posicao + e.Tamanho;
  }
  EXPECT_EQ(segunda, CortesEsperados(std::string_view(conteudo).substr(lido)));
}

// Several streams through one thread: each is cut as it would be alone, each
// chunk comes with its hash, the streams are opened in order and one at a
// time, a stream left halfway is passed over, and a stream that fails to open
// fails there, after the ones before it.
TEST(Cortador, LoteCortaCadaFluxoComoSozinho) {
  const std::string grande = Aleatorio(21 * kMiB, 17);
  const std::vector<std::string_view> conteudos = {
      "",
      std::string_view(grande).substr(0, 1),
      std::string_view(grande).substr(5, 300'000),
      std::string_view(grande).substr(7, 9 * kMiB),
      "",
      std::string_view(grande).substr(11, 5 * kMiB),  // left after its first chunk
      std::string_view(grande).substr(0, Cortador::kBuffer),
      grande,
      std::string_view(grande).substr(3, 70'000),
  };
  const std::vector<size_t> impares = {1, 4093, 65537, 3, 1048573, 7};
  constexpr size_t kDeixado = 5;

  for (const std::optional<size_t> falhaAoAbrir : {std::optional<size_t>(), std::optional<size_t>(6)}) {
    SCOPED_TRACE(falhaAoAbrir ? "com falha ao abrir" : "sem falha");
    // A stream that counts how many are open at once.
    struct Aberto : FluxoNaMemoria {
      Aberto(std::string_view dados, std::vector<size_t> leituras, std::atomic<int>& abertos)
          : FluxoNaMemoria(dados, std::move(leituras)), abertos_(abertos) {
        EXPECT_EQ(++abertos_, 1) << "dois fluxos abertos ao mesmo tempo";
      }
      ~Aberto() override { --abertos_; }
      std::atomic<int>& abertos_;
    };
    std::atomic<int> abertos = 0;
    std::atomic<size_t> proximoAAbrir = 0;
    Cortador::Lote lote(
        conteudos.size(),
        [&](size_t i) -> std::unique_ptr<FluxoDeLeitura> {
          MarcarLinhaQueLe();
          EXPECT_EQ(i, proximoAAbrir++) << "fora de ordem";
          if (falhaAoAbrir == i) throw Falha(TipoDeFalha::NaoEncontrado, "sumiu: " + std::to_string(i));
          return std::make_unique<Aberto>(conteudos[i], impares, abertos);
        },
        {}, true);
    for (size_t i = 0; i < conteudos.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "fluxo " << i);
      if (falhaAoAbrir == i) {
        try {
          for (const Cortador::Elemento& e : lote.Seguinte()) ADD_FAILURE() << "pedaço em " << e.Posicao;
          ADD_FAILURE() << "a falha não chegou";
        } catch (const Falha& falha) {
          EXPECT_EQ(falha.Mensagem(), "sumiu: " + std::to_string(i));
        }
        // Nothing follows the failure.
        for (const Cortador::Elemento& e : lote.Seguinte()) ADD_FAILURE() << "pedaço em " << e.Posicao;
        break;
      }
      Cortes cortes;
      for (const Cortador::Elemento& e : lote.Seguinte()) {
        EXPECT_EQ(e.Bytes(), conteudos[i].substr(e.Posicao, e.Tamanho)) << "em " << e.Posicao;
        EXPECT_EQ(e.Sha, Sha256::De(e.Bytes())) << "em " << e.Posicao;
        cortes.emplace_back(e.Posicao, e.Tamanho);
        if (i == kDeixado) break;
      }
      const Cortes esperados = CortesEsperados(conteudos[i]);
      EXPECT_EQ(cortes, i == kDeixado ? Cortes(esperados.begin(), esperados.begin() + 1) : esperados);
    }
    EXPECT_EQ(proximoAAbrir, falhaAoAbrir ? *falhaAoAbrir + 1 : conteudos.size());
  }
  EXPECT_EQ(linhasQueLeram, 0);
}
