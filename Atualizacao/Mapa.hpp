// Mapa<T>: the map member of the release records, from a text key to T.
//
// Keys compare exactly, byte for byte on their UTF-8 (so code unit for code
// unit): two keys that differ only in letter case are two entries. Iteration is
// in byte order of the keys, which makes written files stable.
//
// The map can be absent after a JSON null (`Ausente()`); it is then empty and
// is left out when the record is written again. Only `TornarAusente` makes it
// absent; any insertion or `clear` makes it present again. A map value is never
// absent: the reader drops entries whose value is null.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

template <class T>
class Mapa {
 public:
  using Base = std::map<std::string, T, std::less<>>;
  using iterator = typename Base::iterator;
  using const_iterator = typename Base::const_iterator;

  Mapa() = default;  // present and empty

  iterator begin() { return itens_.begin(); }
  iterator end() { return itens_.end(); }
  const_iterator begin() const { return itens_.begin(); }
  const_iterator end() const { return itens_.end(); }
  size_t size() const { return itens_.size(); }
  bool empty() const { return itens_.empty(); }
  iterator find(std::string_view chave) { return itens_.find(chave); }
  const_iterator find(std::string_view chave) const { return itens_.find(chave); }
  bool contains(std::string_view chave) const { return itens_.find(chave) != itens_.end(); }

  T& operator[](const std::string& chave) {
    ausente_ = false;
    return itens_[chave];
  }
  void insert_or_assign(std::string chave, T valor) {
    ausente_ = false;
    itens_.insert_or_assign(std::move(chave), std::move(valor));
  }
  // Removes the entry under `chave`, if any; returns how many were removed.
  size_t erase(std::string_view chave) {
    auto onde = itens_.find(chave);
    if (onde == itens_.end()) return 0;
    itens_.erase(onde);
    return 1;
  }
  void clear() {
    itens_.clear();
    ausente_ = false;
  }

  bool Ausente() const { return ausente_; }
  // Empties the map and marks it absent.
  void TornarAusente() {
    itens_.clear();
    ausente_ = true;
  }

 private:
  Base itens_;
  bool ausente_ = false;
};
