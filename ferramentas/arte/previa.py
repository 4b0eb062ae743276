#!/usr/bin/env python3
"""Composes the launcher's pictures the way the screen draws them, for review.

    python3 ferramentas/arte/previa.py PASTA_DOS_PNG PASTA_DE_SAIDA

PASTA_DOS_PNG holds the rendered art (the build writes it to
<build>/Recursos/arte). Writes into PASTA_DE_SAIDA:
  pecas.png             every sliced picture at the sizes the screen uses, on
                        a mid grey and on the background;
  janela_grande.png     the panel at its own scale, with and without a title;
  tela.png              a mock of the whole 1280 x 720 screen while
                        downloading, with stand-in texts;
  tela_pronto_menu.png  the ready state with the language menu open.
It also prints, for every stretched slice, whether its pixels stay the same
along the stretch (columns) or change smoothly (rows), and whether the pieces
that a slice list joins across a gap match: a failure there shows as a seam
or a smeared ornament on the screen.
Only the standard library and rsvg-convert: each slice becomes a nested SVG
viewport cut from the PNG, placed like the screen places it (piece corners
rounded to whole pixels).
"""
import base64
import os
import struct
import subprocess
import sys
import zlib

# Slice tables, as the screen cuts the pictures: (first, end, kind).
LINHAS_DA_JANELA = [(0, 140, 'f'), (140, 235, 's'), (235, 305, 'f'), (305, 368, 's'), (368, 480, 'f')]
TOPO_COM_TITULO = [(0, 120, 'f'), (120, 185, 's'), (185, 300, 'f'), (300, 440, 't'), (440, 490, 'f'),
                   (490, 630, 't'), (630, 748, 'f'), (748, 815, 's'), (815, 932, 'f')]
TOPO_SEM_TITULO = [(0, 120, 'f'), (120, 185, 's'), (815, 932, 'f')]
MEIO_DA_JANELA = [(0, 52, 'f'), (52, 880, 's'), (880, 932, 'f')]
BASE_DA_JANELA = [(0, 120, 'f'), (120, 385, 's'), (385, 550, 'f'), (550, 815, 's'), (815, 932, 'f')]
COLUNAS_DA_FAIXA = [(0, 111, 'f'), (111, 684, 's'), (684, 740, 'f'), (740, 1337, 's'), (1337, 1450, 'f')]
COLUNAS_DA_BARRA = [(0, 90, 'f'), (90, 1406, 's'), (1406, 1496, 'f')]
COLUNAS_DOS_BOTOES = {
    'ouro': [(0, 149, 'f'), (149, 347, 's'), (347, 488, 'f'), (488, 690, 's'), (690, 838, 'f')],
    'azul': [(0, 134, 'f'), (134, 337, 's'), (337, 477, 'f'), (477, 685, 's'), (685, 811, 'f')],
}
TAMANHOS = {
    'janela': (932, 480), 'faixa': (1450, 104), 'barra_trilho': (1496, 133), 'btn_ouro': (838, 200),
    'btn_azul': (811, 195), 'fundo': (1280, 720), 'logo': (300, 150), 'sublinhado': (508, 121),
    'janela_min': (179, 177), 'janela_fechar': (179, 177), 'cartao_atualizacao': (544, 184),
    'cartao_mundo': (544, 184), 'selo_pronto': (284, 293), 'barra_cheio': (1430, 75),
    'btn_opcoes': (265, 264), 'caixa': (145, 144), 'caixa_marcada': (145, 144), 'icone': (64, 64),
}


def posicoes(segs, total, escala, extra):
    fixo = sum((b - a) * escala for a, b, t in segs if t == 'f')
    titulo = sum(b - a for a, b, t in segs if t == 't')
    estica = sum(b - a for a, b, t in segs if t not in 'ft')
    espaco = titulo * escala + (extra if titulo > 0 else 0)
    livre = max(0.0, total - fixo - espaco)
    p = [0.0]
    for a, b, t in segs:
        n = b - a
        if t == 'f':
            p.append(p[-1] + n * escala)
        elif t == 't':
            p.append(p[-1] + n * espaco / titulo)
        else:
            p.append(p[-1] + (n * livre / estica if estica else 0))
    return p


