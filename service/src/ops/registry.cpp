/*
 * Keeps one handler for each operation name: registering a name twice throws, and looking up an
 * unknown name gives a null pointer.
 */
#include "ops/registry.h"

#include <stdexcept>

namespace ledgrove::svc {

void OperationRegistry::add(const std::string& name, CustomHandler h) {
  if (!handlers_.emplace(name, std::move(h)).second) throw std::logic_error("handler registered twice: " + name);
}

const CustomHandler* OperationRegistry::find(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace ledgrove::svc
