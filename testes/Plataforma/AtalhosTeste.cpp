#include "Plataforma/Atalhos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The single-quoted PowerShell literal at the start of `script`, read the way
// PowerShell reads it: any of the five single quotes ends it unless another
// follows, and a doubled one stands for itself. Absent when the literal does
// not end exactly at the end of `script`.
std::optional<std::string> LerLiteral(std::string_view script) {
  auto aspa = [&](size_t i) -> size_t {  // length of a single quote at i, else 0
    if (i < script.size() && script[i] == '\'') return 1;
    if (i + 2 < script.size() && script[i] == '\xE2' && script[i + 1] == '\x80' &&
        static_cast<unsigned char>(script[i + 2]) >= 0x98 && static_cast<unsigned char>(script[i + 2]) <= 0x9B)
      return 3;
    return 0;
  };
  size_t n = aspa(0);
  if (n == 0) return std::nullopt;
  std::string texto;
  for (size_t i = n; i < script.size();) {
    if (size_t a = aspa(i)) {
      if (size_t b = aspa(i + a)) {
        texto += script.substr(i, a);
        i += a + b;
        continue;
      }
      if (i + a != script.size()) return std::nullopt;
      return texto;
    }
    texto += script[i++];
  }
  return std::nullopt;
}

TEST(Atalhos, QDobraAsAspasSimples) {
  struct Caso {
    std::string texto, literal;
  };
  const std::vector<Caso> casos = {
      {"", "''"},
      {"C:\\Jogos", "'C:\\Jogos'"},
      {"D:\\Jogos d'Agua", "'D:\\Jogos d''Agua'"},
      {"Jogos d\u2019Agua", "'Jogos d\u2019\u2019Agua'"},
      {"\u2018a\u2019 \u201Ab\u201B", "'\u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B'"},
      {"'", "''''"},
      {"\u201Caspas duplas\u201D e \"", "'\u201Caspas duplas\u201D e \"'"},  // not single quotes
      {"$(rm) `n ;", "'$(rm) `n ;'"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Atalhos::Q(caso.texto), caso.literal) << caso.texto;
    EXPECT_EQ(LerLiteral(Atalhos::Q(caso.texto)), caso.texto) << caso.texto;
  }
}

TEST(Atalhos, ScriptDoPowerShell) {
  const std::vector<std::string> pastas = {"C:\\Users\\Ana d'Ávila\\Desktop",
                                           "C:\\Users\\Ana d'Ávila\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"};
  const std::string esperado =
      R"ps($w=New-Object -ComObject WScript.Shell; foreach ($d in @('C:\Users\Ana d''Ávila\Desktop','C:\Users\Ana d''Ávila\AppData\Roaming\Microsoft\Windows\Start Menu\Programs')) { )ps"
      R"ps($n=Join-Path $d 'Ember Loom.lnk'; $v=Join-Path $d 'Vendrale Online.lnk'; $troca=$false; )ps"
      R"ps(if (Test-Path -LiteralPath $v) { $t=$w.CreateShortcut($v).TargetPath; if ($t -and ([IO.Path]::GetDirectoryName($t).TrimEnd('\') -eq 'D:\Jogos d’’Agua')) { $troca=$true } }; )ps"
      R"ps(if ($true -or $troca) { if (Test-Path -LiteralPath $d) { $s=$w.CreateShortcut($n); )ps"
      R"ps($s.TargetPath='D:\Jogos d’’Agua\Ember Loom.exe'; $s.WorkingDirectory='D:\Jogos d’’Agua'; $s.IconLocation='D:\Jogos d’’Agua\Ember Loom.exe,0'; $s.Save() } }; )ps"
      R"ps(if ($troca -and (Test-Path -LiteralPath $n)) { Remove-Item -LiteralPath $v -Force } })ps";
  PedidoDeAtalhos pedido;
  pedido.Pastas = pastas;
  pedido.Nome = "Ember Loom";
  pedido.NomeAntigo = "Vendrale Online";
  pedido.Programa = "D:\\Jogos d’Agua\\Ember Loom.exe";
  pedido.Pasta = "D:\\Jogos d’Agua";
  pedido.Criar = true;
  EXPECT_EQ(Atalhos::Script(pedido), esperado);

  std::string migracao = esperado;
  migracao.replace(migracao.find("if ($true -or"), 13, "if ($false -or");
  pedido.Criar = false;
  EXPECT_EQ(Atalhos::Script(pedido), migracao);
}

TEST(Atalhos, EntradaDeAtalhoGuardaOCaminho) {
  const std::vector<std::string> caminhos = {
      "/jogos/Ember Loom/Ember Loom.exe",
      "/jogos/d'Agua/Ember Loom.exe",
      "/jogos/d\u2019Agua/Ember Loom.exe",
      "/jogos/\"aspas\" $HOME `x` \\barra\\/e.exe",
      "/jogos/100%/%U/e.exe",
      "/jogos/linha\nnova\ttab/e.exe",
      " /começa com espaço",
  };
  for (const auto& caminho : caminhos) {
    std::string entrada = Atalhos::Entrada("Ember Loom", caminho, "/jogos/pasta", "/jogos/pasta/Ember Loom.png");
    EXPECT_TRUE(entrada.starts_with("[Desktop Entry]\nType=Application\nName=Ember Loom\nExec=\"")) << entrada;
    EXPECT_NE(entrada.find("\nPath=/jogos/pasta\n"), std::string::npos) << entrada;
    EXPECT_TRUE(entrada.ends_with("\nIcon=/jogos/pasta/Ember Loom.png\n")) << entrada;
    EXPECT_EQ(Atalhos::Alvo(entrada), caminho) << entrada;
    // One line per key: nothing in a path breaks a line.
    EXPECT_EQ(std::count(entrada.begin(), entrada.end(), '\n'), 6) << entrada;
  }
  EXPECT_EQ(Atalhos::Entrada("Ember Loom", "/j/e.exe", "/j", "").find("Icon="), std::string::npos);

  struct Caso {
    std::string entrada, alvo;
  };
  const std::vector<Caso> entradas = {
      {"[Desktop Entry]\nExec=/usr/bin/vendrale %U\n", "/usr/bin/vendrale"},
      {"[Desktop Entry]\r\nName=x\r\nExec = \"/a b/c d\" --x\r\n", "/a b/c d"},
      {"[Outro]\nExec=/errado\n[Desktop Entry]\nExec=/certo\nExec=/segundo\n", "/certo"},
      {"[Desktop Entry]\nName=sem exec\n", ""},
      {"Exec=/fora/de/grupo\n", ""},
  };
  for (const auto& caso : entradas) EXPECT_EQ(Atalhos::Alvo(caso.entrada), caso.alvo) << caso.entrada;
}

}  // namespace
