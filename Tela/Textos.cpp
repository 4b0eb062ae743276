#include "Tela/Textos.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "Atualizacao/Jogo.hpp"
#include "Nucleo/Registro.hpp"
#include "Nucleo/TextosDoTrabalho.hpp"
#include "Plataforma/Ambiente.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Caminhos.hpp"
#include "Plataforma/Falha.hpp"
#include "Plataforma/Idioma.hpp"
#include "Plataforma/Leitor.hpp"
#include "Plataforma/Pastas.hpp"
#include "Plataforma/Texto.hpp"

namespace {

// Portuguese applies until the first call of Usar, so texts can be asked for before a language has
// been chosen.
struct Estado {
  std::string idioma = "pt-BR";
  // The letters of `idioma`, valid only while `letrasProntas`.
  std::vector<int32_t> letras;
  bool letrasProntas = false;
};

// A static inside the function is built on first use, so it does not depend on the order in which
// other files' globals are initialised.
Estado& Atual() {
  static Estado estado;
  return estado;
}

// Row of each key. The views point into the table, which never changes.
const std::unordered_map<std::u16string_view, size_t>& Indice() {
  // Built once, on the first lookup. emplace keeps the first row if a key appears twice, so a
  // later duplicate would have no effect.
  static const std::unordered_map<std::u16string_view, size_t> indice = [] {
    std::unordered_map<std::u16string_view, size_t> mapa;
    const auto& tabela = Textos::Tabela();
    for (size_t i = 0; i < tabela.size(); ++i) mapa.emplace(tabela[i].Chave, i);
    return mapa;
  }();
  return indice;
}

// DoTrabalho cuts a template in two at this mark to recognise texts that already carry a size.
constexpr std::u16string_view kMarca = u"{0}";

// The key of a workflow text: the workflow keeps its texts in UTF-8.
std::u16string Chave(std::string_view texto) { return Texto::Utf16(texto); }

// Plain decimal in ASCII digits, whatever the user's regional settings.
std::u16string Numero(int64_t valor) {
  const std::string digitos = std::to_string(valor);
  // Copying char by char is enough, since ASCII digits and the minus sign have the same codes in
  // UTF-16.
  return std::u16string(digitos.begin(), digitos.end());
}

// Pads the smaller unit of a time, 5 to "05". It expects a value that is not negative.
std::u16string DoisDigitos(int64_t valor) { return valor < 10 ? u"0" + Numero(valor) : Numero(valor); }

// Units are powers of 1024, although they are shown as KB, MB and GB.
constexpr int64_t kKB = 1024;
constexpr int64_t kMB = 1024 * kKB;
constexpr int64_t kGB = 1024 * kMB;

// bytes / divisor (bytes > 0) with one decimal or none, halves away from zero,
// "." as the decimal point. In integers: a double would round some halves the
// wrong way and lose the exact count above 2^53.
std::u16string Dividido(int64_t bytes, int64_t divisor, bool umaDecimal) {
  // Counts in tenths when a decimal is wanted. For 6,500,000 bytes in MB: 6 whole and 208,544
  // over; times ten that is 2,085,440, which holds one more tenth, giving 61. The 1,036,864 left
  // is more than half a divisor, so it becomes 62, shown as "6.2".
  const int64_t escala = umaDecimal ? 10 : 1;
  // The remainder is taken before multiplying, so the product stays below ten divisors and cannot
  // overflow, however large the byte count.
  const int64_t fracao = bytes % divisor * escala;
  int64_t unidades = bytes / divisor * escala + fracao / divisor;
  if (fracao % divisor * 2 >= divisor) ++unidades;
  if (!umaDecimal) return Numero(unidades);
  return Numero(unidades / 10) + u"." + Numero(unidades % 10);
}

// DasOpcoes and Gravar both recognise the line by this exact beginning, with no blanks around the
// name or the sign.
constexpr std::string_view kChave = "idioma=";

// The settings file's lines: a byte-order mark at the start dropped, each
// line ended by CR, LF or CR LF, no empty line after the last end. The bytes
// of a line stay as they are, so a line that is not UTF-8 is written back
// unchanged.
std::vector<std::string> Linhas(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string> linhas;
  while (!bytes.empty()) {
    // When no line end is left, fim is npos: substr then takes the whole rest and the loop stops.
    // An empty line in the middle is kept, so "a", CR LF, CR LF, "b" gives "a", "" and "b".
    size_t fim = bytes.find_first_of("\r\n");
    linhas.emplace_back(bytes.substr(0, fim));
    if (fim == std::string_view::npos) break;
    bytes.remove_prefix(fim + (bytes.substr(fim, 2) == "\r\n" ? 2 : 1));
  }
  return linhas;
}

// The settings file's first bytes, at most `kMaiorArquivoDasOpcoes`; when the
// file goes on past them, what follows the last line end within them is part
// of a line that does not end there, and is dropped.
std::string Comeco(const std::string& caminho) {
  constexpr size_t kMaior = Textos::kMaiorArquivoDasOpcoes;
  Leitor leitor(caminho, 64 << 10);
  std::string bytes(kMaior + 1, '\0');
  size_t lidos = 0;
  while (lidos < bytes.size()) {
    const size_t n = leitor.Ler(bytes.data() + lidos, bytes.size() - lidos);
    if (n == 0) break;
    lidos += n;
  }
  bytes.resize(lidos);
  if (lidos > kMaior) {
    // The byte past the limit may be the line end of the last line within it.
    const size_t fim = bytes.find_last_of("\r\n");
    bytes.resize(fim == std::string::npos ? 0 : fim);
  }
  return bytes;
}

}  // namespace