class Quadro:
    """An SVG canvas that the pictures are placed on."""

    def __init__(self, pasta, largura, altura, fundo='#5a5e6a'):
        self.pasta, self.largura, self.altura = pasta, largura, altura
        self.dados, self.partes, self.tons = {}, [], 0
        if fundo:
            self.partes.append(f'<rect width="{largura}" height="{altura}" fill="{fundo}"/>')

    def _href(self, nome):
        # A missing picture draws nothing, as on the screen.
        if nome not in self.dados:
            caminho = os.path.join(self.pasta, nome + '.png')
            if not os.path.exists(caminho):
                return None
            with open(caminho, 'rb') as f:
                self.dados[nome] = base64.b64encode(f.read()).decode()
        return f'#img-{nome}'

    def montar(self, nome, linhas, colunas, x, y, w, h, escala, extra=0.0, tom=None):
        ref = self._href(nome)
        if not ref:
            return
        if tom:
            # The screen multiplies the art by a grey tint.
            self.tons += 1
            r, g, b = (int(tom[i:i + 2], 16) / 255 for i in (1, 3, 5))
            self.partes.append(f'<filter id="tom{self.tons}" filterUnits="userSpaceOnUse" x="{x}" y="{y}" '
                               f'width="{w}" height="{h}" color-interpolation-filters="sRGB"><feColorMatrix type="matrix" values="'
                               f'{r:.3f} 0 0 0 0  0 {g:.3f} 0 0 0  0 0 {b:.3f} 0 0  0 0 0 1 0"/></filter>'
                               f'<g filter="url(#tom{self.tons})">')
        ys = posicoes(linhas, h, escala, 0)
        for r, (ra, rb, _) in enumerate(linhas):
            cols = colunas[min(r, len(colunas) - 1)]
            xs = posicoes(cols, w, escala, extra)
            for c, (ca, cb, _) in enumerate(cols):
                ax, ay = round(x + xs[c]), round(y + ys[r])
                bx, by = round(x + xs[c + 1]), round(y + ys[r + 1])
                if bx - ax > 0 and by - ay > 0:
                    self.partes.append(
                        f'<svg x="{ax}" y="{ay}" width="{bx - ax}" height="{by - ay}" '
                        f'viewBox="{ca} {ra} {cb - ca} {rb - ra}" preserveAspectRatio="none">'
                        f'<use xlink:href="{ref}"/></svg>')
        if tom:
            self.partes.append('</g>')

    def imagem(self, nome, x, y, w, h=0, opacidade=1.0):
        iw, ih = TAMANHOS[nome]
        if h <= 0:
            h = ih * w / iw
        ref = self._href(nome)
        if not ref:
            return
        self.partes.append(f'<svg x="{x}" y="{y}" width="{w}" height="{h}" viewBox="0 0 {iw} {ih}" '
                           f'preserveAspectRatio="none" opacity="{opacidade}"><use xlink:href="{ref}"/></svg>')

    def cobrindo(self, nome, x, y, w, h):
        iw, ih = TAMANHOS[nome]
        if iw / ih > w / h:
            sw, sh = ih * w / h, ih
        else:
            sw, sh = iw, iw * h / w
        ref = self._href(nome)
        if not ref:
            return
        self.partes.append(f'<svg x="{x}" y="{y}" width="{w}" height="{h}" '
                           f'viewBox="{(iw - sw) / 2} {(ih - sh) / 2} {sw} {sh}" preserveAspectRatio="none">'
                           f'<use xlink:href="{ref}"/></svg>')

    def texto(self, texto, x, y, tamanho, cor, ancora='start', serifa=False, contorno=None):
        familia = 'DejaVu Serif' if serifa else 'DejaVu Sans'
        borda = (f' stroke="{contorno}" stroke-width="{tamanho / 6:.1f}" paint-order="stroke" '
                 'stroke-linejoin="round"' if contorno else '')
        self.partes.append(f'<text x="{x}" y="{y}" font-family="{familia}" font-weight="bold" '
                           f'font-size="{tamanho}" fill="{cor}" text-anchor="{ancora}" '
                           f'dominant-baseline="middle"{borda}>{texto}</text>')

    def gravar(self, caminho):
        defs = ''.join(f'<image id="img-{n}" width="{TAMANHOS[n][0]}" height="{TAMANHOS[n][1]}" '
                       f'xlink:href="data:image/png;base64,{d}"/>' for n, d in self.dados.items())
        svg = (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
               f'width="{self.largura}" height="{self.altura}"><defs>{defs}</defs>'
               + ''.join(self.partes) + '</svg>')
        temporario = caminho + '.svg'
        with open(temporario, 'w') as f:
            f.write(svg)
        subprocess.run(['rsvg-convert', '-o', caminho, temporario], check=True)
        os.remove(temporario)


