#include "Atualizacao/Gerador.hpp"

#include <simdjson.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Atualizacao/Cortador.hpp"
#include "Atualizacao/Jogo.hpp"
#include "Atualizacao/JsonDoLauncher.hpp"
#include "Atualizacao/Sha256.hpp"
#include "Atualizacao/VersaoPublicada.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Texto.hpp"

static_assert(Gerador::kNivelPadrao == Z_DEFAULT_COMPRESSION);

namespace {

constexpr size_t kCapacidadeDaFila = 32;
constexpr size_t kMenorParaComprimir = 4'096;
constexpr size_t kAmostra = 65'536;
// zlib counts in 32-bit units; larger inputs go in slices.
constexpr size_t kFatia = size_t{1} << 30;

// A chunk on its way to a worker: its hash and a copy of its plain bytes (the
// reader's buffer moves on as soon as the producer asks for the next chunk).
struct Entrada {
  std::string Sha;
  std::string Bytes;
};

// The bounded channel from the producer to the workers. `Por` waits while the
// queue is full; `Tirar` waits while it is empty and not yet complete, and
// gives nothing once it is complete and empty.
class FilaDePedacos {
 public:
  explicit FilaDePedacos(size_t capacidade) : capacidade_(capacidade) {}

  void Por(Entrada entrada) {
    std::unique_lock trava(trava_);
    naoCheia_.wait(trava, [&] { return itens_.size() < capacidade_; });
    itens_.push_back(std::move(entrada));
    naoVazia_.notify_one();
  }

  std::optional<Entrada> Tirar() {
    std::unique_lock trava(trava_);
    naoVazia_.wait(trava, [&] { return !itens_.empty() || completa_; });
    if (itens_.empty()) return std::nullopt;
    Entrada entrada = std::move(itens_.front());
    itens_.pop_front();
    naoCheia_.notify_one();
    return entrada;
  }

  // No more additions: the workers finish what is queued and stop.
  void Completar() {
    std::lock_guard trava(trava_);
    completa_ = true;
    naoVazia_.notify_all();
  }

 private:
  std::mutex trava_;
  std::condition_variable naoCheia_, naoVazia_;
  std::deque<Entrada> itens_;
  const size_t capacidade_;
  bool completa_ = false;
};

// Chunk hash -> length of its ".z" file, or 0 when stored plain.
class MapaDeTamanhos {
 public:
  void Por(const std::string& sha, int64_t tamanho) {
    std::lock_guard trava(trava_);
    mapa_[sha] = tamanho;
  }
  int64_t De(const std::string& sha) const {
    std::lock_guard trava(trava_);
    return mapa_.at(sha);
  }

 private:
  mutable std::mutex trava_;
  std::unordered_map<std::string, int64_t> mapa_;
};

// The workers' failures, in the order they happened.
class ListaDeErros {
 public:
  void Adicionar(std::exception_ptr erro) {
    std::lock_guard trava(trava_);
    erros_.push_back(std::move(erro));
  }
  bool Algum() const {
    std::lock_guard trava(trava_);
    return !erros_.empty();
  }
  std::vector<std::exception_ptr> Todos() const {
    std::lock_guard trava(trava_);
    return erros_;
  }

