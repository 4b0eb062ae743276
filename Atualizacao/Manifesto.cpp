#include "Atualizacao/Manifesto.hpp"

#include <stdexcept>
#include <unordered_set>

#include "Atualizacao/JsonDoLauncher.hpp"
#include "Plataforma/Texto.hpp"

namespace {

constexpr int32_t kMaiorPedaco = 4 * 1024 * 1024;

bool PedacoValido(const Pedaco& pedaco) {
  if (!Manifesto::ShaValido(pedaco.Sha)) return false;
  if (pedaco.Tamanho < 1 || pedaco.Tamanho > kMaiorPedaco) return false;
  // Deflate can grow incompressible data a little; the bound leaves room for
  // that and for the stream's overhead. At most 4,301,783: no overflow.
  int32_t limite = pedaco.Tamanho + pedaco.Tamanho / 100 + 65536;
  return pedaco.Comprimido >= 0 && pedaco.Comprimido <= limite;
}

bool ArquivoValido(const ArquivoDaVersao& arquivo) {
  if (!Manifesto::Seguro(arquivo.Caminho)) return false;
  if (!Manifesto::ShaValido(arquivo.Sha)) return false;
  if (arquivo.Tamanho < 0) return false;
  if (arquivo.Pedacos.Ausente()) return false;
  int64_t soma = 0;
  for (size_t i = 0; i < arquivo.Pedacos.size(); ++i) {
    if (arquivo.Pedacos.ElementoAusente(i)) return false;
    const Pedaco& pedaco = arquivo.Pedacos[i];
    if (!PedacoValido(pedaco)) return false;
    soma += pedaco.Tamanho;  // each term is below 2^23: cannot overflow in practice
  }
  return soma == arquivo.Tamanho;
}

bool Valido(const Manifesto& manifesto) {
  if (manifesto.Formato != 1) return false;
  if (manifesto.DoJogo != Jogo::Identificador) return false;
  if (manifesto.Numero <= 0) return false;
  const auto& arquivos = manifesto.Arquivos;
  if (arquivos.Ausente()) return false;
  for (size_t i = 0; i < arquivos.size(); ++i) {
    if (arquivos.ElementoAusente(i)) return false;
    if (!ArquivoValido(arquivos[i])) return false;
  }
  // The game folder may live on a file system that ignores letter case.
  std::unordered_set<std::string> vistos;
  vistos.reserve(arquivos.size());
  for (const auto& arquivo : arquivos) {
    if (!vistos.insert(Texto::Maiusculas(*arquivo.Caminho)).second) return false;
  }
  // The update writes a file's new copy beside it as ".novo" and moves the old
  // one aside as ".velho": a listed file under either name would be
  // overwritten, swapped in wrongly and then deleted as a leftover.
  auto copiaDeArquivo = [&](const std::string& nome) {
    for (std::string_view sufixo : {".NOVO", ".VELHO"}) {
      if (nome.ends_with(sufixo) && vistos.contains(nome.substr(0, nome.size() - sufixo.size()))) return true;
    }
    return false;
  };
  for (const std::string& caminho : vistos) {
    if (copiaDeArquivo(caminho)) return false;
    // A folder on the way to a file can be neither a listed file nor one's
    // copy: the one could never be created beside the other, and the release
    // would fail to install on every run.
    for (size_t barra = caminho.find('/'); barra != std::string::npos; barra = caminho.find('/', barra + 1)) {
      const std::string pasta = caminho.substr(0, barra);
      if (vistos.contains(pasta) || copiaDeArquivo(pasta)) return false;
    }
  }
  return true;
}

// Characters that Windows refuses in a file name, besides U+0000 to U+001F.
bool CaractereProibido(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return true;
  switch (c) {
    case '"':
    case '*':
    case '<':
    case '>':
    case '?':
    case '|':
      return true;
    default:
      return false;
  }
}

bool SegmentoSeguro(std::string_view segmento) {
  if (segmento.empty() || segmento == "." || segmento == "..") return false;
  // Windows drops a trailing dot or space, so the file would get another name.
  if (segmento.back() == '.' || segmento.back() == ' ') return false;
  if (Manifesto::Reservado(segmento)) return false;
  for (char c : segmento) {
    if (CaractereProibido(c)) return false;
  }
  return true;
}

}  // namespace

int64_t Manifesto::Total() const {
  int64_t total = 0;
  for (const auto& arquivo : Arquivos) {
    if (__builtin_add_overflow(total, arquivo.Tamanho, &total))
      throw std::overflow_error("soma dos tamanhos do manifesto fora do alcance de 64 bits");
  }
  return total;
}

std::string Manifesto::CaminhoDoPedaco(std::string_view sha, bool comprimido) {
  std::string caminho = "pedacos/";
  caminho += sha.substr(0, 2);
  caminho += '/';
  caminho += sha;
  if (comprimido) caminho += ".z";
  return caminho;
}

std::string Manifesto::ParaJson(const Manifesto& manifesto) { return JsonDoLauncher::Escrever(manifesto); }

std::optional<Manifesto> Manifesto::DeJson(std::string_view texto) noexcept {
  try {
    std::optional<Manifesto> manifesto = JsonDoLauncher::LerManifesto(texto);
    if (!manifesto || !Valido(*manifesto)) return std::nullopt;
    return manifesto;
  } catch (...) {
    // A text that cannot be read (or memory that runs out on a huge one) is
    // simply not a manifest.
    return std::nullopt;
  }
}

bool Manifesto::Seguro(std::optional<std::string_view> caminho) {
  // Bytes that are no UTF-8 (a name the file system allows) would be written
  // with U+FFFD in their place, which names another file.
  if (!caminho || !Texto::Utf8Valido(*caminho) || Texto::SoEspacos(*caminho)) return false;
  std::string_view texto = *caminho;
  if (texto.find(':') != texto.npos || texto.find('\\') != texto.npos || texto.front() == '/') return false;
  // The engine keeps its own state there.
  std::string_view primeiro = texto.substr(0, texto.find('/'));
  if (Texto::IguaisSemCaixaAscii(primeiro, Jogo::PastaDoMotor)) return false;
  for (size_t inicio = 0;;) {
    size_t fim = texto.find('/', inicio);
    if (!SegmentoSeguro(texto.substr(inicio, fim == texto.npos ? texto.npos : fim - inicio))) return false;
    if (fim == texto.npos) return true;
    inicio = fim + 1;
  }
}

bool Manifesto::Reservado(std::string_view segmento) {
  std::string_view base = segmento.substr(0, segmento.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string nome = Texto::Maiusculas(base);
  if (nome == "CON" || nome == "PRN" || nome == "AUX" || nome == "NUL") return true;
  // Four bytes starting with three ASCII letters and ending with an ASCII digit
  // are exactly four characters.
  return nome.size() == 4 && (nome.starts_with("COM") || nome.starts_with("LPT")) && nome[3] >= '1' &&
         nome[3] <= '9';
}

bool Manifesto::ShaValido(std::optional<std::string_view> sha) {
  if (!sha || sha->size() != 64) return false;
  for (char c : *sha) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
