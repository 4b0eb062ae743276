// A native library loaded from a file path, and the look-up of its symbols.
// The library stays loaded until `Fechar` (or the object's end). Looking up
// symbols is safe from any thread; opening and closing belong to one.
#pragma once

#include <memory>
#include <string>

class Biblioteca {
 public:
  // Loads the library with all its symbols resolved at once, keeping them out
  // of the global name space; raises a `FalhaDeArquivo` with the system's text
  // when it cannot be loaded.
  static std::unique_ptr<Biblioteca> Abrir(const std::string& caminho);
  ~Biblioteca();  // unloads it when still loaded, ignoring failures
  Biblioteca(const Biblioteca&) = delete;
  Biblioteca& operator=(const Biblioteca&) = delete;

  // The address of the symbol; nullptr when the library has none of that name.
  void* Simbolo(const char* nome) const;
  // The same as a function of type F in `funcao`; false when there is none.
  template <class F>
  bool Funcao(const char* nome, F*& funcao) const {
    funcao = reinterpret_cast<F*>(Simbolo(nome));
    return funcao != nullptr;
  }
  // Unloads the library; a refusal of the system raises a Falha and the
  // library stays loaded.
  void Fechar();

 private:
  Biblioteca(std::string caminho, void* alca) : caminho_(std::move(caminho)), alca_(alca) {}
  std::string caminho_;
  void* alca_ = nullptr;
};
