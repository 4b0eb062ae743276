// What the file services do with the Windows file system's own features:
// its error codes, file times, access lists, sharing and reparse points.
#ifdef _WIN32

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/FalhaDoSistema.hpp"
#include "Plataforma/Largo.hpp"
#include "Plataforma/Leitor.hpp"
#include "apoio/Falhas.hpp"
#include "apoio/PastaTemporaria.hpp"

namespace {

// Wine runs on a Unix system as the Unix user, root here: it keeps no access
// lists on files and lets root write read-only files.
bool NoWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(ArquivosDoWindows, CodigosDeErro) {
  const struct {
    DWORD codigo;
    TipoDeFalha tipo;
    bool semEspaco = false;
  } casos[] = {
      {ERROR_ACCESS_DENIED, TipoDeFalha::AcessoNegado},
      {ERROR_NETWORK_ACCESS_DENIED, TipoDeFalha::AcessoNegado},
      {ERROR_PRIVILEGE_NOT_HELD, TipoDeFalha::AcessoNegado},
      // Another opener's sharing is no refusal of rights: the file is busy.
      {ERROR_SHARING_VIOLATION, TipoDeFalha::FalhaDeArquivo},
      {ERROR_LOCK_VIOLATION, TipoDeFalha::FalhaDeArquivo},
      {ERROR_FILE_NOT_FOUND, TipoDeFalha::FalhaDeArquivo},
      {ERROR_PATH_NOT_FOUND, TipoDeFalha::FalhaDeArquivo},
      {ERROR_FILE_EXISTS, TipoDeFalha::FalhaDeArquivo},
      {ERROR_WRITE_PROTECT, TipoDeFalha::FalhaDeArquivo},
      {ERROR_DISK_FULL, TipoDeFalha::FalhaDeArquivo, true},
      {ERROR_HANDLE_DISK_FULL, TipoDeFalha::FalhaDeArquivo, true},
      {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, TipoDeFalha::FalhaDeArquivo, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.codigo);
    const Falha falha = FalhaDe([&] { FalhaDoWindows(caso.codigo, "abrir C:\\jogo\\arquivo"); });
    EXPECT_EQ(falha.Tipo(), caso.tipo);
    EXPECT_EQ(falha.FaltouEspaco(), caso.semEspaco);
    EXPECT_TRUE(falha.Mensagem().starts_with("abrir C:\\jogo\\arquivo: ")) << falha.Mensagem();
    EXPECT_GT(falha.Mensagem().size(), std::string("abrir C:\\jogo\\arquivo: ").size());
  }
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(TipoDaFalha([] { FalhaDoWindows("apagar x"); }), TipoDeFalha::AcessoNegado);
}

void MudarHora(const std::string& caminho, uint64_t hora) {
  HANDLE arquivo = CreateFileW(Largo::Caminho(caminho).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(arquivo, INVALID_HANDLE_VALUE);
  FILETIME quando{static_cast<DWORD>(hora), static_cast<DWORD>(hora >> 32)};
  EXPECT_TRUE(SetFileTime(arquivo, nullptr, nullptr, &quando));
  CloseHandle(arquivo);
}

// Ticks are the file's own last-write time, counted from year 1 instead of 1601.
TEST(ArquivosDoWindows, TicksDaHoraDeEscrita) {
  const struct {
    const char* nome;
    uint64_t hora;  // 100 ns since 1601-01-01 UTC
    int64_t ticks;
  } casos[] = {
      {"2020-01-01", 132223104000000000, 637134336000000000},
      {"com frações", 132223104001234567, 637134336001234567},
      {"1970-01-01", 116444736000000000, 621355968000000000},
      {"1969-12-31 23:59:59.5", 116444735995000000, 621355967995000000},
  };
  PastaTemporaria pasta;
  const std::string arquivo = Caminhos::Juntar(pasta.Texto(), "arquivo");
  Arquivos::GravarTudo(arquivo, "12345");
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    MudarHora(arquivo, caso.hora);
    ASSERT_TRUE(Arquivos::Info(arquivo));
    EXPECT_EQ(Arquivos::Info(arquivo)->Ticks, caso.ticks);
    EXPECT_EQ(Arquivos::InfoSemLigacao(arquivo)->Ticks, caso.ticks);
  }
}

// The key file's access list names the current user alone, and nothing is
// inherited from the folder that holds it.
TEST(ArquivosDoWindows, ChavePrivadaSoParaOUsuario) {
  PastaTemporaria pasta;
  const std::string chave = Caminhos::Juntar(pasta.Texto(), "chave.pem");
  Arquivos::CriarPrivado(chave, "segredo");
  EXPECT_EQ(Arquivos::LerTudo(chave), "segredo");
  // Made once: a second creation fails and leaves the first key alone.
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::CriarPrivado(chave, "outro"); }), TipoDeFalha::FalhaDeArquivo);
  EXPECT_EQ(Arquivos::LerTudo(chave), "segredo");
  if (NoWine()) GTEST_SKIP() << "o Wine não guarda listas de acesso";

  PACL lista = nullptr;
  PSECURITY_DESCRIPTOR descritor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(Largo::Caminho(chave).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &lista, nullptr, &descritor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, decltype(&LocalFree)> liberar(descritor, &LocalFree);
  SECURITY_DESCRIPTOR_CONTROL controle = 0;
  DWORD revisao = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descritor, &controle, &revisao));
  EXPECT_NE(controle & SE_DACL_PROTECTED, 0);
  ASSERT_NE(lista, nullptr);
  ASSERT_EQ(lista->AceCount, 1);
  void* entrada = nullptr;
  ASSERT_TRUE(GetAce(lista, 0, &entrada));
  auto* permite = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
  EXPECT_EQ(permite->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(permite->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));

  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char usuario[256];
  DWORD tamanho = sizeof usuario;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, usuario, tamanho, &tamanho));
  CloseHandle(token);
  EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&permite->SidStart), reinterpret_cast<TOKEN_USER*>(usuario)->User.Sid));
}