// The menu lists them in this order. A further language also needs a case in Usar, a column in
// Coluna and a translation in every row of the table. The third field is the key by which the font
// is requested.
const std::array<Textos::Lingua, 4>& Textos::Idiomas() {
  static const std::array<Lingua, 4> idiomas = {{
      {"pt-BR", u"Português", "segoe"},
      {"en", u"English", "segoe"},
      {"ja", u"日本語", "fontes/MPLUSRounded1c-Bold.ttf"},
      {"th", u"ไทย", "fontes/Kanit-Medium.ttf"},
  }};
  return idiomas;
}

const std::string& Textos::Idioma() { return Atual().idioma; }

// The numbers follow the order of the translations within each row of Tabela. -1 stands for
// Portuguese, whose texts are the keys themselves, so callers must test for it before using it as
// an index.
int Textos::Coluna() {
  const std::string& idioma = Idioma();
  if (idioma == "en") return 0;
  if (idioma == "ja") return 1;
  if (idioma == "th") return 2;
  return -1;
}

const std::vector<Textos::Linha>& Textos::Tabela() {
  // Key, then English, Japanese, Thai. Characters that a look-alike could
  // replace unnoticed are written as escapes. The workflow's texts are keyed
  // by the workflow's own constants, so the two sides cannot spell one apart.
  static const std::vector<Linha> tabela = {
      {u"Início", {u"Home", u"ホーム", u"หน้าแรก"}},
      {u"Novidades", {u"News", u"お知らせ", u"ข่าวสาร"}},
      {u"Comunidade", {u"Community", u"コミュニティ", u"ชุมชน"}},
      {u"Suporte", {u"Support", u"サポート", u"ช่วยเหลือ"}},
      {u"O RPG online do vendrale brasileiro.",
       {u"The online RPG of Brazilian mythwood.",
        u"ブラジル神話の森のオンラインRPG。",
        u"เกม RPG ออนไลน์จากป่าในตำนานของบราซิล"}},
      {u"Conhecer o mundo", {u"Explore the world", u"世界を見る", u"สำรวจโลก"}},
      {u"Minimizar", {u"Minimize", u"最小化", u"ย่อหน้าต่าง"}},
      {u"Fechar", {u"Close", u"閉じる", u"ปิด"}},
      {u"ATUALIZAÇÃO", {u"UPDATE", u"アップデート", u"อัปเดต"}},
      {u"Notas da Alpha 0.2", {u"Alpha 0.2 notes", u"アルファ 0.2 の更新内容", u"บันทึกอัลฟา 0.2"}},
      {u"O jogo no computador, com o launcher.",
       {u"Now on PC, with the launcher.", u"ランチャーでパソコン版が遊べます。", u"เกมบนคอมพิวเตอร์ พร้อมตัวเปิดเกม"}},
      {u"MUNDO", {u"WORLD", u"ワールド", u"โลก"}},
      {u"O mapa da Terra de Mira Sol",
       {u"Map of the Land of Mira Sol", u"ミラ・ソルの地の地図", u"แผนที่ดินแดนมิราโซล"}},
      {u"Os lugares que já dá para visitar.",
       {u"The places you can already visit.", u"今すぐ行ける場所を紹介。", u"สถานที่ที่ไปได้แล้วตอนนี้"}},
      {u"SERVIDORES", {u"SERVERS", u"サーバー", u"เซิร์ฟเวอร์"}},
      {u"No ar", {u"Online", u"稼働中", u"ออนไลน์"}},
      {u"Fora do ar", {u"Offline", u"停止中", u"ปิดอยู่"}},
      {u"Conferindo...", {u"Checking...", u"確認中...", u"กำลังตรวจสอบ..."}},
      {u"{0} jogando \u00B7 {1} ms",
       {u"{0} playing \u00B7 {1} ms", u"{0}人がプレイ中 \u00B7 {1} ms", u"{0} คนกำลังเล่น \u00B7 {1} ms"}},
      {u"Sem conexão com o site.",
       {u"No connection to the website.", u"サイトに接続できません。", u"เชื่อมต่อเว็บไซต์ไม่ได้"}},
      {u"Comunidade no Discord", {u"Community on Discord", u"Discord コミュニティ", u"ชุมชนใน Discord"}},
      {u"Abrir o site", {u"Open the website", u"サイトを開く", u"เปิดเว็บไซต์"}},
      {u"Verificar arquivos", {u"Verify files", u"ファイルを確認", u"ตรวจสอบไฟล์"}},
      {u"Pausar", {u"Pause", u"一時停止", u"หยุดชั่วคราว"}},
      {u"Continuar", {u"Resume", u"再開", u"ทำต่อ"}},
      {u"Tentar de novo", {u"Try again", u"再試行", u"ลองอีกครั้ง"}},
      {u"JOGAR", {u"PLAY", u"プレイ", u"เล่น"}},
      {u"Jogo atualizado", {u"Game up to date", u"最新の状態です", u"เกมอัปเดตแล้ว"}},
      {u"Pronto para jogar.", {u"Ready to play.", u"プレイできます。", u"พร้อมเล่นแล้ว"}},
      {u"{0}% \u00B7 {1} de {2} \u00B7 {3}/s",
       {u"{0}% \u00B7 {1} of {2} \u00B7 {3}/s",
        u"{0}% \u00B7 {1} / {2} \u00B7 {3}/s",
        u"{0}% \u00B7 {1} จาก {2} \u00B7 {3}/s"}},
      {u"Conferindo {0}%", {u"Checking {0}%", u"確認中 {0}%", u"กำลังตรวจสอบ {0}%"}},
      {u"Instalando {0}%", {u"Installing {0}%", u"インストール中 {0}%", u"กำลังติดตั้ง {0}%"}},
      {u"Faltam {0}", {u"{0} left", u"残り {0}", u"เหลืออีก {0}"}},
      {u"Falta {0}", {u"{0} left", u"残り {0}", u"เหลืออีก {0}"}},
      {u"Idioma", {u"Language", u"言語", u"ภาษา"}},
      {Chave(TextosDoTrabalho::ConferindoOJogo), {u"Checking the game", u"ゲームを確認中", u"กำลังตรวจสอบเกม"}},
      {Chave(TextosDoTrabalho::ProntoParaJogar), {u"Ready to play", u"プレイできます", u"พร้อมเล่นแล้ว"}},
      {Chave(TextosDoTrabalho::SemServidor), {u"No update server", u"更新サーバーがありません", u"ไม่มีเซิร์ฟเวอร์อัปเดต"}},
      {Chave(TextosDoTrabalho::ProcurandoAtualizacoes), {u"Looking for updates", u"アップデートを確認中", u"กำลังหาอัปเดต"}},
      {Chave(TextosDoTrabalho::AtualizacaoRecusada), {u"Update rejected", u"アップデートを受け付けませんでした", u"ไม่รับการอัปเดตนี้"}},
      {Chave(TextosDoTrabalho::EnderecoRecusado),
       {u"Update address rejected", u"更新先のアドレスを受け付けませんでした", u"ไม่รับที่อยู่อัปเดตนี้"}},
      {Chave(TextosDoTrabalho::SemConexao),
       {u"No connection to the server", u"サーバーに接続できません", u"เชื่อมต่อเซิร์ฟเวอร์ไม่ได้"}},
      {Chave(TextosDoTrabalho::NaoDeuParaBaixar),
       {u"Couldn't download the game", u"ゲームをダウンロードできませんでした", u"ดาวน์โหลดเกมไม่ได้"}},
      {Chave(TextosDoTrabalho::AtualizacaoPausada), {u"Update paused", u"アップデート一時停止中", u"หยุดอัปเดตชั่วคราว"}},
      {Chave(TextosDoTrabalho::VerificandoOsArquivos), {u"Verifying files", u"ファイルを確認中", u"กำลังตรวจสอบไฟล์"}},
      {Chave(TextosDoTrabalho::AtualizacaoDisponivel), {u"Update available", u"アップデートがあります", u"มีอัปเดตใหม่"}},
      {Chave(TextosDoTrabalho::ConsertandoOsArquivos), {u"Repairing files", u"ファイルを修復中", u"กำลังซ่อมไฟล์"}},
      {Chave(TextosDoTrabalho::BaixandoAtualizacao),
       {u"Downloading update", u"アップデートをダウンロード中", u"กำลังดาวน์โหลดอัปเดต"}},
      {Chave(TextosDoTrabalho::NaoTerminou), {u"The update didn't finish", u"アップデートが完了しませんでした", u"อัปเดตไม่เสร็จ"}},
      {Chave(TextosDoTrabalho::JogoNaoAbriu), {u"The game didn't open", u"ゲームを起動できませんでした", u"เปิดเกมไม่ได้"}},
      {Chave(TextosDoTrabalho::UmMomento), {u"One moment.", u"少々お待ちください。", u"รอสักครู่"}},
      {Chave(TextosDoTrabalho::SemServidorConfigurado),
       {u"No update server is set.", u"更新サーバーが設定されていません。", u"ยังไม่ได้ตั้งเซิร์ฟเวอร์อัปเดต"}},
      {Chave(TextosDoTrabalho::SemOrigemNaPasta),
       {u"The launcher.json in the game folder doesn't say where to download from.",
        u"ゲームフォルダーの launcher.json にダウンロード先がありません。",
        u"launcher.json ในโฟลเดอร์เกมไม่ได้บอกแหล่งดาวน์โหลด"}},
      {Chave(TextosDoTrabalho::FalandoComOServidor),
       {u"Contacting the server.", u"サーバーと通信中。", u"กำลังติดต่อเซิร์ฟเวอร์"}},
      {Chave(TextosDoTrabalho::PodeJogar),
       {u"You can play the installed version.", u"インストール済みのバージョンで遊べます。", u"เล่นเวอร์ชันที่ติดตั้งอยู่ได้"}},
      {Chave(TextosDoTrabalho::VersaoNaoAceita),
       {u"The server sent a version this launcher doesn't accept.",
        u"このランチャーが受け付けないバージョンが届きました。",
        u"เซิร์ฟเวอร์ส่งเวอร์ชันที่ตัวเปิดเกมนี้ไม่รับ"}},
      {Chave(TextosDoTrabalho::SoPorHttps),
       {u"Updates only come over HTTPS.", u"アップデートは HTTPS でのみ受け取れます。", u"รับอัปเดตผ่าน HTTPS เท่านั้น"}},
      {Chave(TextosDoTrabalho::ConfiraAInternet),
       {u"Check your internet and try again.",
        u"インターネット接続を確認して、もう一度お試しください。",
        u"ตรวจสอบอินเทอร์เน็ตแล้วลองอีกครั้ง"}},
      {Chave(TextosDoTrabalho::FicaGuardado),
       {u"What's already downloaded is kept.", u"ダウンロード済みの分は保存されます。", u"ส่วนที่ดาวน์โหลดแล้วจะเก็บไว้"}},
      {Chave(TextosDoTrabalho::TodosConferidos),
       {u"All files verified.", u"すべてのファイルを確認しました。", u"ตรวจสอบไฟล์ครบแล้ว"}},
      {Chave(TextosDoTrabalho::ParaBaixar), {u"{0} to download.", u"ダウンロード: {0}", u"ต้องดาวน์โหลด {0}"}},
      {Chave(TextosDoTrabalho::FecheOJogo),
       {u"Close the game to update ({0}).",
        u"アップデートするにはゲームを閉じてください\uFF08{0}\uFF09。",
        u"ปิดเกมเพื่ออัปเดต ({0})"}},
      {Chave(TextosDoTrabalho::ConexaoCaiu),
       {u"The connection dropped. What's already downloaded is kept.",
        u"接続が切れました。ダウンロード済みの分は保存されます。",
        u"การเชื่อมต่อหลุด ส่วนที่ดาวน์โหลดแล้วจะเก็บไว้"}},
      {Chave(TextosDoTrabalho::UseVerificar),
       {u"Use Verify files.", u"\u300Cファイルを確認\u300Dを押してください。", u"กด \u201Cตรวจสอบไฟล์\u201D"}},
      {Chave(TextosDoTrabalho::DiscoCheio),
       {u"The disk is full. Free up some space and try again.",
        u"ディスクがいっぱいです。空き容量を確保して、もう一度お試しください。",
        u"พื้นที่ดิสก์เต็ม เพิ่มพื้นที่ว่างแล้วลองอีกครั้ง"}},
  };
  return tabela;
}

