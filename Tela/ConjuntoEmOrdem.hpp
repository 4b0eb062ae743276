// A set that remembers the order in which its members first came.
#pragma once

#include <unordered_set>
#include <vector>

template <typename T>
class ConjuntoEmOrdem {
 public:
  // Adds `valor` unless it is already in; true when it was new.
  bool Por(const T& valor) {
    if (!vistos_.insert(valor).second) return false;
    ordem_.push_back(valor);
    return true;
  }
  bool Tem(const T& valor) const { return vistos_.count(valor) > 0; }
  const std::vector<T>& EmOrdem() const { return ordem_; }
  size_t Tamanho() const { return ordem_.size(); }
  bool Vazio() const { return ordem_.empty(); }
  void Esvaziar() {
    vistos_.clear();
    ordem_.clear();
  }

 private:
  std::unordered_set<T> vistos_;
  std::vector<T> ordem_;
};
