#include "Nucleo/Program.hpp"

#include <iostream>

namespace Program {

int Principal(const std::vector<std::string>& argumentos) {
  std::cerr << "Ember Loom: esta compilação ainda não tem o launcher.\n";
  return 2;
}

}  // namespace Program
