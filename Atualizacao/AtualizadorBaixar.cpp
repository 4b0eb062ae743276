// Carrying out a plan: download into the chunk store, assemble every ".novo"
// copy, swap them in, delete, save the state files, remove the store.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Compressao.hpp"
#include "Atualizacao/EmOrdem.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Escritor.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Permissoes.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr size_t kBloco = 1 << 20;  // assembly's read and write buffers
constexpr size_t kPassos = 4;       // chunk downloads at once
// Threads that check what arrived: a compressed chunk takes several times
// longer to inflate and check than to download, so a run of them would hold
// up the downloads behind too few.
constexpr size_t kConferentes = 8;
// Chunks downloading or waiting for their check: one for each connection
// and each checker.
constexpr size_t kEmMaos = kPassos + kConferentes;
constexpr size_t kMontadores = 8;   // files assembled at once

std::string Curto(const Pedaco& pedaco) { return pedaco.Sha.value_or("").substr(0, 12); }

// Runs `acao`, ignoring the file failures that a deletion of leftovers may meet.
template <class F>
void Tolerando(F&& acao) {
  try {
    acao();
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
  }
}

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
    relator_(Progresso{"baixando", contagem, total_, std::nullopt});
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

void Relatar(const Relator& relator, std::string fase, int64_t feito, int64_t total,
             std::optional<std::string> arquivo = std::nullopt) {
  if (relator) relator(Progresso{std::move(fase), feito, total, std::move(arquivo)});
}

// Writes the file's new copy at `novo` from local sources and stored chunks
// and checks it against the manifest; gives it the mode of the file it
// replaces. A chunk passes through in blocks of `bloco` (kBloco bytes), hashed
// as it is written; `aoAnexar` gets the size of each chunk once it is appended.
void Montar(const ArquivoDaVersao& arquivo, const std::string& novo, const Plano& plano, const std::string& pasta,
            const std::string& loja, char* bloco, const Cancelamento& cancelamento,
            const std::function<void(int64_t)>& aoAnexar) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  Arquivos::CriarPasta(Caminhos::Pai(novo));
  std::string inicio;  // the first bytes, which tell whether a new file is a program
  Sha256 sha;
  {
    Escritor saida(novo, Escritor::Modo::CriarOuTruncar, true, kBloco);
    auto anexar = [&](size_t n) {
      if (inicio.size() < 4) inicio.append(bloco, std::min(n, 4 - inicio.size()));
      sha.Somar(bloco, n);
      saida.Escrever(bloco, n);
    };
    // Declared after the new file so that they close first, also on a failure.
    // Read without a buffer of their own: each read is a whole block or the
    // rest of a chunk, and the next chunk may lie anywhere.
    std::map<std::string, std::unique_ptr<Leitor>> abertos;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      cancelamento.Conferir();
      const int64_t tamanho = std::max(pedaco.Tamanho, 0);
      auto local = plano.Locais.find(*pedaco.Sha);
      if (local != plano.Locais.end()) {
        auto& leitor = abertos[local->second.first];
        if (!leitor) leitor = std::make_unique<Leitor>(Caminhos::Juntar(pasta, local->second.first), 0);
        leitor->Posicionar(local->second.second);
        for (int64_t resta = tamanho; resta > 0;) {
          const size_t n = static_cast<size_t>(std::min<int64_t>(resta, kBloco));
          leitor->LerExato(bloco, n);
          anexar(n);
          resta -= static_cast<int64_t>(n);
        }
      } else {
        Leitor guardado(Caminhos::Juntar(loja, *pedaco.Sha), 0);
        int64_t lidos = 0;
        for (;;) {
          cancelamento.Conferir();
          // Asking for one byte beyond the chunk tells a longer file.
          const size_t n = guardado.Ler(bloco, static_cast<size_t>(std::min<int64_t>(tamanho - lidos + 1, kBloco)));
          if (n == 0) break;
          lidos += static_cast<int64_t>(n);
          if (lidos > tamanho) break;
          anexar(n);
        }
        if (lidos != pedaco.Tamanho) {
          throw Falha(TipoDeFalha::DadosRecusados, "o pedaço " + Curto(pedaco) + " com o tamanho errado");
        }
      }
      aoAnexar(tamanho);
    }
    abertos.clear();
    saida.Fechar();
  }
  if (sha.Hex() != arquivo.Sha) {
    Arquivos::Apagar(novo);
    throw Falha(TipoDeFalha::DadosRecusados, *arquivo.Caminho + " saiu diferente do manifesto");
  }
  Permissoes::Herdar(novo, caminho, inicio);
}