def janela(q, x, y, w, h, k, titulo_largura=None):
    if titulo_largura is None:
        q.montar('janela', LINHAS_DA_JANELA,
                 [TOPO_SEM_TITULO, MEIO_DA_JANELA, MEIO_DA_JANELA, MEIO_DA_JANELA, BASE_DA_JANELA],
                 x, y, w, h, k)
    else:
        extra = max(0.0, titulo_largura + 44 - 280 * k)
        q.montar('janela', LINHAS_DA_JANELA,
                 [TOPO_COM_TITULO, MEIO_DA_JANELA, MEIO_DA_JANELA, MEIO_DA_JANELA, BASE_DA_JANELA],
                 x, y, w, h, k, extra)


def botao(q, estilo, x, y, w, h, rotulo, tamanho, desativado=False):
    iw, ih = TAMANHOS['btn_' + estilo]
    q.montar('btn_' + estilo, [(0, ih, 'f')], [COLUNAS_DOS_BOTOES[estilo]], x, y, w, h, h / ih,
             tom='#6e6c76' if desativado else '#e8e4de')
    cor = '#96969f' if desativado else ('#f0ebdc' if estilo == 'azul' else '#fffaec')
    contorno = '#542c06' if estilo == 'ouro' else '#060c24'
    q.texto(rotulo, x + w / 2, y + h / 2 + 1, tamanho, cor, 'middle', contorno=contorno)


def barra(q, x, y, w, h, fracao):
    iw, ih = TAMANHOS['barra_trilho']
    k = h / ih
    q.montar('barra_trilho', [(0, ih, 'f')], [COLUNAS_DA_BARRA], x, y, w, h, k)
    cheio = (w - 2 * 90 * k) * max(0.0, min(1.0, fracao))
    if cheio >= 1:
        q.imagem('barra_cheio', x + 90 * k, y + 0.19 * h, cheio, 0.62 * h)


def faixa(q, x, y, w, h):
    q.montar('faixa', [(0, 104, 'f')], [COLUNAS_DA_FAIXA], x, y, w, h, h / 104)