const std::array<std::u16string, 2>& Textos::ModelosComTamanho() {
  static const std::array<std::u16string, 2> modelos = {Chave(TextosDoTrabalho::ParaBaixar),
                                                        Chave(TextosDoTrabalho::FecheOJogo)};
  return modelos;
}

// Falls back to the text as given, both for Portuguese and for a text the table lacks, so a
// missing translation never leaves a blank.
std::u16string Textos::T(std::u16string_view texto) {
  const int coluna = Coluna();
  if (coluna < 0) return std::u16string(texto);
  const auto achada = Indice().find(texto);
  if (achada == Indice().end()) return std::u16string(texto);
  return Tabela()[achada->second].Traducoes[coluna];
}

// Translates a text of the workflow, which may have a size already written into it. In English,
// "412 MB para baixar." is no key, but it ends like the first template; with 432,013,312 bytes it
// becomes "412 MB to download.".
std::u16string Textos::DoTrabalho(std::u16string_view texto, int64_t bytes) {
  // Whole texts go first, so that a fixed phrase is never taken for a template.
  if (texto.empty() || Indice().contains(texto)) return T(texto);
  for (const std::u16string& modelo : ModelosComTamanho()) {
    const std::u16string_view inteiro = modelo;
    const size_t marca = inteiro.find(kMarca);
    const std::u16string_view prefixo = inteiro.substr(0, marca);
    const std::u16string_view sufixo = inteiro.substr(marca + kMarca.size());
    // The size inside the text is the workflow's, written its own way: the
    // one shown is always made here from the byte count.
    if (texto.size() > prefixo.size() + sufixo.size() && texto.starts_with(prefixo) &&
        texto.ends_with(sufixo)) {
      return Preencher(T(modelo), {Tamanho(bytes)});
    }
  }
  // Anything that fits no template, such as a message with other details in it, is shown as it
  // came.
  return std::u16string(texto);
}