// Another program's handle that shares nothing makes the file busy, an
// input/output failure; a read-only file refuses deletion and replacement,
// a refusal of access.
TEST(ArquivosDoWindows, OcupadoEAcessoNegado) {
  PastaTemporaria temporaria;
  const std::string p = temporaria.Texto();
  const std::string preso = Caminhos::Juntar(p, "preso.bin");
  const std::string fixo = Caminhos::Juntar(p, "fixo.bin");
  const std::string outro = Caminhos::Juntar(p, "outro.bin");
  Arquivos::GravarTudo(preso, "preso");
  Arquivos::GravarTudo(fixo, "fixo");
  Arquivos::GravarTudo(outro, "outro");
  const std::string pasta = Caminhos::Juntar(p, "pasta");
  Arquivos::CriarPasta(Caminhos::Juntar(pasta, "dentro"));
  HANDLE exclusivo =
      CreateFileW(Largo::Caminho(preso).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusivo, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileAttributesW(Largo::Caminho(fixo).c_str(), FILE_ATTRIBUTE_READONLY));

  const struct {
    const char* nome;
    std::function<void()> acao;
    TipoDeFalha tipo;
    bool soComoUsuario = false;  // the read-only attribute does not stop root under Wine
  } casos[] = {
      {"ler um arquivo ocupado", [&] { Arquivos::LerTudo(preso); }, TipoDeFalha::FalhaDeArquivo},
      {"Leitor de um arquivo ocupado", [&] { Leitor leitor(preso); }, TipoDeFalha::FalhaDeArquivo},
      {"gravar um arquivo ocupado", [&] { Arquivos::GravarTudo(preso, "x"); }, TipoDeFalha::FalhaDeArquivo},
      {"apagar um arquivo ocupado", [&] { Arquivos::Apagar(preso); }, TipoDeFalha::FalhaDeArquivo},
      {"mover um arquivo ocupado", [&] { Arquivos::Mover(preso, preso + ".velho", true); },
       TipoDeFalha::FalhaDeArquivo},
      {"apagar um arquivo só de leitura", [&] { Arquivos::Apagar(fixo); }, TipoDeFalha::AcessoNegado},
      {"substituir um arquivo só de leitura", [&] { Arquivos::Mover(outro, fixo, true); }, TipoDeFalha::AcessoNegado,
       true},
      {"gravar um arquivo só de leitura", [&] { Arquivos::GravarTudo(fixo, "x"); }, TipoDeFalha::AcessoNegado, true},
      {"ler o que falta", [&] { Arquivos::LerTudo(p + "\\falta"); }, TipoDeFalha::FalhaDeArquivo},
      // The system refuses these as access denied, yet no rights are missing.
      {"abrir uma pasta como arquivo", [&] { Leitor leitor(p); }, TipoDeFalha::FalhaDeArquivo},
      {"gravar no lugar de uma pasta", [&] { Arquivos::GravarTudo(pasta, "x"); }, TipoDeFalha::FalhaDeArquivo},
      {"mover para o lugar de uma pasta", [&] { Arquivos::Mover(outro, pasta, true); }, TipoDeFalha::FalhaDeArquivo},
      {"apagar uma pasta como arquivo", [&] { Arquivos::Apagar(pasta); }, TipoDeFalha::FalhaDeArquivo},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    if (caso.soComoUsuario && NoWine()) continue;
    EXPECT_EQ(TipoDaFalha(caso.acao), caso.tipo);
  }
  CloseHandle(exclusivo);
  SetFileAttributesW(Largo::Caminho(fixo).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Arquivos::LerTudo(preso), "preso");
  EXPECT_EQ(Arquivos::LerTudo(fixo), "fixo");
}

