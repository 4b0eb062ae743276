#!/usr/bin/env python3
"""Puts PNG pictures of one icon at several sizes into a Windows .ico file.

    python3 ferramentas/icone/ico.py SAIDA.ico A.png [B.png ...]

Each picture must be square, from 1 to 256 pixels, 32-bit RGBA; each goes in
as its PNG bytes (Windows reads PNG entries of any size), smallest first.
The build makes the executable's icon this way (Recursos/CMakeLists.txt).
"""
import struct
import sys


def medidas(png, nome):
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit("ico: %s não é um PNG" % nome)
    largura, altura, profundidade, cor = struct.unpack(">IIBB", png[16:26])
    if largura != altura or not 1 <= largura <= 256:
        sys.exit("ico: %s tem %d x %d; esperava um quadrado de até 256" % (nome, largura, altura))
    if profundidade != 8 or cor != 6:
        sys.exit("ico: %s não é RGBA de 8 bits por canal" % nome)
    return largura


def main():
    if len(sys.argv) < 3:
        sys.exit("uso: ico.py SAIDA.ico A.png [B.png ...]")
    figuras = []
    for nome in sys.argv[2:]:
        with open(nome, "rb") as arquivo:
            png = arquivo.read()
        figuras.append((medidas(png, nome), png))
    figuras.sort(key=lambda f: f[0])
    if len({t for t, _ in figuras}) != len(figuras):
        sys.exit("ico: dois PNG do mesmo tamanho")
    cabeca = struct.pack("<HHH", 0, 1, len(figuras))
    entradas, dados = b"", b""
    inicio = len(cabeca) + 16 * len(figuras)
    for tamanho, png in figuras:
        lado = 0 if tamanho == 256 else tamanho  # 0 stands for 256
        entradas += struct.pack("<BBBBHHII", lado, lado, 0, 0, 1, 32, len(png), inicio + len(dados))
        dados += png
    with open(sys.argv[1], "wb") as arquivo:
        arquivo.write(cabeca + entradas + dados)


main()
