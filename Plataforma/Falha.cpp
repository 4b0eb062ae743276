#include "Plataforma/Falha.hpp"

#include <typeinfo>

namespace {

// Keeps the last two components of a source path ("Atualizacao/Gerador.cpp").
std::string Lugar(const std::source_location& onde) {
  std::string_view arquivo = onde.file_name();
  size_t corte = arquivo.rfind('/');
  // For "/src/Plataforma/Falha.cpp" this finds the slash before "Falha.cpp", then the one before
  // "Plataforma", and cuts just after that. A path with a single slash stays whole.
  if (corte != std::string_view::npos && corte > 0) {
    size_t antes = arquivo.rfind('/', corte - 1);
    if (antes != std::string_view::npos) arquivo.remove_prefix(antes + 1);
  }
  std::string texto(arquivo);
  texto += ':';
  texto += std::to_string(onde.line());
  texto += " (";
  texto += onde.function_name();
  texto += ')';
  return texto;
}

// Leaves the first line alone, since it continues the "causa 1: " line. `margem` must hold no line
// break, or the loop would keep meeting its own insertions and never end.
void Recuar(std::string& texto, const std::string& margem) {
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\n') texto.insert(i + 1, margem);
  }
}

}  // namespace

std::string_view NomeDoTipo(TipoDeFalha tipo) {
  switch (tipo) {
    case TipoDeFalha::EnderecoRecusado: return "EnderecoRecusado";
    case TipoDeFalha::DadosRecusados: return "DadosRecusados";
    case TipoDeFalha::NaoEncontrado: return "NaoEncontrado";
    case TipoDeFalha::FalhaDeRede: return "FalhaDeRede";
    case TipoDeFalha::FalhaDeArquivo: return "FalhaDeArquivo";
    case TipoDeFalha::AcessoNegado: return "AcessoNegado";
    case TipoDeFalha::Cancelado: return "Cancelado";
    case TipoDeFalha::Outra: return "Falha";
  }
  return "Falha";
}

Falha::Falha(TipoDeFalha tipo, std::string mensagem, std::source_location onde)
    : tipo_(tipo), mensagem_(std::move(mensagem)), onde_(Lugar(onde)) {}

// Passes `onde` on, so that the recorded place is the thrower's and not this constructor.
Falha::Falha(TipoDeFalha tipo, std::string mensagem, SemEspaco, std::source_location onde)
    : Falha(tipo, std::move(mensagem), onde) {
  faltouEspaco_ = true;
}

Falha::Falha(TipoDeFalha tipo, std::string mensagem, ConexaoCaiu, std::source_location onde)
    : Falha(tipo, std::move(mensagem), onde) {
  caiuAConexao_ = true;
}

Falha::Falha(TipoDeFalha tipo, std::string mensagem, std::vector<std::exception_ptr> causas,
             std::source_location onde)
    : tipo_(tipo), mensagem_(std::move(mensagem)), causas_(std::move(causas)), onde_(Lugar(onde)) {}

bool Falha::EhDe(TipoDeFalha tipo) const {
  if (tipo_ == tipo) return true;
  // This goes one way: a plain FalhaDeArquivo does not count as NaoEncontrado.
  return tipo == TipoDeFalha::FalhaDeArquivo && tipo_ == TipoDeFalha::NaoEncontrado;
}

bool Falha::EhDeArquivoOuAcesso() const {
  return EhDe(TipoDeFalha::FalhaDeArquivo) || EhDe(TipoDeFalha::AcessoNegado);
}

std::string Falha::TextoCompleto() const {
  std::string texto(NomeDoTipo(tipo_));
  if (!mensagem_.empty()) {
    texto += ": ";
    texto += mensagem_;
  }
  texto += "\n   em ";
  texto += onde_;
  int n = 0;
  for (const auto& causa : causas_) {
    std::string dela = TextoCompletoDe(causa);
    // Nested causes arrive already indented, and each level adds three spaces: place lines stand
    // at 3, then 6, then 9.
    Recuar(dela, "   ");
    texto += "\n   causa ";
    texto += std::to_string(++n);
    texto += ": ";
    texto += dela;
  }
  return texto;
}

std::string MensagemDe(const std::exception_ptr& erro) {
  if (!erro) return {};
  try {
    std::rethrow_exception(erro);
  } catch (const Falha& f) {
    return f.Mensagem();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "erro desconhecido";
  }
}

std::string TextoCompletoDe(const std::exception_ptr& erro) {
  if (!erro) return {};
  try {
    std::rethrow_exception(erro);
  } catch (const Falha& f) {
    return f.TextoCompleto();
  } catch (const std::exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    return "erro desconhecido";
  }
}

bool EhFalhaDe(const std::exception_ptr& erro, TipoDeFalha tipo) {
  if (!erro) return false;
  try {
    std::rethrow_exception(erro);
  } catch (const Falha& f) {
    return f.EhDe(tipo);
  } catch (...) {
    return false;
  }
}

bool FaltouEspaco(const std::exception_ptr& erro) {
  if (!erro) return false;
  try {
    std::rethrow_exception(erro);
  } catch (const Falha& f) {
    return f.FaltouEspaco();
  } catch (...) {
    return false;
  }
}

bool CaiuAConexao(const std::exception_ptr& erro) {
  if (!erro) return false;
  try {
    std::rethrow_exception(erro);
  } catch (const Falha& f) {
    return f.CaiuAConexao();
  } catch (...) {
    return false;
  }
}