// A file's other names are its hard links: writing at one of them makes a
// new file there, and a file of the launcher's own has one name only.
TEST(ArquivosDoWindows, OutrosNomesDoArquivo) {
  PastaTemporaria pasta;
  const std::string alvo = Caminhos::Juntar(pasta.Texto(), "alvo.txt");
  const std::string outroNome = Caminhos::Juntar(pasta.Texto(), "outro-nome.txt");
  Arquivos::GravarTudo(alvo, "alvo");
  EXPECT_TRUE(Arquivos::EhDoUsuario(alvo));
  ASSERT_TRUE(CreateHardLinkW(Largo::Caminho(outroNome).c_str(), Largo::Caminho(alvo).c_str(), nullptr));
  EXPECT_FALSE(Arquivos::EhLigacao(outroNome));
  EXPECT_FALSE(Arquivos::InfoSemLigacao(outroNome));
  EXPECT_FALSE(Arquivos::EhDoUsuario(alvo));
  EXPECT_TRUE(Arquivos::Info(outroNome));
  EXPECT_EQ(TipoDaFalha([&] { Arquivos::Copiar(alvo, outroNome); }), TipoDeFalha::FalhaDeArquivo);

  Arquivos::GravarTudo(outroNome, "outro");
  EXPECT_EQ(Arquivos::LerTudo(outroNome), "outro");
  EXPECT_EQ(Arquivos::LerTudo(alvo), "alvo");
  EXPECT_TRUE(Arquivos::InfoSemLigacao(alvo));
  EXPECT_TRUE(Arquivos::EhDoUsuario(alvo));
}

// Symbolic links and junctions (reparse points) are the links of this system.
TEST(ArquivosDoWindows, LigacoesSaoPontosDeReanalise) {
  PastaTemporaria pasta;
  const std::string p = pasta.Texto();
  const std::string alvo = Caminhos::Juntar(p, "alvo.txt");
  const std::string ligacao = Caminhos::Juntar(p, "ligacao.txt");
  const std::string pastaAlvo = Caminhos::Juntar(p, "fora");
  const std::string ligacaoDePasta = Caminhos::Juntar(p, "dentro");
  Arquivos::GravarTudo(alvo, "alvo");
  Arquivos::CriarPasta(pastaAlvo);
  Arquivos::GravarTudo(Caminhos::Juntar(pastaAlvo, "a.txt"), "a");
  const DWORD semPrivilegio = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  CreateSymbolicLinkW(Largo::Caminho(ligacao).c_str(), Largo::Caminho(alvo).c_str(), semPrivilegio);
  CreateSymbolicLinkW(Largo::Caminho(ligacaoDePasta).c_str(), Largo::Caminho(pastaAlvo).c_str(),
                      semPrivilegio | SYMBOLIC_LINK_FLAG_DIRECTORY);
  // Wine answers that it made them and makes nothing; some users may not.
  if (GetFileAttributesW(Largo::Caminho(ligacao).c_str()) == INVALID_FILE_ATTRIBUTES ||
      GetFileAttributesW(Largo::Caminho(ligacaoDePasta).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "não há ligações simbólicas aqui";
  }

  EXPECT_TRUE(Arquivos::EhLigacao(ligacao));
  EXPECT_TRUE(Arquivos::EhLigacao(ligacaoDePasta));
  EXPECT_FALSE(Arquivos::EhLigacao(alvo));
  EXPECT_TRUE(Arquivos::Info(ligacao));
  EXPECT_FALSE(Arquivos::InfoSemLigacao(ligacao));
  EXPECT_TRUE(Arquivos::ExistePasta(ligacaoDePasta));

  // Writing at a link makes a new file there, leaving what it led to alone.
  Arquivos::GravarTudo(ligacao, "novo");
  EXPECT_FALSE(Arquivos::EhLigacao(ligacao));
  EXPECT_EQ(Arquivos::LerTudo(ligacao), "novo");
  EXPECT_EQ(Arquivos::LerTudo(alvo), "alvo");

  // Listings follow the folder link; deleting it leaves what it leads to.
  EXPECT_EQ(Arquivos::Subpastas(p).size(), 2u);
  Arquivos::ApagarPasta(ligacaoDePasta);
  EXPECT_FALSE(Arquivos::ExisteAlgo(ligacaoDePasta));
  EXPECT_EQ(Arquivos::LerTudo(Caminhos::Juntar(pastaAlvo, "a.txt")), "a");
}

}  // namespace

#endif
