// The speed and the time left that the footer shows, over a real download
// from nginx slowed down per connection, paused halfway and resumed with
// chunks and part files in the store. The screen's clock is the workflow's,
// advanced frame by frame as the frame loop would; the speed needs no window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Nucleo/NativeRaylib.hpp"
#include "Nucleo/Trabalho.hpp"
#include "Plataforma/Texto.hpp"
#include "Tela/JanelaDeTeste.hpp"
#include "Tela/Tela.hpp"
#include "Tela/Textos.hpp"
#include "apoio/Aleatorio.hpp"
#include "apoio/Nginx.hpp"
#include "apoio/PastaTemporaria.hpp"
#include "apoio/Publicacao.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sixteen files of one plain chunk each, four downloading at a time at
// 128 KB/s each: 512 KB/s over the wire, about eight seconds in all.
constexpr int kArquivos = 16;
constexpr size_t kTamanho = 250'000;  // below the smallest cut: one chunk
constexpr const char* kLimite = "128k";
// The rate looks back 1.5 s; over the wire as much.
constexpr double kJanela = 1.5;
// From a second into each run on, with a little room for the first report
// past that second to come and be seen.
constexpr double kDesde = 1.25;
constexpr double kTolerancia = 0.25;

// The screen's clock, set by the test before each frame.
double agora = 0, passo = 0;

struct Relogios {
  explicit Relogios(const Trabalho& trabalho) : trabalho_(trabalho) {
    Raylib& r = NativeRaylib::FuncoesParaTrocar();
    tempo_ = r.GetTime;
    quadro_ = r.GetFrameTime;
    r.GetTime = [] { return agora; };
    r.GetFrameTime = [] { return static_cast<float>(passo); };
    // nginx writes the system's time; the workflow counts on its own clock.
    const double sistema = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    deslocamento_ = sistema - trabalho_.Relogio().Segundos();
  }
  ~Relogios() {
    Raylib& r = NativeRaylib::FuncoesParaTrocar();
    r.GetTime = tempo_;
    r.GetFrameTime = quadro_;
  }
  double DoSistema(double segundos) const { return segundos - deslocamento_; }

 private:
  const Trabalho& trabalho_;
  decltype(Raylib::GetTime) tempo_;
  decltype(Raylib::GetFrameTime) quadro_;
  double deslocamento_ = 0;
};

// What one frame read and showed.
struct Visto {
  int rodada;
  double t;
  EstadoDoLauncher estado;
  Progresso progresso;
  double taxa, suave;
  std::u16string restante;
  bool renovou;  // the remaining time was worked out in this frame
};

// One chunk answer as nginx logged it, on the workflow's clock.
struct Envio {
  double inicio, fim;
  double bytes;
};

// Bytes per second that nginx sent over (t - kJanela, t], or since `desde`
// (the run's first answer) when that is later; each answer's bytes are
// spread evenly over its time, as nginx paces them.
double PeloFio(const std::vector<Envio>& envios, double desde, double t) {
  const double de = std::max(t - kJanela, desde);
  if (!(t > de)) return 0;
  double bytes = 0;
  for (const Envio& envio : envios) {
    const double dentro = std::min(t, envio.fim) - std::max(de, envio.inicio);
    if (dentro <= 0) continue;
    bytes += envio.fim > envio.inicio ? envio.bytes * dentro / (envio.fim - envio.inicio) : envio.bytes;
  }
  return bytes / (t - de);
}

// Whether `texto` is the time left for some whole number of seconds in [de, ate].
bool RestanteEntre(const std::u16string& texto, double de, double ate) {
  for (int64_t s = std::max<int64_t>(1, static_cast<int64_t>(std::floor(de))); s <= std::ceil(ate); ++s) {
    if (Textos::Restante(static_cast<double>(s)) == texto) return true;
  }
  return false;
}

