// atualizar_pasta PASTA ORIGEM [FASE:N]: brings a game folder up to the release that an
// origin publishes, the way the launcher's workflow does, printing one line per
// progress report ("baixando 123 456", "trocando 1 3 dados/a.txt") and "pronto"
// at the end, or "em dia" when there was nothing to do. A failure prints
// "falha TIPO: mensagem" on standard error and exits with 1.
//
// For tests that kill it at a known point: given FASE:N it prints "pausado"
// after the first report of that phase whose amount done is at least N
// ("trocando:1": once the first file is swapped in; "baixando:1000000": once a
// megabyte has come) and then blocks every report from any thread, forever,
// so the run stops right there.
#include <charconv>
#include <cstdint>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/FonteHttp.hpp"
#include "Atualizacao/Manifesto.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Saida.hpp"

namespace {

struct Pausa {
  std::string fase;
  int64_t feito = 0;
};

std::optional<Pausa> LerPausa(int argc, char** argv) {
  if (argc < 4) return std::nullopt;
  std::string valor = argv[3];
  auto dois = valor.find(':');
  Pausa pausa{valor.substr(0, dois), 0};
  if (dois != std::string::npos) std::from_chars(valor.data() + dois + 1, valor.data() + valor.size(), pausa.feito);
  return pausa;
}

class Relato {
 public:
  explicit Relato(std::optional<Pausa> pausa) : pausa_(std::move(pausa)) {}

  void operator()(const Progresso& p) {
    std::unique_lock trava(mutex_);
    if (pausado_) Parar(trava);
    std::cout << p.Fase << ' ' << p.Feito << ' ' << p.Total;
    if (p.Arquivo) std::cout << ' ' << *p.Arquivo;
    std::cout << std::endl;
    if (pausa_ && p.Fase == pausa_->fase && p.Feito >= pausa_->feito) {
      pausado_ = true;
      std::cout << "pausado" << std::endl;
      Parar(trava);
    }
  }

 private:
  [[noreturn]] static void Parar(std::unique_lock<std::mutex>& trava) {
    trava.unlock();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

  std::mutex mutex_;
  std::optional<Pausa> pausa_;
  bool pausado_ = false;
};

int Atualizar(const std::string& pasta, const std::string& origem, std::optional<Pausa> pausa) {
  Relato saida(std::move(pausa));
  Relator relator = [&saida](const Progresso& p) { saida(p); };
  Cancelamento nunca;

  std::optional<Manifesto> instalado = Atualizador::LerInstalado(pasta);
  FonteHttp fonte(origem, 5);
  std::string bytes = fonte.Ler("manifesto.json", Manifesto::kMaiorTexto, nunca);
  std::string assinatura = fonte.Ler("manifesto.json.sig", 512, nunca);
  if (!Assinatura::Confere(bytes, assinatura)) {
    throw Falha(TipoDeFalha::DadosRecusados, "a assinatura do manifesto não confere");
  }
  std::optional<Manifesto> remoto = Manifesto::DeJson(bytes);
  if (!remoto) throw Falha(TipoDeFalha::DadosRecusados, "o manifesto não é válido");

  Atualizador::Limpar(pasta, instalado ? &*instalado : &*remoto);
  EstadoDaPasta estado = Atualizador::LerEstado(pasta);
  Plano plano = Atualizador::Planejar(*remoto, pasta, instalado ? &*instalado : nullptr, estado, false, relator);
  if (plano.EmDia()) {
    estado.Versao = remoto->Versao;
    Atualizador::GravarEstado(pasta, estado);
    Atualizador::GravarInstalado(pasta, *remoto);
    std::cout << "em dia" << std::endl;
    return 0;
  }
  Atualizador::Aplicar(plano, *remoto, pasta, fonte, estado, relator, nunca);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines as the launcher writes them (no CR on Windows).
  Saida::Preparar();
  if (argc != 3 && argc != 4) {
    std::cerr << "uso: atualizar_pasta PASTA ORIGEM [FASE:N]" << std::endl;
    return 2;
  }
  try {
    return Atualizar(argv[1], argv[2], LerPausa(argc, argv));
  } catch (const Falha& falha) {
    std::cerr << "falha " << NomeDoTipo(falha.Tipo()) << ": " << falha.Mensagem() << std::endl;
  } catch (const std::exception& erro) {
    std::cerr << "falha: " << erro.what() << std::endl;
  }
  return 1;
}