// Keeps the number short: one decimal from 1 GB, none from 100 MB, one again from 1 MB, whole KB
// below. The unit is picked before rounding, so one byte less than 1 GB reads "1024 MB" and one
// less than 100 MB reads "100,0 MB" in Portuguese.
std::u16string Textos::Tamanho(int64_t bytes) {
  std::u16string texto;
  if (bytes >= kGB) {
    texto = Dividido(bytes, kGB, true) + u" GB";
  } else if (bytes >= 100 * kMB) {
    texto = Dividido(bytes, kMB, false) + u" MB";
  } else if (bytes >= kMB) {
    texto = Dividido(bytes, kMB, true) + u" MB";
  } else {
    // KB are cut, not rounded: 1,023 bytes give "0 KB", as do zero and negative counts.
    texto = Numero(bytes > 0 ? bytes / kKB : 0) + u" KB";
  }
  // At this point the text holds only digits, the unit and perhaps the decimal point, so replacing
  // every dot touches nothing else.
  if (Idioma() == "pt-BR") std::replace(texto.begin(), texto.end(), u'.', u',');
  return texto;
}

std::u16string Textos::Restante(double segundos) {
  int64_t t = 0;
  if (!std::isnan(segundos)) {
    const double teto = std::ceil(segundos);
    // The limit is applied before the conversion, because casting an infinite or too large double
    // to an integer is undefined. Parts of a second round up, so the time shown is never shorter
    // than the estimate; NaN skips this and ends as 1.
    t = teto >= 2147483648.0 ? 2147483647 : teto < 1 ? 1 : static_cast<int64_t>(teto);
  }
  t = std::max<int64_t>(t, 1);
  // 3,725 s gives 1 h, 2 min and 5 s. From one hour on the seconds are left out, so it reads "1 h
  // 02 min"; 76 s reads "1 min 16 s".
  const int64_t horas = t / 3600, minutos = t % 3600 / 60, segs = t % 60;
  const bool soSegundos = horas == 0 && minutos == 0;

  std::u16string tempo;
  const std::string& idioma = Idioma();
  if (idioma == "ja") {
    tempo = horas >= 1   ? Numero(horas) + u"時間" + Numero(minutos) + u"分"
            : soSegundos ? Numero(segs) + u"秒"
                         : Numero(minutos) + u"分" + Numero(segs) + u"秒";
  } else if (idioma == "th") {
    tempo = horas >= 1   ? Numero(horas) + u" ชม. " + Numero(minutos) + u" นาที"
            : soSegundos ? Numero(segs) + u" วินาที"
                         : Numero(minutos) + u" นาที " + Numero(segs) + u" วินาที";
  } else {
    tempo = horas >= 1   ? Numero(horas) + u" h " + DoisDigitos(minutos) + u" min"
            : soSegundos ? Numero(segs) + u" s"
                         : Numero(minutos) + u" min " + DoisDigitos(segs) + u" s";
  }
  // Portuguese uses the singular verb only for exactly one second. Both keys have the same
  // translations, so the choice does not show in the other languages.
  return Preencher(T(t == 1 ? u"Falta {0}" : u"Faltam {0}"), {tempo});
}