// Assembles every file of the plan, a few at once, each with its own ".novo",
// hash and sources. The "montando" reports come out on this thread in the
// order and with the counts of one file after another; a failure is raised
// once every worker has stopped, and a fired run token wins over it.
void MontarTodos(const Plano& plano, const std::vector<std::string>& novos, const std::string& pasta,
                 const std::string& loja, const Relator& relator, const Cancelamento& cancelamento) {
  const int64_t total = plano.BytesParaMontar();
  int64_t montados = 0;
  try {
    EmOrdem<int64_t>::Rodar(
        plano.Mudados.size(), kMontadores,
        [&](size_t i, const auto& avisar) {
          cancelamento.Conferir();
          auto bloco = std::make_unique_for_overwrite<char[]>(kBloco);
          Montar(*plano.Mudados[i], novos[i], plano, pasta, loja, bloco.get(), cancelamento,
                 [&](int64_t n) { avisar(n); });
        },
        [&](size_t i, int64_t anexados) {
          montados += anexados;
          Relatar(relator, "montando", montados, total, *plano.Mudados[i]->Caminho);
          cancelamento.Conferir();
        });
  } catch (...) {
    cancelamento.Conferir();
    throw;
  }
  cancelamento.Conferir();
}

// A release may turn a file into a folder of the same name ("sub" becomes
// "sub/config.ini") or a folder into a file. Neither can stand beside the
// other, so around such a path the order changes, and only there:
// - a file (or link) where the release wants a folder stays until the swap;
//   the new files below it are assembled in a whole new copy of the folder
//   beside it, "sub.novo/…", which the swap exchanges with it in one step;
// - a folder where the release wants a file keeps the release's old files
//   until the swap, which deletes them and then the folder before the new
//   file moves in. A folder that holds anything else (the player's own
//   files) stops the update before the first swap, every game file as it was.
struct Lugares {
  // Where each file of the plan is assembled, in plan order.
  std::vector<std::string> Novos;
  // For each file: the path (relative) that must give way to a folder of
  // its path, or empty.
  std::vector<std::string> Bloqueios;
};

// The shallowest folder on the way to `relativo` in whose place something
// other than a folder stands; empty when the way is clear. `pastas` holds
// the folders already seen, which many files share.
std::string Bloqueio(const std::string& pasta, const std::string& relativo, std::unordered_set<std::string>& pastas) {
  for (size_t barra = relativo.find('/'); barra != std::string::npos; barra = relativo.find('/', barra + 1)) {
    std::string acima = relativo.substr(0, barra);
    if (pastas.contains(acima)) continue;
    const std::string caminho = Caminhos::Juntar(pasta, acima);
    if (Arquivos::ExistePasta(caminho)) {
      pastas.insert(std::move(acima));
      continue;
    }
    if (Arquivos::ExisteAlgo(caminho)) return acima;
    break;  // nothing there: the folders are made as the file is
  }
  return {};
}