 private:
  mutable std::mutex trava_;
  std::vector<std::exception_ptr> erros_;
};

// What the producer and the workers share during one run.
struct Rodada {
  std::string Saida;
  FilaDePedacos Fila{kCapacidadeDaFila};
  MapaDeTamanhos Tamanhos;
  ListaDeErros Erros;
  std::atomic<int32_t> Novos{0};
  std::atomic<int64_t> BytesNovos{0};
};

// One compression worker. `numero` (0, 1, ...) keeps the workers' temporary
// files apart.
void Trabalhar(Rodada& rodada, int numero) {
  const std::string sufixo = "." + std::to_string(numero) + ".tmp";
  while (std::optional<Entrada> entrada = rodada.Fila.Tirar()) {
    try {
      std::optional<std::string> z = Gerador::Comprimir(entrada->Bytes);
      const std::string& conteudo = z ? *z : entrada->Bytes;
      std::string destino =
          Caminhos::Juntar(rodada.Saida, Manifesto::CaminhoDoPedaco(entrada->Sha, z.has_value()));
      Arquivos::CriarPasta(Caminhos::Pai(destino));
      Arquivos::GravarPorCima(destino, destino + sufixo, conteudo);
      rodada.Tamanhos.Por(entrada->Sha, z ? static_cast<int64_t>(z->size()) : 0);
      rodada.Novos.fetch_add(1);
      rodada.BytesNovos.fetch_add(static_cast<int64_t>(conteudo.size()));
    } catch (...) {
      rodada.Erros.Adicionar(std::current_exception());
    }
  }
}

// The workers of one run. However the run ends, the queue is completed and
// every worker has ended before this goes away, so none is left writing.
class Trabalhadores {
 public:
  Trabalhadores(Rodada& rodada, int quantos) : rodada_(rodada) {
    try {
      for (int i = 0; i < quantos; ++i) threads_.emplace_back(Trabalhar, std::ref(rodada), i);
    } catch (...) {
      Esperar();
      throw;
    }
  }
  ~Trabalhadores() { Esperar(); }
  Trabalhadores(const Trabalhadores&) = delete;
  Trabalhadores& operator=(const Trabalhadores&) = delete;

  void Esperar() {
    rodada_.Fila.Completar();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  Rodada& rodada_;
  std::vector<std::thread> threads_;
};

// The SHA-256 of each whole file, on a thread of its own beside the
// producer's chunk hashes, so that the producer hashes every byte once. It
// keeps each chunk's window until it has hashed it: the chunker's ring of
// windows bounds how far it may lag. The producer adds the chunks of the
// files in order.
class ShaDosArquivos {
 public:
  explicit ShaDosArquivos(size_t arquivos) : shas_(arquivos), thread_([this] { Rodar(); }) {}
  ~ShaDosArquivos() {
    {
      std::lock_guard trava(trava_);
      parar_ = true;
    }
    mudou_.notify_all();
    thread_.join();
  }
  ShaDosArquivos(const ShaDosArquivos&) = delete;
  ShaDosArquivos& operator=(const ShaDosArquivos&) = delete;

  void Somar(size_t arquivo, Cortador::Elemento pedaco) { Por({arquivo, std::move(pedaco), false}); }
  // Every chunk of the file has been added.
  void Fechar(size_t arquivo) { Por({arquivo, {}, true}); }

  // Waits until everything added is hashed: the hash of every closed file.
  // Raises the failure of the hashing thread, if any.
  std::vector<std::optional<std::string>> Resultados() {
    std::unique_lock trava(trava_);
    prontos_.wait(trava, [&] { return pendentes_ == 0 || falha_; });
    if (falha_) std::rethrow_exception(falha_);
    return std::move(shas_);
  }

 private:
  struct Item {
    size_t Arquivo = 0;
    Cortador::Elemento Pedaco;
    bool Fim = false;
  };

  void Por(Item item) {
    std::lock_guard trava(trava_);
    if (falha_) std::rethrow_exception(falha_);
    itens_.push_back(std::move(item));
    ++pendentes_;
    mudou_.notify_one();
  }

  void Rodar() {
    try {
      Sha256 sha;
      while (std::optional<Item> item = Tirar()) {
        if (item->Fim) {
          std::string hex = sha.Hex();
          std::lock_guard trava(trava_);
          shas_[item->Arquivo] = std::move(hex);
        } else {
          sha.Somar(item->Pedaco.Bytes());
        }
        // The window goes back without this lock held: the chunker takes its own.
        item.reset();
        std::lock_guard trava(trava_);
        if (--pendentes_ == 0) prontos_.notify_all();
      }
    } catch (...) {
      std::lock_guard trava(trava_);
      falha_ = std::current_exception();
      prontos_.notify_all();
    }
  }

  // The next item; nothing once the producer is gone.
  std::optional<Item> Tirar() {
    std::unique_lock trava(trava_);
    mudou_.wait(trava, [&] { return !itens_.empty() || parar_; });
    if (parar_) return std::nullopt;
    Item item = std::move(itens_.front());
    itens_.pop_front();
    return item;
  }

