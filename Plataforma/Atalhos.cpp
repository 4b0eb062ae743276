#include "Plataforma/Atalhos.hpp"

#include <optional>

#include "Plataforma/Texto.hpp"

namespace {

// A value of a desktop entry: backslash and control characters escaped, and a
// leading space kept by "\s".
std::string ValorDeEntrada(std::string_view texto) {
  std::string valor;
  for (char c : texto) {
    switch (c) {
      case '\\': valor += "\\\\"; break;
      case '\n': valor += "\\n"; break;
      case '\t': valor += "\\t"; break;
      case '\r': valor += "\\r"; break;
      case ' ':
        valor += valor.empty() ? "\\s" : " ";
        break;
      default: valor += c;
    }
  }
  return valor;
}

// One argument of an Exec line: always quoted, with the characters that
// quoting leaves special escaped, and '%' doubled so it is no field code.
std::string ArgumentoDeExec(std::string_view texto) {
  std::string argumento = "\"";
  for (char c : texto) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argumento += '\\';
    if (c == '%') argumento += '%';
    argumento += c;
  }
  argumento += '"';
  return argumento;
}

std::string SemEscapesDeValor(std::string_view valor) {
  std::string texto;
  for (size_t i = 0; i < valor.size(); ++i) {
    if (valor[i] != '\\' || i + 1 == valor.size()) {
      texto += valor[i];
      continue;
    }
    switch (valor[++i]) {
      case 's': texto += ' '; break;
      case 'n': texto += '\n'; break;
      case 't': texto += '\t'; break;
      case 'r': texto += '\r'; break;
      case '\\': texto += '\\'; break;
      default:
        texto += '\\';
        texto += valor[i];
    }
  }
  return texto;
}

}  // namespace

std::string Atalhos::Q(std::string_view texto) {
  // U+2018, U+2019, U+201A, U+201B: E2 80 98..9B in UTF-8.
  std::string literal = "'";
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\'') {
      literal += "''";
      continue;
    }
    if (i + 2 < texto.size() && texto[i] == '\xE2' && texto[i + 1] == '\x80' &&
        static_cast<unsigned char>(texto[i + 2]) >= 0x98 && static_cast<unsigned char>(texto[i + 2]) <= 0x9B) {
      std::string_view aspa = texto.substr(i, 3);
      literal += aspa;
      literal += aspa;
      i += 2;
      continue;
    }
    literal += texto[i];
  }
  literal += '\'';
  return literal;
}

std::string Atalhos::Script(const PedidoDeAtalhos& pedido) {
  std::string s = "$w=New-Object -ComObject WScript.Shell; foreach ($d in @(";
  for (size_t i = 0; i < pedido.Pastas.size(); ++i) {
    if (i > 0) s += ",";
    s += Q(pedido.Pastas[i]);
  }
  s += ")) { ";
  // The script makes Windows' shortcuts whatever system builds it.
  s += "$n=Join-Path $d " + Q(pedido.Nome + ".lnk") + "; $v=Join-Path $d " + Q(pedido.NomeAntigo + ".lnk") +
       "; $troca=$false; ";
  s += "if (Test-Path -LiteralPath $v) { $t=$w.CreateShortcut($v).TargetPath; if ($t -and "
       "([IO.Path]::GetDirectoryName($t).TrimEnd('\\') -eq ";
  s += Q(pedido.Pasta);
  s += ")) { $troca=$true } }; if (";
  s += pedido.Criar ? "$true" : "$false";
  s += " -or $troca) { if (Test-Path -LiteralPath $d) { $s=$w.CreateShortcut($n); ";
  s += "$s.TargetPath=" + Q(pedido.Programa) + "; $s.WorkingDirectory=" + Q(pedido.Pasta) + "; $s.IconLocation=" +
       Q(pedido.Programa + ",0") + "; $s.Save() } }; ";
  s += "if ($troca -and (Test-Path -LiteralPath $n)) { Remove-Item -LiteralPath $v -Force } }";
  return s;
}

std::string Atalhos::Entrada(std::string_view nome, const std::string& programa, const std::string& pasta,
                             const std::string& icone) {
  std::string entrada = "[Desktop Entry]\n";
  entrada += "Type=Application\n";
  entrada += "Name=" + std::string(nome) + "\n";
  entrada += "Exec=" + ValorDeEntrada(ArgumentoDeExec(programa)) + "\n";
  entrada += "Path=" + ValorDeEntrada(pasta) + "\n";
  if (!icone.empty()) entrada += "Icon=" + ValorDeEntrada(icone) + "\n";
  return entrada;
}

std::string Atalhos::Alvo(std::string_view entrada) {
  std::optional<std::string> exec;
  bool noGrupo = false;
  while (!entrada.empty()) {
    size_t fim = entrada.find('\n');
    std::string_view linha = entrada.substr(0, fim);
    entrada = fim == std::string_view::npos ? std::string_view() : entrada.substr(fim + 1);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    if (linha.starts_with('[')) {
      noGrupo = linha == "[Desktop Entry]";
      continue;
    }
    if (!noGrupo || exec) continue;
    size_t igual = linha.find('=');
    if (igual == std::string_view::npos) continue;
    if (Texto::AparadoAscii(linha.substr(0, igual)) != "Exec") continue;
    exec = SemEscapesDeValor(Texto::AparadoAscii(linha.substr(igual + 1)));
  }
  if (!exec) return {};
  // The first argument of the command line, quoted or not.
  std::string alvo;
  const std::string& linha = *exec;
  size_t i = 0;
  if (i < linha.size() && linha[i] == '"') {
    for (++i; i < linha.size() && linha[i] != '"'; ++i) {
      if (linha[i] == '\\' && i + 1 < linha.size()) ++i;
      alvo += linha[i];
    }
  } else {
    for (; i < linha.size() && linha[i] != ' ' && linha[i] != '\t'; ++i) alvo += linha[i];
  }
  std::string semCodigos;
  for (size_t j = 0; j < alvo.size(); ++j) {
    semCodigos += alvo[j];
    if (alvo[j] == '%' && j + 1 < alvo.size() && alvo[j + 1] == '%') ++j;
  }
  return semCodigos;
}
