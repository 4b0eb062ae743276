// Gerador: the publisher's side of the update engine. Turns a build folder (the
// game as players install it) into a publication folder that the launcher
// updates from.
//
// A publication folder is reused from release to release. Each chunk of the
// build is stored once under its SHA-256 ("pedacos/xx/<sha>", or "<sha>.z" when
// it is kept as raw DEFLATE) and trusted by its name afterwards: it is never
// read, verified or written again, so a new release adds only the chunks that
// changed. Only an empty ".z" file, which no DEFLATE stream is, counts as
// missing. Nothing in the output folder is ever deleted.
//
// Writes follow an order that keeps a reader who follows "versao.json" safe:
// every new chunk file, then "manifesto.json.sig", then "manifesto.json", then
// "versao.json", each written under a temporary name and moved over its final
// one. When `Gerar` fails before its final writes, the previous manifest,
// signature and pointer stay as they were.
//
// Thread-safety: every operation is static and keeps nothing between calls.
// `Gerar` decides what to write and builds the manifest on the calling
// thread, while threads of its own read, cut and hash the chunks of the build
// files ahead of it, hash the whole files beside it, and compress and write new
// chunks (max(processors - 2, 1) workers); it returns, or raises, only after
// all of them have ended. Two runs must not use the same output folder at the
// same time. The other operations may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Atualizacao/Assinatura.hpp"
#include "Atualizacao/Manifesto.hpp"

class Gerador final {
 public:
  Gerador() = delete;

  // The summary of one generated release.
  struct Contas {
    ::Manifesto Manifesto;   // the manifest written
    int32_t Arquivos = 0;    // files in the manifest
    int32_t Pedacos = 0;     // chunk entries over all files, repeats counted
    int32_t Novos = 0;       // chunk files written by this run
    int64_t BytesNovos = 0;  // their bytes as stored (compressed or plain)
    int64_t DoZero = 0;      // what a fresh installation downloads: each chunk once
    int64_t Total = 0;       // sum of the file sizes
    // The output folder's path inside the build folder ('/'-separated), when
    // it lies there: left out of the release.
    std::optional<std::string> Fora;
  };

  // Publishes `build` into `saida` (created when missing) as release `numero`,
  // or the previous number + 1 when absent, signed with `chave`. An output
  // folder inside the build folder is left out of the release, so that a
  // publication kept there is never published again as game files. Raises a
  // Falha when the key is not one the launcher accepts, the number is not
  // above the previous one or the output folder is the build folder itself
  // (all before anything is written), when two build paths
  // would collide in a player's folder (before any file is read), when a
  // build path is one the launcher refuses, and for every input/output
  // failure, a link in the build that leads nowhere included; the
  // workers' failures come out together as one Falha carrying all of them.
  static Contas Gerar(const std::string& build, const std::string& saida, const std::string& versao,
                      const std::string& data, const Assinatura::ChavePrivada& chave,
                      std::optional<int64_t> numero);

  // The "numero" of the folder's "manifesto.json"; 0 when there is no such
  // file, or its "numero" is missing, has a fraction or an exponent, or lies
  // above the signed 64-bit range. Raises when the file cannot be read, is not
  // JSON (the reader also refuses any integer outside both 64-bit ranges and
  // any number beyond the range of a double), is not a JSON object, or holds
  // a "numero" that is not a number.
  static int64_t NumeroAnterior(const std::string& saida);

  // Where `caminho` lies inside the folder `pasta`, both taken as the system
  // resolves them (links followed; the parts that do not exist yet as
  // written): its path relative to `pasta`, '/'-separated, empty for `pasta`
  // itself; nothing when it lies elsewhere.
  static std::optional<std::string> Dentro(const std::string& pasta, const std::string& caminho);

  // Writes `bytes` as the manifest file at `caminho` and their signature as
  // "manifesto.json.sig" beside it, whatever the manifest file is called. The
  // signature goes into place before the manifest, so whoever finds the new
  // manifest finds its signature already beside it.
  static void GravarAssinado(const std::string& caminho, std::string_view bytes,
                             const Assinatura::ChavePrivada& chave);

  // The raw DEFLATE form of a chunk when storing it compressed pays, nothing
  // when it is to be stored plain: chunks under 4,096 bytes are never tried,
  // a fast deflate of the first 64 KiB that saves less than 5% ends the try,
  // and the whole chunk at the default level must come below 90% of its size.
  static std::optional<std::string> Comprimir(std::string_view bytes);
  // The two tests of `Comprimir` on lengths. A sample of `amostra` bytes whose
  // fast deflate is `amostraComprimida` long is worth deflating the whole
  // chunk when that is at most 95% of the sample; a chunk of `tamanho` bytes
  // is stored as its `comprimido` bytes when that is below 90% of it.
  static bool ValeTentar(size_t amostraComprimida, size_t amostra);
  static bool ValeGuardar(size_t comprimido, size_t tamanho);

  // Levels of `Deflate`: the fastest, and the library's default (level 6).
  static constexpr int kNivelRapido = 1;
  static constexpr int kNivelPadrao = -1;
  // The bytes as one finished raw DEFLATE stream (no header or checksum, a
  // 32 KiB window).
  static std::string Deflate(std::string_view bytes, int nivel);
};