  std::mutex trava_;
  std::condition_variable mudou_, prontos_;
  std::deque<Item> itens_;
  size_t pendentes_ = 0;  // added and not yet hashed
  bool parar_ = false;
  std::exception_ptr falha_;
  std::vector<std::optional<std::string>> shas_;
  std::thread thread_;
};

// A build file: its manifest path, the path it was listed under, and the
// manifest path in UTF-16, which orders the list.
struct ArquivoDoBuild {
  std::u16string Ordem;
  std::string Caminho;
  std::string Listado;
};

// Refuses what a player's folder cannot hold where letter case does not tell
// names apart (two files, or a file and a folder, of one name), and a name
// that the launcher gives its swap copies of another file (X.novo, X.velho
// beside X). The launcher refuses such a manifest: publishing it would replace
// a working publication with one that no launcher takes. `lista` is sorted,
// so the same build always gets the same message.
void RecusarColisoesDeCaixa(const std::vector<ArquivoDoBuild>& lista) {
  // Upper-case path -> the file; upper-case folder -> the folder as the first
  // file below it spells it.
  std::unordered_map<std::string, const std::string*> arquivos;
  std::unordered_map<std::string, std::string> pastas;
  for (const ArquivoDoBuild& arquivo : lista) {
    // Refused on their own as paths that the launcher does not accept.
    if (!Texto::Utf8Valido(arquivo.Caminho)) continue;
    auto [onde, novo] = arquivos.emplace(Texto::Maiusculas(arquivo.Caminho), &arquivo.Caminho);
    if (!novo) {
      throw Falha(TipoDeFalha::Outra, "dois arquivos com o mesmo caminho, fora a caixa das letras: " +
                                          *onde->second + " e " + arquivo.Caminho);
    }
  }
  for (const ArquivoDoBuild& arquivo : lista) {
    if (!Texto::Utf8Valido(arquivo.Caminho)) continue;
    for (size_t barra = arquivo.Caminho.find('/'); barra != std::string::npos;
         barra = arquivo.Caminho.find('/', barra + 1)) {
      std::string pasta = arquivo.Caminho.substr(0, barra);
      std::string chave = Texto::Maiusculas(pasta);
      if (auto outro = arquivos.find(chave); outro != arquivos.end()) {
        throw Falha(TipoDeFalha::Outra, "um arquivo e uma pasta com o mesmo caminho, fora a caixa das letras: " +
                                            *outro->second + " e " + arquivo.Caminho);
      }
      pastas.emplace(std::move(chave), std::move(pasta));
    }
  }
  for (const ArquivoDoBuild& arquivo : lista) {
    if (!Texto::Utf8Valido(arquivo.Caminho)) continue;
    const std::string chave = Texto::Maiusculas(arquivo.Caminho);
    for (const char* sufixo : {".NOVO", ".VELHO"}) {
      const std::string* troca = nullptr;
      if (auto outro = arquivos.find(chave + sufixo); outro != arquivos.end()) troca = outro->second;
      if (auto pasta = pastas.find(chave + sufixo); pasta != pastas.end()) troca = &pasta->second;
      if (troca) {
        throw Falha(TipoDeFalha::Outra,
                    "o launcher usa " + *troca + " para trocar " + arquivo.Caminho + "; mude o nome de um deles");
      }
    }
  }
}

// The build's files; `fora`, when given, is a folder of the build (its path
// relative to it) whose files are left out.
std::vector<ArquivoDoBuild> ListarBuild(const std::string& build, const std::optional<std::string>& fora) {
  std::vector<ArquivoDoBuild> lista;
  const std::string pastaDoMotor = std::string(Jogo::PastaDoMotor) + "/";
  const std::string pastaDeFora = fora ? *fora + "/" : std::string();
  for (std::string& listado : Arquivos::Enumerar(build)) {
    std::string caminho = listado;
    std::replace(caminho.begin(), caminho.end(), '\\', '/');
    // The engine's own state folder and the launcher's package marker are
    // not part of the game, nor is the publication.
    if (Texto::ComecaSemCaixaAscii(caminho, pastaDoMotor)) continue;
    if (caminho == Jogo::PacoteDoLauncher) continue;
    if (fora && caminho.starts_with(pastaDeFora)) continue;
    std::u16string ordem = Texto::Utf16(caminho);
    lista.push_back({std::move(ordem), std::move(caminho), std::move(listado)});
  }
  std::sort(lista.begin(), lista.end(),
            [](const ArquivoDoBuild& a, const ArquivoDoBuild& b) { return a.Ordem < b.Ordem; });
  RecusarColisoesDeCaixa(lista);
  return lista;
}

// `caminho` as the system resolves it down to its deepest part that
// exists, links followed, with the parts below that as written.
std::string Resolvido(const std::string& caminho) {
  std::string existe = Caminhos::SemSeparadorNoFim(Caminhos::Completo(caminho));
  std::string resto;
  while (!Arquivos::ExisteAlgo(existe)) {
    std::string pai = Caminhos::Pai(existe);
    if (pai.empty() || pai == existe) break;
    std::string nome = Caminhos::Nome(existe);
    resto = resto.empty() ? nome : nome + Caminhos::kSeparador + resto;
    existe = std::move(pai);
  }
  return Caminhos::Juntar(Caminhos::Real(existe), resto);
}

[[noreturn]] void RecusarManifestoAnterior(const std::string& caminho, simdjson::error_code erro) {
  throw Falha(TipoDeFalha::Outra, caminho + ": " + simdjson::error_message(erro));
}

void RecusarChave(const Assinatura::ChavePrivada& chave) {
  if (!Assinatura::Aceita(chave)) {
    throw Falha(
        TipoDeFalha::Outra,
        "a chave não é uma das que este launcher aceita (Assinatura.Atual, Proxima ou, nos testes, Teste)");
  }
}

// The new release's number: `numero`, or the previous one + 1 when absent;
// either way above the previous one.
int64_t NumeroNovo(const std::string& saida, std::optional<int64_t> numero) {
  const int64_t anterior = Gerador::NumeroAnterior(saida);
  if (!numero && anterior == std::numeric_limits<int64_t>::max()) {
    throw Falha(TipoDeFalha::Outra, "não há número depois do da publicação anterior (" +
                                        std::to_string(anterior) + ")");
  }
  const int64_t este = numero.value_or(anterior + 1);
  if (este <= anterior) {
    throw Falha(TipoDeFalha::Outra, "o número " + std::to_string(este) +
                                        " não é maior que o da publicação anterior (" +
                                        std::to_string(anterior) + ")");
  }
  return este;
}

// The publication's path inside the build folder, when it lies there. Such a
// publication is no part of the game: run after run, its manifest and chunks
// would be published again as game files. One that is the build folder
// itself cannot be told apart from it.
std::optional<std::string> PublicacaoNoBuild(const std::string& pastaDoBuild, const std::string& saida) {
  std::optional<std::string> fora = Gerador::Dentro(pastaDoBuild, saida);
  if (fora && fora->empty()) {
    throw Falha(TipoDeFalha::Outra, "a pasta da publicação não pode ser a própria pasta do build: " + saida);
  }
  return fora;
}

// The producer of one run. It takes the build's files in order, opened,
// read, cut and hashed ahead of it on the batch's own threads (across the
// ends of files as well), makes each file's manifest entry, hands the chunks
// of every file of more than one chunk to the whole-file hashes and queues
// each chunk that the publication lacks for the workers. The build's path
// and list must outlive it. Its members go in the reverse of their order, the
// workers last, so that none is left writing.
class Produtor {
 public:
  Produtor(Rodada& rodada, const std::string& pastaDoBuild, const std::vector<ArquivoDoBuild>& lista)
      : rodada_(rodada),
        lista_(lista),
        trabalhadores_(rodada, std::max(static_cast<int>(std::thread::hardware_concurrency()) - 2, 1)),
        shaDosArquivos_(lista.size()),
        lote_(
            lista.size(),
            [&pastaDoBuild, &lista](size_t i) -> std::unique_ptr<FluxoDeLeitura> {
              return std::make_unique<Leitor>(Caminhos::Juntar(pastaDoBuild, lista[i].Listado), 1 << 20);
            },
            {}, true) {}