def pecas(pasta, saida):
    q = Quadro(pasta, 1300, 1500)
    q.cobrindo('fundo', 0, 760, 1300, 740)
    # Panels: the cards, the language menu, and the picture at its own size.
    for dy in (0, 760):
        janela(q, 20, 20 + dy, 300, 190, 0.26)
        janela(q, 340, 20 + dy, 250, 250, 0.3, titulo_largura=62)
        janela(q, 610, 20 + dy, 250, 250, 0.3, titulo_largura=30)
        janela(q, 880, 20 + dy, 400, 140, 0.26, titulo_largura=80)
        barra(q, 20, 230 + dy, 300, 17, 0.62)
        barra(q, 20, 260 + dy, 300, 17, 0.004)
        barra(q, 20, 290 + dy, 300, 17, 1.0)
        botao(q, 'azul', 20, 330 + dy, 230, 46, 'Conhecer o mundo', 16)
        botao(q, 'azul', 270, 335 + dy, 268, 36, 'Comunidade no Discord', 14)
        botao(q, 'azul', 560, 332 + dy, 200, 42, 'Verificar arquivos', 15)
        botao(q, 'azul', 780, 332 + dy, 200, 42, 'Verificar arquivos', 15, desativado=True)
        botao(q, 'ouro', 1000, 325 + dy, 236, 56, 'JOGAR', 24)
        botao(q, 'ouro', 1000, 390 + dy, 236, 56, 'JOGAR', 24, desativado=True)
        faixa(q, 14, 460 + dy, 1252, 70)
        q.imagem('selo_pronto', 104, 476 + dy, 36, 38)
        barra(q, 392, 486 + dy, 300, 17, 0.45)
        q.imagem('btn_opcoes', 1136, 471 + dy, 48, 48)
        q.imagem('janela_min', 600, 400 + dy, 32, 32)
        q.imagem('janela_fechar', 640, 400 + dy, 32, 32)
        q.imagem('caixa', 700, 405 + dy, 22, 22)
        q.imagem('caixa_marcada', 730, 405 + dy, 22, 22)
        q.imagem('sublinhado', 790, 405 + dy, 75)
        q.imagem('logo', 880, 190 + dy, 150)
        q.imagem('icone', 1060, 190 + dy, 64, 64)
        q.imagem('icone', 1140, 190 + dy, 32, 32)
        q.imagem('icone', 1190, 190 + dy, 16, 16)
        q.cobrindo('cartao_atualizacao', 300, 560 + dy, 280, 82)
        q.cobrindo('cartao_mundo', 600, 560 + dy, 280, 82)
    janela(q, 20, 560, 932 * 0.2, 480 * 0.2, 0.2)
    q.gravar(os.path.join(saida, 'pecas.png'))

    q = Quadro(pasta, 1900, 1000)
    janela(q, 10, 10, 932, 480, 1.0, titulo_largura=200)
    janela(q, 950, 10, 932, 480, 1.0)
    janela(q, 10, 510, 1300, 480, 1.0, titulo_largura=500)
    q.gravar(os.path.join(saida, 'janela_grande.png'))


