// The download: the chunks that the plan needs and the store lacks, fetched
// into the chunk store four at a time while other threads check what arrived
// and store it under its SHA-256; and how the store names and checks a chunk.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Compressao.hpp"
#include "Atualizacao/Etapas.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"

using namespace Etapas;

namespace {

constexpr size_t kPassos = 4;  // chunk downloads at once
// Threads that check what arrived: a compressed chunk takes several times
// longer to inflate and check than to download, so a run of them would hold
// up the downloads behind too few.
constexpr size_t kConferentes = 8;
// Chunks downloading or waiting for their check: one for each connection
// and each checker.
constexpr size_t kEmMaos = kPassos + kConferentes;

// The whole file into `tudo`, block by block, stopping with `Cancelado` when
// the token fires; a file longer than `limite` gives only its first
// `limite` + 1 bytes, enough to fail any check of a chunk. The caller keeps
// `tudo` from chunk to chunk, so that a chunk costs no fresh allocation
// (whose pages the system would clear first).
void LerInteiro(const std::string& caminho, int64_t limite, std::string& tudo, const Cancelamento& cancelamento) {
  Leitor leitor(caminho, 0);  // whole blocks go straight into the result
  // Sized from the file's length; the byte beyond it sees the end.
  const size_t maximo = static_cast<size_t>(std::max<int64_t>(limite, 0)) + 1;
  tudo.resize(std::min(static_cast<size_t>(Arquivos::Tamanho(caminho)) + 1, maximo));
  size_t lidos = 0;
  for (;;) {
    cancelamento.Conferir();
    if (lidos == tudo.size()) {
      if (lidos == maximo) break;
      tudo.resize(std::min(tudo.size() + kBloco, maximo));
    }
    size_t n = leitor.Ler(tudo.data() + lidos, std::min(kBloco, tudo.size() - lidos));
    if (n == 0) break;
    lidos += n;
  }
  tudo.resize(lidos);
}

void GravarInteiro(const std::string& caminho, std::string_view bytes, const Cancelamento& cancelamento) {
  Escritor saida(caminho, Escritor::Modo::CriarOuTruncar, false, 0);
  while (!bytes.empty()) {
    cancelamento.Conferir();
    size_t n = std::min(bytes.size(), kBloco);
    saida.Escrever(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  saida.Fechar();
}

// The names of the files in the store, read in one pass over its folder:
// links there stand for nothing and are left out. A new install finds the
// store empty and then looks for no chunk one by one.
std::unordered_set<std::string> NaLoja(const std::string& loja) {
  if (Arquivos::EhLigacao(loja)) return {};  // no store: see AbrirLoja
  std::vector<std::string> nomes = Arquivos::ArquivosDentro(loja);
  return {std::make_move_iterator(nomes.begin()), std::make_move_iterator(nomes.end())};
}

// Makes the store a folder of its own. Anything else standing at its name,
// a link (to a file, to a folder anywhere, or to nothing) or a file, is no
// store of ours and goes, the link alone: what it leads to is never written
// to, listed or deleted.
void AbrirLoja(const std::string& loja) {
  if (Arquivos::EhLigacao(loja) || (Arquivos::ExisteAlgo(loja) && !Arquivos::ExistePasta(loja))) {
    Arquivos::Apagar(loja);
  }
  Arquivos::CriarPasta(loja);
}

// Bytes of the plan's chunks that the store holds, given its names.
int64_t JaNaLoja(const Plano& plano, const std::string& loja, const std::unordered_set<std::string>& nomes) {
  int64_t soma = 0;
  for (const Pedaco* pedaco : plano.ParaBaixar) {
    if (nomes.contains(*pedaco->Sha) && Arquivos::InfoSemLigacao(Caminhos::Juntar(loja, *pedaco->Sha))) {
      soma += pedaco->Baixar();
      continue;
    }
    const std::string parte = Atualizador::Guardado(loja, *pedaco) + ".parte";
    if (!nomes.contains(Caminhos::Nome(parte))) continue;
    if (auto info = Arquivos::InfoSemLigacao(parte)) soma += std::min<int64_t>(info->Tamanho, pedaco->Baixar());
  }
  return soma;
}

// One application's shared state: the store and what it held at the start,
// the source, the sink and the downloaded-bytes count that the download
// steps change at once.
class Aplicacao {
 public:
  Aplicacao(std::string loja, std::unordered_set<std::string> naLoja, IFonte& fonte, const Relator& relator,
            int64_t total, int64_t jaBaixado)
      : loja_(std::move(loja)),
        naLoja_(std::move(naLoja)),
        fonte_(fonte),
        relator_(relator),
        total_(total),
        contagem_(jaBaixado) {}

  // Counts a change of the bytes held and reports the count that results.
  void Somar(int64_t delta) {
    if (!relator_) return;
    int64_t contagem = contagem_.fetch_add(delta) + delta;
    relator_(Progresso{Progresso::kBaixando, contagem, total_, std::nullopt});
  }

  // Four downloads at a time, in list order, while other threads (kConferentes)
  // check what has arrived and put it in the store, so that a connection
  // never waits for a check. A chunk whose check fails is downloaded once
  // more. The first failure stops everything through the shared token and is
  // raised once all have ended; a fired run token wins over any failure.
  void Baixar(const std::vector<const Pedaco*>& pedacos, const Cancelamento& cancelamento) {
    FonteDeCancelamento passos(cancelamento);
    Fila fila(pedacos, passos.Token());
    auto falhar = [&] {
      std::lock_guard guarda(fila.trava);
      if (!fila.primeira) fila.primeira = std::current_exception();
      passos.Cancelar();
      fila.Despertar();
    };
    {
      std::vector<std::jthread> trabalhadores;
      for (size_t i = 0; i < std::min(kPassos, pedacos.size()); ++i) {
        trabalhadores.emplace_back([&] {
          try {
            Transferir(fila);
          } catch (...) {
            falhar();
          }
        });
      }
      for (size_t i = 0; i < std::min(kConferentes, pedacos.size()); ++i) {
        trabalhadores.emplace_back([&] {
          try {
            Conferir(fila);
          } catch (...) {
            falhar();
          }
        });
      }
    }
    cancelamento.Conferir();
    if (fila.primeira) std::rethrow_exception(fila.primeira);
  }

 private:
  // One chunk on its way: `tentativa` counts its downloads in this run, 0
  // for a chunk found in the store; `bytes` holds what the download brought.
  struct Passo {
    const Pedaco* pedaco;
    int tentativa;
    std::string bytes;
  };

  // What the download and check threads share, under `trava`. Each kind
  // waits on its own condition, and a step that ends wakes one thread of the
  // kind that has work from it: a connection's thread is not held up waking
  // threads that would find nothing.
  struct Fila {
    Fila(const std::vector<const Pedaco*>& pedacos_, Cancelamento token_) : pedacos(pedacos_), token(std::move(token_)) {
      for (const Pedaco* pedaco : pedacos) {
        maior = std::max<size_t>(maior, static_cast<size_t>(std::max<int64_t>({pedaco->Baixar(), pedaco->Tamanho, 0})));
      }
    }
    const std::vector<const Pedaco*>& pedacos;
    const Cancelamento token;
    std::mutex trava;
    std::condition_variable_any paraBaixar, paraConferir;
    size_t proximo = 0;             // the next chunk of the list
    std::deque<Passo> aBaixar;      // chunks to download again
    std::deque<Passo> aConferir;    // chunks arrived or found, to check
    size_t emCurso = 0;             // downloads and checks running
    // Chunks taken off the list and not yet in the store, each with its
    // buffer: at most kEmMaos, which bounds the memory they hold.
    size_t emMaos = 0;
    // Chunk buffers given back by the checks, taken again by the downloads:
    // their pages, once touched, serve chunk after chunk.
    std::vector<std::string> livres;
    size_t maior = 0;  // the largest chunk, as transferred or plain
    std::exception_ptr primeira;

    bool Parar() const { return primeira || token.Pedido(); }
    bool Acabou() const {
      return proximo == pedacos.size() && aBaixar.empty() && aConferir.empty() && emCurso == 0;
    }
    // Ends the step taken; `seguinte`, if any, goes to the queue that it
    // names, and one thread that can take it is woken. A check that ends
    // without one has made room for the next download. The last step wakes
    // everybody to leave.
    void Terminar(std::optional<Passo> seguinte, bool conferir) {
      std::lock_guard guarda(trava);
      const bool paraChecar = seguinte && conferir;
      if (seguinte) (conferir ? aConferir : aBaixar).push_back(std::move(*seguinte));
      --emCurso;
      if (Acabou()) {
        Despertar();
      } else {
        (paraChecar ? paraConferir : paraBaixar).notify_one();
      }
    }
    void Despertar() {
      paraBaixar.notify_all();
      paraConferir.notify_all();
    }
    // A buffer for the next download (its bytes are dropped by it), made
    // once with room for the largest chunk, so that it never grows.
    std::string Buffer() {
      if (livres.empty()) {
        std::string buffer;
        buffer.reserve(maior + 1);
        return buffer;
      }
      std::string buffer = std::move(livres.back());
      livres.pop_back();
      return buffer;
    }
  };

  // Takes chunks off the list (or back for a second download) and fetches
  // them into their transfer files. Chunks between download and store are
  // bounded, so that a stopped run leaves few unchecked transfers behind.
  void Transferir(Fila& fila) {
    auto somar = [this](int64_t delta) { Somar(delta); };
    for (;;) {
      Passo passo;
      {
        std::unique_lock guarda(fila.trava);
        EsperarAte(fila.paraBaixar, guarda, fila.token.Token(), [&] {
          return fila.Parar() || !fila.aBaixar.empty() ||
                 (fila.proximo < fila.pedacos.size() && fila.emMaos < kEmMaos) || fila.Acabou();
        });
        if (fila.Parar()) return;
        if (!fila.aBaixar.empty()) {
          passo = std::move(fila.aBaixar.front());
          fila.aBaixar.pop_front();
        } else if (fila.proximo < fila.pedacos.size()) {
          passo = {fila.pedacos[fila.proximo++], 1, fila.Buffer()};
          ++fila.emMaos;
        } else {
          return;
        }
        ++fila.emCurso;
      }
      const Pedaco& pedaco = *passo.pedaco;
      // Counted already by JaBaixado: a stored chunk only needs its check.
      if (passo.tentativa == 1 && naLoja_.contains(*pedaco.Sha) &&
          Arquivos::InfoSemLigacao(Caminhos::Juntar(loja_, *pedaco.Sha))) {
        passo.tentativa = 0;
      } else {
        fonte_.BaixarComCopia(pedaco.Caminho(), Atualizador::Guardado(loja_, pedaco), pedaco.Baixar(), somar,
                              fila.token, passo.bytes);
      }
      fila.Terminar(std::move(passo), true);
    }
  }

  // Checks what the downloads brought (or the store held) and puts each good
  // chunk in the store; `simples` is this thread's buffer for inflating, kept
  // from chunk to chunk. A chunk's buffer goes back for the next download
  // once it is checked.
  void Conferir(Fila& fila) {
    std::string simples;
    for (;;) {
      Passo passo;
      {
        std::unique_lock guarda(fila.trava);
        EsperarAte(fila.paraConferir, guarda, fila.token.Token(),
                   [&] { return fila.Parar() || !fila.aConferir.empty() || fila.Acabou(); });
        if (fila.Parar() || fila.aConferir.empty()) return;
        passo = std::move(fila.aConferir.front());
        fila.aConferir.pop_front();
        ++fila.emCurso;
      }
      std::optional<Passo> seguinte = Guardar(passo, simples, fila.token);
      {
        std::lock_guard guarda(fila.trava);
        if (!seguinte) {
          // Once the list is through, the buffer is let go here, by each
          // checker as it ends a chunk, and not all together at the end.
          if (fila.proximo < fila.pedacos.size()) fila.livres.push_back(std::move(passo.bytes));
          --fila.emMaos;
        }
      }
      fila.Terminar(std::move(seguinte), false);
    }
  }

  // Puts the chunk's checked plain bytes in the store under its SHA-256, from
  // the store itself (`tentativa` 0) or from what its download brought;
  // otherwise takes its bytes back from the count and gives the download to
  // make (with the chunk's buffer), or fails once the chunk came wrong twice.
  std::optional<Passo> Guardar(Passo& passo, std::string& simples, const Cancelamento& cancelamento) {
    const Pedaco& pedaco = *passo.pedaco;
    std::string& bytes = passo.bytes;
    const std::string final = Caminhos::Juntar(loja_, *pedaco.Sha);
    if (passo.tentativa == 0) {
      LerInteiro(final, pedaco.Tamanho, bytes, cancelamento);
      if (Atualizador::Confere(bytes, pedaco)) return std::nullopt;
      Arquivos::Apagar(final);
      Somar(-pedaco.Baixar());
      return Passo{&pedaco, 1, std::move(bytes)};
    }
    const std::string transferido = Atualizador::Guardado(loja_, pedaco);
    if (pedaco.Comprimido <= 0) {
      // A plain chunk that checks is already the stored file: it moves in
      // whole by a rename, without being written again.
      if (Atualizador::Confere(bytes, pedaco)) {
        Arquivos::Mover(transferido, final, true);
        return std::nullopt;
      }
      Arquivos::Apagar(transferido);
    } else {
      const bool bom = Compressao::Inflar(bytes, pedaco.Tamanho, simples) && Atualizador::Confere(simples, pedaco);
      Arquivos::Apagar(transferido);
      if (bom) {
        GravarInteiro(final + ".tmp", simples, cancelamento);
        Arquivos::Mover(final + ".tmp", final, true);
        return std::nullopt;
      }
    }
    Somar(-pedaco.Baixar());
    if (passo.tentativa >= 2) {
      throw Falha(TipoDeFalha::DadosRecusados, "o pedaço " + Curto(pedaco) + " chegou diferente do manifesto");
    }
    return Passo{&pedaco, passo.tentativa + 1, std::move(bytes)};
  }

  const std::string loja_;
  const std::unordered_set<std::string> naLoja_;
  IFonte& fonte_;
  const Relator& relator_;
  const int64_t total_;
  std::atomic<int64_t> contagem_;
};

}  // namespace

void Etapas::Baixar(const Plano& plano, const std::string& loja, IFonte& fonte, const Relator& relator,
                    const Cancelamento& cancelamento) {
  AbrirLoja(loja);
  std::unordered_set<std::string> naLoja = NaLoja(loja);
  const int64_t jaBaixado = JaNaLoja(plano, loja, naLoja);
  Aplicacao aplicacao(loja, std::move(naLoja), fonte, relator, plano.BytesParaBaixar(), jaBaixado);
  aplicacao.Somar(0);
  aplicacao.Baixar(plano.ParaBaixar, cancelamento);
}

int64_t Atualizador::JaBaixado(const Plano& plano, const std::string& pasta) {
  const std::string loja = CaminhoDosPedacos(pasta);
  return JaNaLoja(plano, loja, NaLoja(loja));
}

std::string Atualizador::Guardado(const std::string& loja, const Pedaco& pedaco) {
  return Caminhos::Juntar(loja, pedaco.Sha.value_or("") + (pedaco.Comprimido > 0 ? ".z" : ".bruto"));
}

std::optional<std::string> Atualizador::Desempacotar(std::string_view bytes, const Pedaco& pedaco) {
  if (pedaco.Comprimido <= 0) return std::string(bytes);
  std::string simples;
  if (!Compressao::Inflar(bytes, pedaco.Tamanho, simples)) return std::nullopt;
  return simples;
}

bool Atualizador::Confere(std::string_view bytes, const Pedaco& pedaco) {
  if (pedaco.Tamanho < 0 || bytes.size() != static_cast<size_t>(pedaco.Tamanho)) return false;
  return pedaco.Sha && Sha256::De(bytes) == *pedaco.Sha;
}
