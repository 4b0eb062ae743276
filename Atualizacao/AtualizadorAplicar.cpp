// Carrying out a plan: download into the chunk store, assemble every ".novo"
// copy, swap them in, delete, save the state files, remove the store.

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Atualizacao/Atualizador.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Permissoes.hpp"

namespace {

constexpr size_t kBloco = 1 << 20;  // assembly's read and write buffers
constexpr size_t kPassos = 4;       // chunk downloads at once

std::string Curto(const Pedaco& pedaco) { return pedaco.Sha.value_or("").substr(0, 12); }

// Runs `acao`, ignoring the file failures that a deletion of leftovers may meet.
template <class F>
void Tolerando(F&& acao) {
  try {
    acao();
  } catch (const Falha& falha) {
    if (!falha.EhDe(TipoDeFalha::FalhaDeArquivo) && !falha.EhDe(TipoDeFalha::AcessoNegado)) throw;
  }
}

// The whole file, block by block, stopping with `Cancelado` when the token fires.
std::string LerInteiro(const std::string& caminho, const Cancelamento& cancelamento) {
  Leitor leitor(caminho, 0);  // whole blocks go straight into the result
  // Sized once from the file's length; the byte beyond it sees the end.
  std::string tudo(static_cast<size_t>(Arquivos::Tamanho(caminho)) + 1, '\0');
  size_t lidos = 0;
  for (;;) {
    cancelamento.Conferir();
    if (lidos == tudo.size()) tudo.resize(tudo.size() + kBloco);
    size_t n = leitor.Ler(tudo.data() + lidos, std::min(kBloco, tudo.size() - lidos));
    if (n == 0) break;
    lidos += n;
  }
  tudo.resize(lidos);
  return tudo;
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

// One application's shared state: the store, the source, the sink and the
// downloaded-bytes count that the download steps change at once.
class Aplicacao {
 public:
  Aplicacao(std::string loja, IFonte& fonte, const Relator& relator, int64_t total, int64_t jaBaixado)
      : loja_(std::move(loja)), fonte_(fonte), relator_(relator), total_(total), contagem_(jaBaixado) {}

  // Counts a change of the bytes held and reports the count that results.
  void Somar(int64_t delta) {
    if (!relator_) return;
    int64_t contagem = contagem_.fetch_add(delta) + delta;
    relator_(Progresso{"baixando", contagem, total_, std::nullopt});
  }

  // Puts the chunk's checked plain bytes in the store under its SHA-256.
  void BaixarPedaco(const Pedaco& pedaco, const Cancelamento& cancelamento) {
    const std::string final = Caminhos::Juntar(loja_, *pedaco.Sha);
    if (Arquivos::ExisteArquivo(final)) {
      // Counted already by JaBaixado: a good one needs nothing more.
      if (Atualizador::Confere(LerInteiro(final, cancelamento), pedaco)) return;
      Arquivos::Apagar(final);
      Somar(-pedaco.Baixar());
    }
    const std::string transferido = Atualizador::Guardado(loja_, pedaco);
    auto somar = [this](int64_t delta) { Somar(delta); };
    for (int tentativa = 1;; ++tentativa) {
      fonte_.Baixar(pedaco.Caminho(), transferido, pedaco.Baixar(), somar, cancelamento);
      auto simples = Atualizador::Desempacotar(LerInteiro(transferido, cancelamento), pedaco);
      Arquivos::Apagar(transferido);
      if (simples && Atualizador::Confere(*simples, pedaco)) {
        GravarInteiro(final + ".tmp", *simples, cancelamento);
        Arquivos::Mover(final + ".tmp", final, true);
        return;
      }
      Somar(-pedaco.Baixar());
      if (tentativa >= 2) {
        throw Falha(TipoDeFalha::DadosRecusados, "o pedaço " + Curto(pedaco) + " chegou diferente do manifesto");
      }
    }
  }

  // Four steps at a time, in list order. The first failure stops the others
  // through their shared token and is raised once all have ended; a fired run
  // token wins over any failure.
  void Baixar(const std::vector<const Pedaco*>& pedacos, const Cancelamento& cancelamento) {
    FonteDeCancelamento passos(cancelamento);
    const Cancelamento token = passos.Token();
    std::mutex trava;  // guards the next index and the first failure together
    size_t proximo = 0;
    std::exception_ptr primeira;
    auto trabalhar = [&] {
      for (;;) {
        const Pedaco* pedaco;
        {
          std::lock_guard guarda(trava);
          if (primeira || token.Pedido() || proximo == pedacos.size()) return;
          pedaco = pedacos[proximo++];
        }
        try {
          BaixarPedaco(*pedaco, token);
        } catch (...) {
          std::lock_guard guarda(trava);
          if (!primeira) primeira = std::current_exception();
          passos.Cancelar();
          return;
        }
      }
    };
    {
      std::vector<std::jthread> trabalhadores;
      size_t quantos = std::min(kPassos, pedacos.size());
      for (size_t i = 0; i < quantos; ++i) trabalhadores.emplace_back(trabalhar);
    }
    cancelamento.Conferir();
    if (primeira) std::rethrow_exception(primeira);
  }

 private:
  const std::string loja_;
  IFonte& fonte_;
  const Relator& relator_;
  const int64_t total_;
  std::atomic<int64_t> contagem_;
};

void Relatar(const Relator& relator, std::string fase, int64_t feito, int64_t total,
             std::optional<std::string> arquivo = std::nullopt) {
  if (relator) relator(Progresso{std::move(fase), feito, total, std::move(arquivo)});
}

// Writes the file's ".novo" copy from local sources and stored chunks and
// checks it against the manifest; gives it the mode of the file it replaces.
void Montar(const ArquivoDaVersao& arquivo, const Plano& plano, const std::string& pasta,
            const std::string& loja, const Relator& relator, const Cancelamento& cancelamento,
            int64_t& montados, int64_t total) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  const std::string novo = caminho + ".novo";
  Arquivos::CriarPasta(Caminhos::Pai(novo));
  std::string inicio;  // the first bytes, which tell whether a new file is a program
  Sha256 sha;
  {
    Escritor saida(novo, Escritor::Modo::CriarOuTruncar, true, kBloco);
    // Declared after the new file so that they close first, also on a failure.
    std::map<std::string, std::unique_ptr<Leitor>> abertos;
    std::string bytes;
    for (const Pedaco& pedaco : arquivo.Pedacos) {
      auto local = plano.Locais.find(*pedaco.Sha);
      if (local != plano.Locais.end()) {
        auto& leitor = abertos[local->second.first];
        if (!leitor) leitor = std::make_unique<Leitor>(Caminhos::Juntar(pasta, local->second.first), kBloco);
        leitor->Posicionar(local->second.second);
        bytes.resize(static_cast<size_t>(std::max(pedaco.Tamanho, 0)));
        leitor->LerExato(bytes.data(), bytes.size());
      } else {
        bytes = LerInteiro(Caminhos::Juntar(loja, *pedaco.Sha), cancelamento);
      }
      if (bytes.size() != static_cast<size_t>(pedaco.Tamanho)) {
        throw Falha(TipoDeFalha::DadosRecusados, "o pedaço " + Curto(pedaco) + " com o tamanho errado");
      }
      if (inicio.size() < 4) inicio += std::string_view(bytes).substr(0, 4 - inicio.size());
      sha.Somar(bytes);
      saida.Escrever(bytes);
      montados += static_cast<int64_t>(bytes.size());
      Relatar(relator, "montando", montados, total, *arquivo.Caminho);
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

// Old copy aside and deleted, new copy in; the cache learns the new file.
void Trocar(const ArquivoDaVersao& arquivo, const std::string& pasta, EstadoDaPasta& estado) {
  const std::string caminho = Caminhos::Juntar(pasta, *arquivo.Caminho);
  if (Arquivos::ExisteArquivo(caminho)) {
    const std::string velho = caminho + ".velho";
    Arquivos::Mover(caminho, velho, true);
    // A running program may refuse; its copy waits for the next clean-up.
    Tolerando([&] { Arquivos::Apagar(velho); });
  }
  Arquivos::Mover(caminho + ".novo", caminho, false);
  auto info = Arquivos::Info(caminho);
  if (!info) throw Falha(TipoDeFalha::FalhaDeArquivo, caminho + " sumiu logo depois da troca");
  estado.Arquivos.insert_or_assign(*arquivo.Caminho, Carimbo{info->Tamanho, info->Ticks, arquivo.Sha});
}

}  // namespace

void Atualizador::Aplicar(const Plano& plano, const Manifesto& remoto, const std::string& pasta,
                          IFonte& fonte, EstadoDaPasta& estado, const Relator& relator,
                          const Cancelamento& cancelamento) {
  const std::string loja = CaminhoDosPedacos(pasta);
  Arquivos::CriarPasta(loja);

  Aplicacao aplicacao(loja, fonte, relator, plano.BytesParaBaixar(), JaBaixado(plano, pasta));
  aplicacao.Somar(0);
  aplicacao.Baixar(plano.ParaBaixar, cancelamento);

  int64_t total = 0, montados = 0;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) total += arquivo->Tamanho;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    cancelamento.Conferir();
    Montar(*arquivo, plano, pasta, loja, relator, cancelamento, montados, total);
  }

  // From here on the run goes to its end: the token is not looked at again.
  const auto n = static_cast<int64_t>(plano.Mudados.size());
  Relatar(relator, "trocando", 0, n);
  int64_t i = 0;
  for (const ArquivoDaVersao* arquivo : plano.Mudados) {
    Trocar(*arquivo, pasta, estado);
    Relatar(relator, "trocando", ++i, n, *arquivo->Caminho);
  }

  for (const std::string& relativo : plano.Apagar) {
    Tolerando([&] { Arquivos::Apagar(Caminhos::Juntar(pasta, relativo)); });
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
  int64_t soma = 0;
  for (const Pedaco* pedaco : plano.ParaBaixar) {
    if (Arquivos::ExisteArquivo(Caminhos::Juntar(loja, *pedaco->Sha))) {
      soma += pedaco->Baixar();
    } else if (auto parte = Arquivos::Info(Guardado(loja, *pedaco) + ".parte")) {
      soma += std::min<int64_t>(parte->Tamanho, pedaco->Baixar());
    }
  }
  return soma;
}

std::string Atualizador::Guardado(const std::string& loja, const Pedaco& pedaco) {
  return Caminhos::Juntar(loja, pedaco.Sha.value_or("") + (pedaco.Comprimido > 0 ? ".z" : ".bruto"));
}

std::optional<std::string> Atualizador::Desempacotar(std::string_view bytes, const Pedaco& pedaco) {
  if (pedaco.Comprimido <= 0) return std::string(bytes);
  if (pedaco.Tamanho < 0 || bytes.size() > UINT_MAX) return std::nullopt;

  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  struct Fim {
    z_stream& z;
    ~Fim() { inflateEnd(&z); }
  } fim{z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());

  std::string simples(static_cast<size_t>(pedaco.Tamanho), '\0');
  size_t saiu = 0;
  for (;;) {
    // Once the result is full, one more byte asked for tells whether the
    // stream ends exactly there.
    char alem;
    const bool cheio = saiu == simples.size();
    z.next_out = reinterpret_cast<Bytef*>(cheio ? &alem : simples.data() + saiu);
    z.avail_out = cheio ? 1 : static_cast<uInt>(simples.size() - saiu);
    const uInt livre = z.avail_out;
    int resultado = inflate(&z, Z_NO_FLUSH);
    const size_t n = livre - z.avail_out;
    if (cheio && n > 0) return std::nullopt;  // inflates to more than the chunk
    saiu += n;
    if (resultado == Z_STREAM_END) {
      if (saiu != simples.size()) return std::nullopt;
      return simples;
    }
    // Invalid data, or the input ended before the stream did.
    if (resultado != Z_OK) return std::nullopt;
  }
}

bool Atualizador::Confere(std::string_view bytes, const Pedaco& pedaco) {
  if (pedaco.Tamanho < 0 || bytes.size() != static_cast<size_t>(pedaco.Tamanho)) return false;
  return pedaco.Sha && Sha256::De(bytes) == *pedaco.Sha;
}