def tela(pasta, saida):
    ouro, creme, azul_cinza, azul_claro = '#f7d886', '#f0ebdc', '#a6b8d6', '#82e2ff'
    q = Quadro(pasta, 1280, 720, fundo='#050712')
    q.cobrindo('fundo', 0, 0, 1280, 720)
    q.imagem('logo', 22, 6, 150)
    x = 210
    for i, aba in enumerate(('Início', 'Novidades', 'Comunidade', 'Suporte')):
        largura = len(aba) * 10.5
        q.texto(aba, x, 40, 17, ouro if i == 0 else creme, contorno='#080a16' if i == 0 else None)
        if i == 0:
            q.imagem('sublinhado', x - 10, 54, largura + 20)
        x += largura + 44
    q.imagem('janela_min', 1188, 18, 32, 32)
    q.imagem('janela_fechar', 1228, 18, 32, 32)
    q.texto('ALPHA 0.2', 48, 145, 16, '#deb258', serifa=True, contorno='#080a16')
    q.texto('Ember Loom', 44, 196, 54, ouro, serifa=True, contorno='#080a16')
    q.texto('O RPG online do vendrale brasileiro.', 48, 247, 20, creme)
    botao(q, 'azul', 46, 280, 230, 46, 'Conhecer o mundo', 16)
    q.texto('Novidades', 48, 395, 21, ouro, serifa=True, contorno='#080a16')
    cartoes = (('ATUALIZAÇÃO', 'Notas da Alpha 0.2', 'O jogo no computador, com o launcher.',
                'cartao_atualizacao'),
               ('MUNDO', 'O mapa da Terra de Mira Sol', 'Os lugares que já dá para visitar.', 'cartao_mundo'))
    for i, (categoria, titulo, descricao, imagem) in enumerate(cartoes):
        x = 44 + 318 * i
        janela(q, x, 418, 300, 190, 0.26)
        q.cobrindo(imagem, x + 10, 442, 280, 82)
        q.texto(categoria, x + 18, 537, 12, azul_claro)
        q.texto(titulo, x + 18, 557, 17, creme)
        q.texto(descricao, x + 18, 576, 13, azul_cinza)
    janela(q, 680, 418, 300, 190, 0.26)
    q.texto('SERVIDORES', 698, 448, 12, azul_claro)
    q.texto('Aurora', 698, 474, 18, ouro, serifa=True)
    q.texto('PVE', 780, 475, 12, '#b4f0e8')
    q.texto('No ar', 962, 474, 14, '#76e4a8', 'end')
    q.texto('312 jogando · 24 ms', 698, 496, 13, azul_cinza)
    q.texto('Brasa', 698, 526, 18, ouro, serifa=True)
    q.texto('PVP', 770, 527, 12, '#ffdcbe')
    q.texto('Fora do ar', 962, 526, 14, '#9696a0', 'end')
    botao(q, 'azul', 696, 558, 268, 36, 'Comunidade no Discord', 14)
    faixa(q, 14, 636, 1252, 70)
    q.texto('Baixando atualização', 104, 664, 15, creme)
    q.texto('45% · 1,2 GB de 2,6 GB · 8,4 MB/s', 104, 684, 13, azul_cinza)
    barra(q, 392, 672, 300, 17, 0.45)
    q.texto('faltam 3 min', 402, 665, 12, azul_cinza)
    botao(q, 'azul', 716, 650, 200, 42, 'Pausar', 15)
    botao(q, 'ouro', 892, 643, 236, 56, 'JOGAR', 24, desativado=True)
    q.imagem('btn_opcoes', 1136, 647, 48, 48)
    q.gravar(os.path.join(saida, 'tela.png'))

    # The ready state, with the language menu open.
    q = Quadro(pasta, 1280, 720, fundo='#050712')
    q.cobrindo('fundo', 0, 0, 1280, 720)
    janela(q, 680, 418, 300, 190, 0.26)
    faixa(q, 14, 636, 1252, 70)
    q.imagem('selo_pronto', 104, 654, 36, 38)
    q.texto('Jogo atualizado', 158, 664, 15, creme)
    q.texto('Pronto para jogar.', 158, 683, 13, azul_cinza)
    botao(q, 'azul', 716, 650, 200, 42, 'Verificar arquivos', 15)
    botao(q, 'ouro', 892, 643, 236, 56, 'JOGAR', 24)
    q.imagem('btn_opcoes', 1136, 647, 48, 48)
    janela(q, 934, 384, 250, 250, 0.3, titulo_largura=62)
    q.texto('Idioma', 1059, 384 + 19.8, 16, ouro, 'middle', serifa=True, contorno='#080a16')
    for i, nome in enumerate(('Português', 'English', '日本語', 'ไทย')):
        y = 436 + 42 * i
        q.imagem('caixa_marcada' if i == 0 else 'caixa', 962, y + 7, 22, 22)
        q.texto(nome, 994, y + 18, 17, ouro if i == 0 else creme)
    q.gravar(os.path.join(saida, 'tela_pronto_menu.png'))


