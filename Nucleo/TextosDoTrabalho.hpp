// TextosDoTrabalho: every headline and detail that the workflow shows, in
// Portuguese, each written here once. The workflow sets them as they are and
// the screen translates them: each is also a key of the screen's text table,
// which keys its rows by these constants. `Todos` lists every one, so that
// the tests can hold both sides to the list: the workflow sets no other text,
// and the table has a row for each of them. A new text goes in `Todos` too.
//
// Two details carry the size of a pending update: they are written with
// "{0}" where the size goes, the shape in which the screen recognises them,
// and `ComTamanho` fills them in.
#pragma once

#include <string>
#include <string_view>

namespace TextosDoTrabalho {

// Headlines.
inline constexpr const char* ConferindoOJogo = "Conferindo o jogo";
inline constexpr const char* ProntoParaJogar = "Pronto para jogar";
inline constexpr const char* SemServidor = "Sem servidor de atualização";
inline constexpr const char* ProcurandoAtualizacoes = "Procurando atualizações";
inline constexpr const char* AtualizacaoRecusada = "Atualização recusada";
inline constexpr const char* EnderecoRecusado = "Endereço de atualização recusado";
inline constexpr const char* SemConexao = "Sem conexão com o servidor";
inline constexpr const char* NaoDeuParaBaixar = "Não deu para baixar o jogo";
inline constexpr const char* AtualizacaoPausada = "Atualização pausada";
inline constexpr const char* VerificandoOsArquivos = "Verificando os arquivos";
inline constexpr const char* AtualizacaoDisponivel = "Atualização disponível";
inline constexpr const char* ConsertandoOsArquivos = "Consertando os arquivos";
inline constexpr const char* BaixandoAtualizacao = "Baixando atualização";
inline constexpr const char* NaoTerminou = "A atualização não terminou";
inline constexpr const char* JogoNaoAbriu = "O jogo não abriu";

// Details.
inline constexpr const char* UmMomento = "Um momento.";
inline constexpr const char* SemServidorConfigurado = "Sem servidor de atualização configurado.";
inline constexpr const char* SemOrigemNaPasta = "O launcher.json da pasta do jogo não diz de onde baixar.";
inline constexpr const char* FalandoComOServidor = "Falando com o servidor.";
inline constexpr const char* PodeJogar = "Você pode jogar a versão instalada.";
inline constexpr const char* VersaoNaoAceita = "O servidor mandou uma versão que este launcher não aceita.";
inline constexpr const char* SoPorHttps = "A atualização só vem por HTTPS.";
inline constexpr const char* ConfiraAInternet = "Confira a internet e tente de novo.";
inline constexpr const char* FicaGuardado = "O que já veio fica guardado.";
inline constexpr const char* TodosConferidos = "Todos os arquivos conferidos.";
inline constexpr const char* ConexaoCaiu = "A conexão caiu. O que já veio fica guardado.";
inline constexpr const char* UseVerificar = "Use Verificar arquivos.";
inline constexpr const char* DiscoCheio = "O disco está cheio. Libere espaço e tente de novo.";

// Details with the size of the update in them, in this order.
inline constexpr const char* ParaBaixar = "{0} para baixar.";
inline constexpr const char* FecheOJogo = "Feche o jogo para atualizar ({0}).";

// Every text above.
inline constexpr const char* Todos[] = {
    ConferindoOJogo, ProntoParaJogar, SemServidor, ProcurandoAtualizacoes, AtualizacaoRecusada,
    EnderecoRecusado, SemConexao, NaoDeuParaBaixar, AtualizacaoPausada, VerificandoOsArquivos,
    AtualizacaoDisponivel, ConsertandoOsArquivos, BaixandoAtualizacao, NaoTerminou, JogoNaoAbriu,
    UmMomento, SemServidorConfigurado, SemOrigemNaPasta, FalandoComOServidor, PodeJogar, VersaoNaoAceita,
    SoPorHttps, ConfiraAInternet, FicaGuardado, TodosConferidos, ConexaoCaiu, UseVerificar, DiscoCheio,
    ParaBaixar, FecheOJogo,
};

// `modelo` (`ParaBaixar` or `FecheOJogo`) with the size text in place of its "{0}".
inline std::string ComTamanho(std::string_view modelo, std::string_view tamanho) {
  std::string texto(modelo);
  texto.replace(texto.find("{0}"), 3, tamanho);
  return texto;
}

}  // namespace TextosDoTrabalho