TEST(TelaVelocidade, SegueOFioDesdeOPrimeiroSegundoTambemDepoisDeRetomar) {
  Tela::Reiniciar();
  PastaTemporaria raiz;
  const fs::path build = raiz / "build";
  fs::create_directories(build / "dados");
  for (int i = 0; i < kArquivos; ++i) {
    EscreverArquivo(build / "dados" / ("parte" + std::to_string(i) + ".bin"), Aleatorio(kTamanho, 500 + i));
  }
  const fs::path publicacao = raiz / "publicacao";
  Publicar(build.string(), publicacao.string(), "1.0", 1);
  Nginx nginx(publicacao, kLimite);
  const fs::path jogo = raiz / "jogo";
  fs::create_directories(jogo);

  Trabalho trabalho(jogo.string(), Origem(nginx.Base()));
  Relogios relogios(trabalho);
  std::vector<Visto> vistos;
  int rodada = 1;
  double anterior = trabalho.Relogio().Segundos();
  auto quadro = [&] {
    agora = trabalho.Relogio().Segundos();
    passo = agora - anterior;
    anterior = agora;
    const Trabalho::Leitura leitura = trabalho.Ler();
    const double renovado = Tela::UltimoRestante;
    Tela::Velocidade(trabalho, leitura.Estado, leitura.Progresso);
    vistos.push_back({rodada, agora, leitura.Estado, leitura.Progresso, trabalho.BytesPorSegundo(),
                      Tela::VelocidadeSuave, Tela::TextoRestante, Tela::UltimoRestante != renovado});
    std::this_thread::sleep_for(15ms);
    return leitura;
  };
  auto ate = std::chrono::steady_clock::now() + 60s;
  auto aTempo = [&] { return std::chrono::steady_clock::now() < ate; };

  // The first run, paused at 40 % as the player would.
  trabalho.Comecar(false);
  for (;;) {
    const Trabalho::Leitura leitura = quadro();
    if (leitura.Progresso.Fase == Progresso::kBaixando && leitura.Percentual >= 40) break;
    ASSERT_TRUE(trabalho.Ocupado() && aTempo()) << "a primeira rodada não chegou a 40 %";
  }
  const double pausa = agora;
  trabalho.Cancelamento()->Cancelar();
  while (trabalho.Ocupado() && aTempo()) quadro();
  ASSERT_EQ(trabalho.Estado(), EstadoDoLauncher::AtualizacaoPendente);
  int guardados = 0, partes = 0;
  for (const auto& entrada : fs::directory_iterator(Atualizador::CaminhoDosPedacos(jogo.string()))) {
    const std::string nome = entrada.path().filename().string();
    guardados += nome.size() == 64;
    partes += nome.ends_with(".parte");
  }
  ASSERT_GT(guardados, 0) << "a pausa veio antes de algum pedaço guardado";
  ASSERT_GT(partes, 0) << "a pausa veio sem downloads pela metade";

  // The second run resumes them.
  rodada = 2;
  const double retomada = trabalho.Relogio().Segundos();
  trabalho.Comecar(false);
  while (trabalho.Ocupado() && aTempo()) quadro();
  ASSERT_EQ(trabalho.Estado(), EstadoDoLauncher::Pronto) << trabalho.Titulo() << " / " << trabalho.Detalhe();

  // Every chunk answer of each run, as nginx sent it.
  std::vector<Envio> envios[3];
  for (const Nginx::Acesso& acesso : nginx.Acessos()) {
    if (!acesso.Caminho.starts_with("/pedacos/")) continue;
    const Envio envio{relogios.DoSistema(acesso.Inicio), relogios.DoSistema(acesso.Fim),
                      static_cast<double>(acesso.Bytes)};
    envios[envio.inicio < retomada ? 1 : 2].push_back(envio);
  }
  // Each run is watched from its first chunk answer to its last byte (the
  // first run's, to the pause).
  double inicio[3] = {}, fim[3] = {};
  for (int r = 1; r <= 2; ++r) {
    ASSERT_FALSE(envios[r].empty()) << "nada veio na rodada " << r;
    inicio[r] = envios[r].front().inicio;
    fim[r] = envios[r].front().fim;
    for (const Envio& envio : envios[r]) {
      inicio[r] = std::min(inicio[r], envio.inicio);
      fim[r] = std::max(fim[r], envio.fim);
    }
  }
  fim[1] = std::min(fim[1], pausa);

  // From a second into each run until its last byte, the workflow's rate and
  // the speed shown stay within a quarter of what came over the wire, and
  // every time left worked out follows from the speed and the bytes still to
  // come.
  double medidos[3] = {};  // how far into each run the checks went
  std::ostringstream erros;
  int nErros = 0;
  for (const Visto& visto : vistos) {
    const int r = visto.rodada;
    if (visto.estado != EstadoDoLauncher::Baixando || visto.progresso.Fase != Progresso::kBaixando) continue;
    if (visto.t < inicio[r] + kDesde || visto.t > fim[r]) continue;
    const double fio = PeloFio(envios[r], inicio[r], visto.t);
    medidos[r] = visto.t - inicio[r];
    auto fora = [&](double valor) { return !(std::abs(valor / fio - 1) <= kTolerancia); };
    const double falta = static_cast<double>(visto.progresso.Total - visto.progresso.Feito);
    const bool restanteErrado =
        visto.renovou && !RestanteEntre(visto.restante, falta / ((1 + kTolerancia) * fio),
                                        falta / ((1 - kTolerancia) * fio));
    if ((fora(visto.taxa) || fora(visto.suave) || restanteErrado) && nErros++ < 10) {
      erros << "rodada " << r << ", " << visto.t - inicio[r] << " s: pelo fio " << fio << " B/s, taxa "
            << visto.taxa << ", mostrada " << visto.suave << ", \"" << Texto::Utf8(visto.restante) << "\" para "
            << falta << " bytes\n";
    }
  }
  EXPECT_EQ(nErros, 0) << erros.str();
  // Both runs were watched for long enough to tell.
  EXPECT_GT(medidos[1], 2.0);
  EXPECT_GT(medidos[2], 3.0);
}

}  // namespace
