// Lista<T>: the ordered list member of the release records.
//
// It behaves like a small std::vector<T> (iteration yields T&, `push_back`,
// `emplace_back`, indexing) and adds the two kinds of absence that a JSON null
// can leave in a record file:
// - the whole list absent (`Ausente()`): the member is left out when the record
//   is written again. Only `TornarAusente` makes a list absent; adding an
//   element or `clear` makes it present again.
// - one element absent (`ElementoAusente(i)`): written back as null. The slot
//   holds a default-constructed T so that iteration stays plain; code that
//   iterates a validated manifest never meets one, since validation refuses
//   absent lists and elements.
// An absent list is also empty. No equality, like the records that hold it.
// Not synchronized: concurrent readers are fine while nobody changes it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

template <class T>
class Lista {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  Lista() = default;  // present and empty
  Lista(std::initializer_list<T> itens) : itens_(itens) {}

  iterator begin() { return itens_.begin(); }
  iterator end() { return itens_.end(); }
  const_iterator begin() const { return itens_.begin(); }
  const_iterator end() const { return itens_.end(); }
  size_t size() const { return itens_.size(); }
  bool empty() const { return itens_.empty(); }
  T& operator[](size_t i) { return itens_[i]; }
  const T& operator[](size_t i) const { return itens_[i]; }
  T& front() { return itens_.front(); }
  const T& front() const { return itens_.front(); }
  T& back() { return itens_.back(); }
  const T& back() const { return itens_.back(); }
  void reserve(size_t n) { itens_.reserve(n); }

  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    ausente_ = false;
    if (!nulos_.empty()) nulos_.push_back(false);
    return itens_.emplace_back(std::forward<Args>(args)...);
  }
  void clear() {
    itens_.clear();
    nulos_.clear();
    ausente_ = false;
  }

  bool Ausente() const { return ausente_; }
  // Empties the list and marks it absent.
  void TornarAusente() {
    clear();
    ausente_ = true;
  }
  bool ElementoAusente(size_t i) const { return i < nulos_.size() && nulos_[i]; }
  // Appends an absent element (a JSON null).
  void AdicionarAusente() {
    nulos_.resize(itens_.size(), false);
    itens_.emplace_back();
    nulos_.push_back(true);
    ausente_ = false;
  }

 private:
  std::vector<T> itens_;
  std::vector<bool> nulos_;  // empty while no element is absent, else one mark per element
  bool ausente_ = false;
};