std::string Textos::FonteDoCorpo() {
  for (const Lingua& lingua : Idiomas()) {
    if (lingua.Codigo == Idioma()) return lingua.Fonte;
  }
  return "segoe";
}

// Lists once each UTF-16 unit that the current language's texts use, in order of first appearance.
// The result is cached and returned by reference; a later change of language through Usar empties
// that same vector.
const std::vector<int32_t>& Textos::LetrasDoIdioma() {
  Estado& estado = Atual();
  if (!estado.letrasProntas) {
    estado.letras.clear();
    const int coluna = Coluna();
    // Portuguese needs nothing beyond the fonts' base set.
    if (coluna >= 0) {
      // One flag for every possible char16_t, so any character is a valid index.
      std::vector<bool> vista(0x10000, false);
      auto juntar = [&](std::u16string_view texto) {
        for (char16_t c : texto) {
          if (!vista[c]) {
            vista[c] = true;
            estado.letras.push_back(c);
          }
        }
      };
      for (const Linha& linha : Tabela()) juntar(linha.Traducoes[coluna]);
      // The time units are written directly in Restante and are not in the table, so they have to
      // be added separately.
      juntar(UnidadesDoTempo());
    }
    estado.letrasProntas = true;
  }
  return estado.letras;
}

// Must cover every unit that Restante writes for the language. A unit added there and not here
// would be missing from LetrasDoIdioma.
std::u16string Textos::UnidadesDoTempo() {
  if (Idioma() == "ja") return u"時間分秒";
  if (Idioma() == "th") return u"ชม.นาทีวินาที";
  return u"";
}