  // Every file's entry into `contas`, in order, with their whole hashes; then
  // waits for the workers. Stops early once a worker has failed.
  void Rodar(Gerador::Contas& contas) {
    for (size_t indice = 0; indice < lista_.size(); ++indice) {
      if (!Manifesto::Seguro(lista_[indice].Caminho)) {
        throw Falha(TipoDeFalha::Outra, "caminho que o launcher não aceita: " + lista_[indice].Caminho);
      }
      if (rodada_.Erros.Algum()) break;
      contas.Manifesto.Arquivos.push_back(Cortar(indice, contas.Pedacos));
    }
    PorShas(contas.Manifesto);
    trabalhadores_.Esperar();
  }

 private:
  // The entry of file `indice`, whose chunks the batch gives next; counts
  // them into `pedacos`.
  ArquivoDaVersao Cortar(size_t indice, int32_t& pedacos) {
    ArquivoDaVersao arquivo;
    arquivo.Caminho = lista_[indice].Caminho;
    // A file of one chunk hashes as that chunk: its first chunk goes to the
    // file's hash only once a second one shows up.
    std::optional<Cortador::Elemento> primeiro;
    for (const Cortador::Elemento& elemento : lote_.Seguinte()) {
      if (primeiro) {
        shaDosArquivos_.Somar(indice, std::move(*primeiro));
        primeiro.reset();
      }
      if (arquivo.Pedacos.empty()) {
        primeiro = elemento;
      } else {
        shaDosArquivos_.Somar(indice, elemento);
      }
      Pedaco pedaco;
      pedaco.Sha = elemento.Sha;
      pedaco.Tamanho = elemento.Tamanho;
      Encaminhar(*pedaco.Sha, elemento.Bytes());
      arquivo.Tamanho += elemento.Tamanho;
      arquivo.Pedacos.push_back(std::move(pedaco));
      ++pedacos;
    }
    if (arquivo.Pedacos.size() == 1) {
      arquivo.Sha = arquivo.Pedacos.front().Sha;
    } else {
      shaDosArquivos_.Fechar(indice);
    }
    return arquivo;
  }