Lugares AcharLugares(const Plano& plano, const Manifesto& remoto, const std::string& pasta) {
  Lugares lugares;
  std::unordered_set<std::string> pastas;
  std::optional<std::unordered_set<std::string>> doRemoto;  // its paths and their folders, upper case
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    const std::string& relativo = *arquivo->Caminho;
    std::string bloqueio = Bloqueio(pasta, relativo, pastas);
    if (bloqueio.empty()) {
      lugares.Novos.push_back(Caminhos::Juntar(pasta, relativo) + ".novo");
    } else {
      const std::string copia = bloqueio + ".novo";
      if (!doRemoto) {
        doRemoto.emplace();
        for (const ArquivoDaVersao& outro : remoto.Arquivos) {
          const std::string maiusculo = Texto::Maiusculas(*outro.Caminho);
          for (size_t barra = 0; (barra = maiusculo.find('/', barra)) != std::string::npos; ++barra) {
            doRemoto->insert(maiusculo.substr(0, barra));
          }
          doRemoto->insert(maiusculo);
        }
      }
      if (doRemoto->contains(Texto::Maiusculas(copia))) {
        throw Falha(TipoDeFalha::DadosRecusados, "a versão nova lista " + copia +
                                                     ", o nome em que o launcher monta a pasta " + bloqueio +
                                                     " antes de pô-la no lugar do arquivo");
      }
      lugares.Novos.push_back(Caminhos::Juntar(pasta, copia) + relativo.substr(bloqueio.size()));
    }
    lugares.Bloqueios.push_back(std::move(bloqueio));
  }
  return lugares;
}

// Removes what an earlier run left where the new copies of folders are
// assembled, so that nothing but this release's files goes in with them.
void LimparCopiasDePastas(const Lugares& lugares, const std::string& pasta) {
  std::unordered_set<std::string> feitas;
  for (const std::string& bloqueio : lugares.Bloqueios) {
    if (bloqueio.empty() || !feitas.insert(bloqueio).second) continue;
    const std::string copia = Caminhos::Juntar(pasta, bloqueio) + ".novo";
    if (Arquivos::ExistePasta(copia)) {
      Arquivos::ApagarPasta(copia);
    } else {
      Arquivos::Apagar(copia);
    }
  }
}

// The plan's deletions below the folder `relativo`, as spelled in the plan.
std::vector<std::string> ApagarDentro(const Plano& plano, const std::string& relativo) {
  std::vector<std::string> dentro;
  for (const std::string& apagar : plano.Apagar) {
    if (apagar.size() > relativo.size() && apagar.starts_with(relativo) && apagar[relativo.size()] == '/') {
      dentro.push_back(apagar);
    }
  }
  return dentro;
}

// Before the first swap: a folder that must give way to a file may hold
// nothing but files that the plan deletes (links, which go alone, and empty
// folders aside). Anything else is the player's, and stops the update here.
void ConferirPastasQueSaem(const Plano& plano, const std::string& pasta) {
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    const std::string caminho = Caminhos::Juntar(pasta, *arquivo->Caminho);
    if (!Arquivos::ExistePasta(caminho) || Arquivos::EhLigacao(caminho)) continue;
    const std::vector<std::string> apagar = ApagarDentro(plano, *arquivo->Caminho);
    const std::unordered_set<std::string> saem(apagar.begin(), apagar.end());
    for (const std::string& dentro : Arquivos::ArquivosDentro(caminho)) {
      const std::string relativo = *arquivo->Caminho + "/" + dentro;
      if (!saem.contains(relativo)) {
        throw Falha(TipoDeFalha::FalhaDeArquivo, "a versão nova põe o arquivo " + *arquivo->Caminho +
                                                     " no lugar de uma pasta que guarda " + relativo +
                                                     ", que ela não lista; tire-o de lá");
      }
    }
  }
}

// Moves the file (or link) at `caminho` aside to its ".velho" name and
// deletes it there. A running program may refuse the deletion; its copy
// waits for the next clean-up.
void PorDeLado(const std::string& caminho) {
  const std::string velho = caminho + ".velho";
  Arquivos::Mover(caminho, velho, true);
  Tolerando([&] { Arquivos::Apagar(velho); });
}

// Clears the file's own place: a file or link there goes aside and is
// deleted; a folder there loses the plan's files below it, then goes.
void AbrirLugar(const ArquivoDaVersao& arquivo, const Plano& plano, const std::string& pasta) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  if (Arquivos::ExistePasta(caminho)) {
    for (const std::string& apagar : ApagarDentro(plano, *arquivo.Caminho)) {
      Arquivos::Apagar(Caminhos::Juntar(pasta, apagar));
    }
    Arquivos::ApagarPastaSemArquivos(caminho);
  } else if (Arquivos::ExisteAlgo(caminho)) {
    PorDeLado(caminho);
  }
}

