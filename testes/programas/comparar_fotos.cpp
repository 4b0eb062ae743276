// Compares the window's pictures of two builds, for the tests and for a
// reader, through the launcher's own graphics library (no window is opened:
// images are decoded, compared and written on the processor).
//
//   comparar_fotos diferenca A.png B.png
//     prints "diferentes: P% (N de M pixels)": the share of pixels where some
//     channel differs by more than a rounding step; ends with 2 when the two
//     are not pictures of the same size.
//   comparar_fotos folha SAIDA.png A1.png B1.png [A2.png B2.png ...]
//     writes a sheet: one row per pair, A on the left, B on the right, each at
//     half its size, with a grey line between pictures.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Nucleo/NativeRaylib.hpp"
#include "Plataforma/Arquivos.hpp"
#include "Plataforma/Falha.hpp"

namespace {

// What any two pictures of the same frame may differ by: rounding of the
// blending, not a glyph or a piece of art in another place.
constexpr int kTolerancia = 8;
constexpr int kLinha = 4;

struct Foto {
  int largura = 0, altura = 0;
  std::vector<uint8_t> rgba;
};

std::optional<Foto> Ler(const std::string& caminho) {
  const Raylib& r = NativeRaylib::Funcoes();
  const std::string bytes = Arquivos::LerTudo(caminho);
  Image imagem = r.LoadImageFromMemory(".png", reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
  if (!imagem.data) return std::nullopt;
  r.ImageFormat(&imagem, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  Foto foto{imagem.width, imagem.height, {}};
  const auto* dados = static_cast<const uint8_t*>(imagem.data);
  foto.rgba.assign(dados, dados + static_cast<size_t>(foto.largura) * foto.altura * 4);
  r.UnloadImage(imagem);
  return foto;
}

int Diferenca(const std::string& a, const std::string& b) {
  const auto fa = Ler(a), fb = Ler(b);
  if (!fa || !fb || fa->largura != fb->largura || fa->altura != fb->altura) {
    std::printf("não dá para comparar %s com %s\n", a.c_str(), b.c_str());
    return 2;
  }
  const size_t pixels = static_cast<size_t>(fa->largura) * fa->altura;
  size_t diferentes = 0;
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 4; ++c) {
      if (std::abs(fa->rgba[i * 4 + c] - fb->rgba[i * 4 + c]) > kTolerancia) {
        ++diferentes;
        break;
      }
    }
  }
  std::printf("diferentes: %.2f%% (%zu de %zu pixels)\n", 100.0 * diferentes / pixels, diferentes, pixels);
  return 0;
}

// Each picture at half size (2 x 2 averages), pairs side by side.
int Folha(const std::string& saida, const std::vector<std::string>& fotos) {
  std::vector<Foto> lidas;
  int largura = 0, altura = 0;
  for (const std::string& caminho : fotos) {
    auto foto = Ler(caminho);
    if (!foto) {
      std::printf("não é uma imagem: %s\n", caminho.c_str());
      return 2;
    }
    largura = std::max(largura, foto->largura / 2);
    altura = std::max(altura, foto->altura / 2);
    lidas.push_back(std::move(*foto));
  }
  const int linhas = static_cast<int>(lidas.size() / 2);
  const int w = 2 * largura + kLinha, h = linhas * altura + (linhas - 1) * kLinha;
  auto* dados = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
  for (int i = 0; i < w * h; ++i) {
    dados[i * 4] = dados[i * 4 + 1] = dados[i * 4 + 2] = 128;
    dados[i * 4 + 3] = 255;
  }
  for (size_t n = 0; n < lidas.size(); ++n) {
    const Foto& f = lidas[n];
    const int x0 = static_cast<int>(n % 2) * (largura + kLinha), y0 = static_cast<int>(n / 2) * (altura + kLinha);
    for (int y = 0; y < f.altura / 2; ++y) {
      for (int x = 0; x < f.largura / 2; ++x) {
        for (int c = 0; c < 4; ++c) {
          auto p = [&](int dx, int dy) { return f.rgba[((2 * y + dy) * f.largura + 2 * x + dx) * 4 + c]; };
          dados[((y0 + y) * w + x0 + x) * 4 + c] = static_cast<uint8_t>((p(0, 0) + p(1, 0) + p(0, 1) + p(1, 1) + 2) / 4);
        }
      }
    }
  }
  Image folha{dados, w, h, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  const bool ok = NativeRaylib::Funcoes().ExportImage(folha, saida.c_str());
  std::free(dados);
  std::printf(ok ? "folha: %s\n" : "folha: não gravou %s\n", saida.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  const bool diferenca = argumentos.size() == 3 && argumentos[0] == "diferenca";
  const bool folha = argumentos.size() >= 4 && argumentos.size() % 2 == 0 && argumentos[0] == "folha";
  if (!diferenca && !folha) {
    std::fprintf(stderr, "uso: comparar_fotos diferenca A.png B.png | folha SAIDA.png A1.png B1.png [...]\n");
    return 2;
  }
  try {
    NativeRaylib::Carregar();
    NativeRaylib::Funcoes().SetTraceLogLevel(LOG_WARNING);
    const int codigo = diferenca ? Diferenca(argumentos[1], argumentos[2])
                                 : Folha(argumentos[1], std::vector<std::string>(argumentos.begin() + 2, argumentos.end()));
    NativeRaylib::Soltar();
    return codigo;
  } catch (const Falha& falha) {
    std::fprintf(stderr, "%s\n", falha.Mensagem().c_str());
    return 2;
  }
}