  // A chunk met for the first time in this run: its length is taken from the
  // publication when it holds the chunk already, or it goes to the workers.
  void Encaminhar(const std::string& sha, std::string_view bytes) {
    if (!tratados_.insert(sha).second) return;
    const std::string plano = Caminhos::Juntar(rodada_.Saida, Manifesto::CaminhoDoPedaco(sha, false));
    // An empty file is no raw DEFLATE stream, and a length of 0 would
    // send the launcher to a plain file that may not exist: such a ".z"
    // counts as missing and the chunk is written again.
    std::optional<InfoDeArquivo> z =
        Arquivos::Info(Caminhos::Juntar(rodada_.Saida, Manifesto::CaminhoDoPedaco(sha, true)));
    if (z && z->Tamanho > 0) {
      rodada_.Tamanhos.Por(sha, z->Tamanho);
    } else if (Arquivos::ExisteArquivo(plano)) {
      rodada_.Tamanhos.Por(sha, 0);
    } else {
      rodada_.Fila.Por({sha, std::string(bytes)});
    }
  }

  // Waits for the whole-file hashes and puts them into the entries.
  void PorShas(Manifesto& manifesto) {
    std::vector<std::optional<std::string>> shas = shaDosArquivos_.Resultados();
    for (size_t indice = 0; indice < manifesto.Arquivos.size(); ++indice) {
      if (shas[indice]) manifesto.Arquivos[indice].Sha = std::move(shas[indice]);
    }
  }