// Puts the new copy of a folder in the place of the file (or link) that
// stood there; the old file is left under the copy's name and deleted.
void TrocarPasta(const std::string& caminho) {
  const std::string copia = caminho + ".novo";
  if (Arquivos::ExisteAlgo(caminho) && Arquivos::Permutar(copia, caminho)) {
    Tolerando([&] { Arquivos::Apagar(copia); });
    return;
  }
  // A file system that cannot exchange: the old file goes aside first.
  if (Arquivos::ExisteAlgo(caminho)) PorDeLado(caminho);
  Arquivos::Mover(copia, caminho, true);
}

// New copy in, the old file or folder out first; the cache learns the new
// file. A file below a folder that replaces a file is already in place
// once that folder is.
void Trocar(const ArquivoDaVersao& arquivo, const std::string& bloqueio, const Plano& plano,
            const std::string& pasta, std::unordered_set<std::string>& pastasTrocadas, EstadoDaPasta& estado) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  if (bloqueio.empty()) {
    AbrirLugar(arquivo, plano, pasta);
    Arquivos::Mover(caminho + ".novo", caminho, false);
  } else if (pastasTrocadas.insert(bloqueio).second) {
    TrocarPasta(Caminhos::Juntar(pasta, bloqueio));
  }
  auto info = Arquivos::Info(caminho);
  if (!info) throw Falha(TipoDeFalha::FalhaDeArquivo, caminho + " sumiu logo depois da troca");
  estado.Arquivos.insert_or_assign(*arquivo.Caminho, Carimbo{info->Tamanho, info->Ticks, arquivo.Sha});
}

}  // namespace

void Atualizador::Aplicar(const Plano& plano, const Manifesto& remoto, const std::string& pasta,
                          IFonte& fonte, EstadoDaPasta& estado, const Relator& relator,
                          const Cancelamento& cancelamento) {
  // A release that cannot be put in place is refused before any download,
  // and the player's files in a folder that must go, looked for again below.
  const Lugares lugares = AcharLugares(plano, remoto, pasta);
  ConferirPastasQueSaem(plano, pasta);

  const std::string loja = CaminhoDosPedacos(pasta);
  AbrirLoja(loja);

  std::unordered_set<std::string> naLoja = NaLoja(loja);
  const int64_t jaBaixado = JaNaLoja(plano, loja, naLoja);
  Aplicacao aplicacao(loja, std::move(naLoja), fonte, relator, plano.BytesParaBaixar(), jaBaixado);
  aplicacao.Somar(0);
  aplicacao.Baixar(plano.ParaBaixar, cancelamento);

  LimparCopiasDePastas(lugares, pasta);
  MontarTodos(plano, lugares.Novos, pasta, loja, relator, cancelamento);
  ConferirPastasQueSaem(plano, pasta);  // what the player may have put there meanwhile

  // From here on the run goes to its end: the token is not looked at again.
  const auto n = static_cast<int64_t>(plano.Mudados.size());
  Relatar(relator, "trocando", 0, n);
  std::unordered_set<std::string> pastasTrocadas;
  for (size_t i = 0; i < plano.Mudados.size(); ++i) {
    Trocar(*plano.Mudados[i], lugares.Bloqueios[i], plano, pasta, pastasTrocadas, estado);
    Relatar(relator, "trocando", static_cast<int64_t>(i) + 1, n, *plano.Mudados[i]->Caminho);
  }

  for (const std::string& relativo : plano.Apagar) {
    // A file that a folder of the new release has replaced is gone already.
    const std::string caminho = Caminhos::Juntar(pasta, relativo);
    if (!Arquivos::ExistePasta(caminho)) Tolerando([&] { Arquivos::Apagar(caminho); });
    estado.Arquivos.erase(relativo);
  }

  estado.Versao = remoto.Versao;
  GravarEstado(pasta, estado);
  GravarInstalado(pasta, remoto);
  Tolerando([&] { Arquivos::ApagarPasta(loja); });
  Relatar(relator, "pronto", 1, 1);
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