def ler_png(caminho):
    """The pixels of an 8-bit RGBA PNG, as one bytes object per row."""
    with open(caminho, 'rb') as f:
        dados = f.read()
    i, idat = 8, b''
    while i < len(dados):
        n, tipo = struct.unpack('>I4s', dados[i:i + 8])
        corpo = dados[i + 8:i + 8 + n]
        i += 12 + n
        if tipo == b'IHDR':
            largura, altura, bits, cor = struct.unpack('>IIBB', corpo[:10])
            if (bits, cor) != (8, 6):
                raise ValueError(f'{caminho}: só RGBA de 8 bits')
        elif tipo == b'IDAT':
            idat += corpo
    bruto, passo = zlib.decompress(idat), largura * 4
    linhas, anterior, p = [], bytearray(passo), 0
    for _ in range(altura):
        filtro, linha = bruto[p], bytearray(bruto[p + 1:p + 1 + passo])
        p += 1 + passo
        for x in range(passo):
            a = linha[x - 4] if x >= 4 else 0
            b = anterior[x]
            c = anterior[x - 4] if x >= 4 else 0
            if filtro == 1:
                linha[x] = (linha[x] + a) & 255
            elif filtro == 2:
                linha[x] = (linha[x] + b) & 255
            elif filtro == 3:
                linha[x] = (linha[x] + (a + b) // 2) & 255
            elif filtro == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                linha[x] = (linha[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        linhas.append(bytes(linha))
        anterior = linha
    return largura, altura, linhas


def conferir(pasta):
    """Prints how each stretched slice would look stretched; True when all pass."""
    def px(linhas, x, y):
        return linhas[y][4 * x:4 * x + 4]

    def diferenca(p, q):
        return max(abs(a - b) for a, b in zip(p, q))

    iw, ih = TAMANHOS['btn_ouro']
    casos = [  # image, row slices, column lists per row
        ('janela', LINHAS_DA_JANELA, [TOPO_COM_TITULO, MEIO_DA_JANELA, MEIO_DA_JANELA, MEIO_DA_JANELA,
                                      BASE_DA_JANELA]),
        ('janela', LINHAS_DA_JANELA[:1], [TOPO_SEM_TITULO]),
        ('faixa', [(0, 104, 'f')], [COLUNAS_DA_FAIXA]),
        ('barra_trilho', [(0, 133, 'f')], [COLUNAS_DA_BARRA]),
        ('btn_ouro', [(0, ih, 'f')], [COLUNAS_DOS_BOTOES['ouro']]),
        ('btn_azul', [(0, TAMANHOS['btn_azul'][1], 'f')], [COLUNAS_DOS_BOTOES['azul']]),
    ]
    margem, tolerancia, ok = 2, 3, True  # the screen's filtering blurs the very edge
    for nome, linhas_, colunas_ in casos:
        _, _, img = ler_png(os.path.join(pasta, nome + '.png'))
        for r, (ya, yb, tipo_linha) in enumerate(linhas_):
            colunas = colunas_[min(r, len(colunas_) - 1)]
            for (xa, xb, tipo), proxima in zip(colunas, colunas[1:] + [None]):
                if tipo != 'f':
                    pior = max((diferenca(px(img, x, y), px(img, xa + margem, y)), x, y)
                               for y in range(ya, yb) for x in range(xa + margem, xb - margem))
                    ok &= relatar(f'{nome} colunas {xa}-{xb} nas linhas {ya}-{yb}', pior, tolerancia)
                if proxima and proxima[0] != xb:
                    pior = max((diferenca(px(img, xb - 1, y), px(img, proxima[0], y)), xb - 1, y)
                               for y in range(ya, yb))
                    ok &= relatar(f'{nome} coluna {xb - 1} junto da {proxima[0]} nas linhas {ya}-{yb}',
                                  pior, tolerancia)
            if tipo_linha != 'f':
                xs = sorted({x for a, b, _ in colunas for x in range(a, b)})
                pior = max((diferenca(px(img, x, y), px(img, x, y + 1)), x, y)
                           for x in xs for y in range(ya + margem, yb - margem - 1))
                ok &= relatar(f'{nome} linhas {ya}-{yb}, de uma para a seguinte', pior, tolerancia)
    return ok


def relatar(o_que, pior, tolerancia):
    diferenca, x, y = pior
    bom = diferenca <= tolerancia
    print(f'{"ok   " if bom else "FALHA"} {o_que}: diferença máxima {diferenca}'
          + ('' if bom else f' em ({x}, {y})'))
    return bom


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pasta, saida = sys.argv[1], sys.argv[2]
    os.makedirs(saida, exist_ok=True)
    pecas(pasta, saida)
    tela(pasta, saida)
    if not conferir(pasta):
        sys.exit(1)


if __name__ == '__main__':
    main()