  Rodada& rodada_;
  const std::vector<ArquivoDoBuild>& lista_;
  Trabalhadores trabalhadores_;
  ShaDosArquivos shaDosArquivos_;
  Cortador::Lote lote_;
  // Each hash is queued at most once per run, so no two workers write the
  // same chunk file. Whatever is already in `Tamanhos` passed through here
  // first, so this set alone answers whether a chunk is new to the run.
  std::unordered_set<std::string> tratados_;
};

// Each chunk's stored length into the manifest, and what a fresh
// installation downloads: each chunk once.
void PorTamanhos(const MapaDeTamanhos& tamanhos, Gerador::Contas& contas) {
  std::unordered_set<std::string_view> contados;
  for (ArquivoDaVersao& arquivo : contas.Manifesto.Arquivos) {
    for (Pedaco& pedaco : arquivo.Pedacos) {
      pedaco.Comprimido = static_cast<int32_t>(tamanhos.De(*pedaco.Sha));
      if (contados.insert(*pedaco.Sha).second) contas.DoZero += pedaco.Baixar();
    }
  }
}

// The signed manifest, then the pointer to it: the writes that make the
// release the one that players get.
void Publicar(const std::string& saida, const Manifesto& manifesto, const Assinatura::ChavePrivada& chave) {
  const std::string bytes = Manifesto::ParaJson(manifesto);
  Gerador::GravarAssinado(Caminhos::Juntar(saida, Jogo::ManifestoJson), bytes, chave);

  VersaoPublicada ponteiro;
  ponteiro.Versao = manifesto.Versao;
  ponteiro.Data = manifesto.Data;
  ponteiro.ShaDoManifesto = Sha256::De(bytes);
  const std::string destino = Caminhos::Juntar(saida, Jogo::VersaoJson);
  Arquivos::GravarPorCima(destino, destino + ".tmp", JsonDoLauncher::Escrever(ponteiro));
}

}  // namespace

int64_t Gerador::NumeroAnterior(const std::string& saida) {
  const std::string caminho = Caminhos::Juntar(saida, Jogo::ManifestoJson);
  if (!Arquivos::ExisteArquivo(caminho)) return 0;
  simdjson::padded_string texto(Arquivos::LerTudo(caminho));
  simdjson::dom::parser leitor;
  simdjson::dom::object raiz;
  if (auto erro = leitor.parse(texto).get(raiz)) RecusarManifestoAnterior(caminho, erro);
  // A member given twice counts with its later value, as in the record files.
  std::optional<simdjson::dom::element> numero;
  for (simdjson::dom::key_value_pair membro : raiz) {
    if (membro.key == "numero") numero = membro.value;
  }
  if (!numero) return 0;
  switch (numero->type()) {
    case simdjson::dom::element_type::INT64: return numero->get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:  // beyond the signed range
    case simdjson::dom::element_type::DOUBLE:  // a fraction or an exponent
      return 0;
    default: RecusarManifestoAnterior(caminho, simdjson::INCORRECT_TYPE);
  }
}

std::optional<std::string> Gerador::Dentro(const std::string& pasta, const std::string& caminho) {
  const std::string raiz = Resolvido(pasta);
  const std::string alvo = Resolvido(caminho);
  if (alvo == raiz) return std::string();
  const std::string prefixo = raiz.back() == Caminhos::kSeparador ? raiz : raiz + Caminhos::kSeparador;
  if (!alvo.starts_with(prefixo)) return std::nullopt;
  std::string relativo = alvo.substr(prefixo.size());
  std::replace(relativo.begin(), relativo.end(), Caminhos::kSeparador, '/');
  return relativo;
}

Gerador::Contas Gerador::Gerar(const std::string& build, const std::string& saida, const std::string& versao,
                               const std::string& data, const Assinatura::ChavePrivada& chave,
                               std::optional<int64_t> numero) {
  RecusarChave(chave);
  const int64_t este = NumeroNovo(saida, numero);
  const std::string pastaDoBuild = Caminhos::Completo(build);
  std::optional<std::string> fora = PublicacaoNoBuild(pastaDoBuild, saida);
  Arquivos::CriarPasta(saida);

  Contas contas;
  contas.Manifesto.Numero = este;
  contas.Manifesto.Versao = versao;
  contas.Manifesto.Data = data;
  // Listed and sorted whole before any file is read.
  const std::vector<ArquivoDoBuild> lista = ListarBuild(pastaDoBuild, fora);
  contas.Fora = std::move(fora);

  Rodada rodada;
  rodada.Saida = saida;
  Produtor(rodada, pastaDoBuild, lista).Rodar(contas);
  if (rodada.Erros.Algum()) throw Falha(TipoDeFalha::Outra, "", rodada.Erros.Todos());
  PorTamanhos(rodada.Tamanhos, contas);
  Publicar(saida, contas.Manifesto, chave);

  contas.Arquivos = static_cast<int32_t>(contas.Manifesto.Arquivos.size());
  contas.Novos = rodada.Novos.load();
  contas.BytesNovos = rodada.BytesNovos.load();
  contas.Total = contas.Manifesto.Total();
  return contas;
}

void Gerador::GravarAssinado(const std::string& caminho, std::string_view bytes,
                             const Assinatura::ChavePrivada& chave) {
  const std::string assinatura =
      Caminhos::Juntar(Caminhos::Pai(Caminhos::Completo(caminho)), Jogo::AssinaturaJson);
  Arquivos::GravarTudo(caminho + ".tmp", bytes);
  Arquivos::GravarTudo(assinatura + ".tmp", Assinatura::Assinar(chave, bytes));
  Arquivos::Mover(assinatura + ".tmp", assinatura, true);
  Arquivos::Mover(caminho + ".tmp", caminho, true);
}

std::optional<std::string> Gerador::Comprimir(std::string_view bytes) {
  const size_t n = bytes.size();
  if (n < kMenorParaComprimir) return std::nullopt;
  // A chunk that does not compress costs one fast pass over 64 KiB.
  const size_t s = std::min(n, kAmostra);
  if (!ValeTentar(Deflate(bytes.substr(0, s), kNivelRapido).size(), s)) return std::nullopt;
  std::string z = Deflate(bytes, kNivelPadrao);
  if (ValeGuardar(z.size(), n)) return z;
  return std::nullopt;
}

bool Gerador::ValeTentar(size_t amostraComprimida, size_t amostra) {
  return static_cast<double>(amostraComprimida) <= 0.95 * static_cast<double>(amostra);
}

bool Gerador::ValeGuardar(size_t comprimido, size_t tamanho) {
  return static_cast<double>(comprimido) < 0.9 * static_cast<double>(tamanho);
}

std::string Gerador::Deflate(std::string_view bytes, int nivel) {
  z_stream fluxo{};
  if (int erro = deflateInit2(&fluxo, nivel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); erro != Z_OK) {
    if (erro == Z_MEM_ERROR) throw std::bad_alloc();
    throw Falha(TipoDeFalha::Outra, "deflate: nível " + std::to_string(nivel) + " recusado");
  }
  struct Fim {
    z_stream* fluxo;
    ~Fim() { deflateEnd(fluxo); }
  } fim{&fluxo};

  std::string saida;
  saida.resize(deflateBound(&fluxo, static_cast<uLong>(std::min(bytes.size(), kFatia))));
  size_t usado = 0;
  const char* proximo = bytes.data();
  size_t resta = bytes.size();
  for (;;) {
    if (fluxo.avail_in == 0 && resta > 0) {
      const size_t fatia = std::min(resta, kFatia);
      fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(proximo));
      fluxo.avail_in = static_cast<uInt>(fatia);
      proximo += fatia;
      resta -= fatia;
    }
    if (usado == saida.size()) saida.resize(saida.size() * 2);
    const size_t livre = std::min(saida.size() - usado, kFatia);
    fluxo.next_out = reinterpret_cast<Bytef*>(saida.data() + usado);
    fluxo.avail_out = static_cast<uInt>(livre);
    const int resposta = deflate(&fluxo, resta == 0 ? Z_FINISH : Z_NO_FLUSH);
    usado += livre - fluxo.avail_out;
    if (resposta == Z_STREAM_END) break;
    if (resposta != Z_OK && resposta != Z_BUF_ERROR) {
      throw Falha(TipoDeFalha::Outra, "deflate falhou (" + std::to_string(resposta) + ")");
    }
  }
  saida.resize(usado);
  return saida;
}
