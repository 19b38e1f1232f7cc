#pragma once
#include <string>
#include <vector>

#include "graphql/ast.h"
#include "graphql/schema.h"

namespace ledgrove::gql {

struct ValidationError {
  std::string message;
  std::vector<Location> locations;
};

struct ValidationLimits {
  std::size_t maxSelectionDepth = 12;  // nested fields, counted through fragments
  std::size_t maxFields = 2000;        // selections visited, counted through fragments
};

// Checks a parsed document against the schema before anything runs; an empty
// result means the document may execute.
std::vector<ValidationError> validate(const Schema& schema, const Document& doc, const ValidationLimits& limits = {});

}  // namespace ledgrove::gql