// Codes are compared exactly and anything unknown becomes English, so "pt-PT" and "EN" both give
// English. The stored value is therefore always one of the four codes in Idiomas.
void Textos::Usar(std::string_view codigo) {
  std::string idioma;
  if (codigo == "pt" || codigo == "pt-BR") {
    idioma = "pt-BR";
  } else if (codigo == "en" || codigo == "ja" || codigo == "th") {
    idioma = codigo;
  } else {
    idioma = "en";
  }
  Estado& estado = Atual();
  // Choosing the current language again keeps the letters already gathered, and references to them
  // stay usable.
  if (idioma == estado.idioma && estado.letrasProntas) return;
  estado.idioma = std::move(idioma);
  estado.letras.clear();
  estado.letrasProntas = false;
}

void Textos::Reiniciar() { Atual() = Estado{}; }

void Textos::Escolher() {
  // A value from the variable or the file that names no language gives
  // English through Usar, not the system's language.
  if (auto variavel = Ambiente::Valor("TESS_IDIOMA")) return Usar(*variavel);
  // The first source that has a value wins: the variable, then the settings file, then the system.
  // A file that is missing or cannot be read counts as having no value.
  if (auto salvo = DasOpcoes()) return Usar(*salvo);
  Usar(DoSistema());
}

std::string Textos::ArquivoDasOpcoes() {
  std::string pasta;
  // The variable replaces the whole folder, so the game's name is not appended to it.
  if (auto salvos = Ambiente::Valor("TESS_SALVOS")) {
    pasta = *salvos;
  } else {
    pasta = Caminhos::Juntar(Pastas::DadosDoUsuario(), Jogo::Nome);
  }
  return Caminhos::Juntar(pasta, "configuracoes.txt");
}

std::optional<std::string> Textos::DasOpcoes() {
  std::string bytes;
  try {
    const std::string caminho = ArquivoDasOpcoes();
    if (!Arquivos::ExisteArquivo(caminho)) return std::nullopt;
    bytes = Comeco(caminho);
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso()) throw;
    return std::nullopt;
  }
  for (const std::string& linha : Linhas(bytes)) {
    // A bare "idioma=" is passed over; one of blanks gives an empty value.
    if (linha.size() > kChave.size() && linha.starts_with(kChave)) {
      return Texto::Aparado(std::string_view(linha).substr(kChave.size()));
    }
  }
  return std::nullopt;
}

void Textos::Gravar() {
  try {
    const std::string caminho = ArquivoDasOpcoes();
    Arquivos::CriarPasta(Caminhos::Pai(caminho));
    std::vector<std::string> linhas;
    // A longer file is refused whole: rewritten from a part, it would lose the rest.
    if (Arquivos::ExisteArquivo(caminho)) linhas = Linhas(Arquivos::LerTudo(caminho, kMaiorArquivoDasOpcoes));
    const std::string nova = std::string(kChave) + Idioma();
    const auto velha = std::find_if(linhas.begin(), linhas.end(),
                                    [](const std::string& linha) { return linha.starts_with(kChave); });
    if (velha != linhas.end()) {
      *velha = nova;
    } else {
      linhas.push_back(nova);
    }
    std::string conteudo;
    for (const std::string& linha : linhas) conteudo += linha + "\r\n";
    // Written whole beside the file and moved over it, so a reader never sees
    // half a file and a failed write leaves the old one as it was.
    Arquivos::GravarPorCima(caminho, caminho + ".launcher", conteudo);
  } catch (const Falha& falha) {
    if (!falha.EhDeArquivoOuAcesso() && !falha.EhDe(TipoDeFalha::DadosRecusados)) throw;
    Registro::Escrever("idioma: " + falha.Mensagem());
  }
}

std::string Textos::DoSistema() { return DoIdentificador(::Idioma::DaInterface()); }

std::string Textos::DoIdentificador(std::optional<uint16_t> identificador) {
  // No identifier at all gives Portuguese, while a known system language outside the list gives
  // English.
  if (!identificador) return "pt-BR";
  // The low ten bits of a Windows language identifier hold the primary language and the rest the
  // regional variant. 0x0416 and 0x0816 both leave 0x16, so every variant of Portuguese gives
  // "pt-BR".
  switch (*identificador & 0x3FF) {
    case 0x11: return "ja";
    case 0x16: return "pt-BR";
    case 0x1E: return "th";
    default: return "en";
  }
}

// Fills the marks in a single pass from left to right. Inserted values are not searched again, so
// a value that itself contains "{0}" stays as it is.
std::u16string Textos::Preencher(std::u16string_view modelo, const std::vector<std::u16string>& valores) {
  std::u16string saida;
  for (size_t inicio = 0;;) {
    const size_t abre = modelo.find(u'{', inicio);
    // With no brace left, abre is npos and the length is far too large; substr limits it to the
    // end, which copies the remaining text.
    saida += modelo.substr(inicio, abre - inicio);
    if (abre == std::u16string_view::npos) return saida;
    // "{n}" with n a single digit that names a value; anything else is text.
    const bool marca = abre + 2 < modelo.size() && modelo[abre + 2] == u'}' && modelo[abre + 1] >= u'0' &&
                       modelo[abre + 1] <= u'9' && static_cast<size_t>(modelo[abre + 1] - u'0') < valores.size();
    if (marca) {
      saida += valores[modelo[abre + 1] - u'0'];
      inicio = abre + 3;
    } else {
      // Only the brace is copied and the search goes on right after it, so with two values "{5}"
      // comes out unchanged, and a mark following a stray brace is still found.
      saida += u'{';
      inicio = abre + 1;
    }
  }
}
