#pragma once
// What the operator commands do: agencies, staff accounts and the demo agency.
// Passwords come from the operator; only their SRP verifiers are kept.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "identity/store.h"
#include "store/model_store.h"

namespace ledgrove::svc {

const std::vector<std::string>& knownRoles();

// A new agency whose tenant id and portal slug are `slug`; throws when it exists.
nlohmann::json addTenant(ModelStore& store, const std::string& slug, const std::string& name);

struct NewUser {
  std::string tenantSlug;
  std::string email;
  std::vector<std::string> roles;
  std::vector<std::string> deptSlugs;  // departments of the tenant the user works for
  std::string password;
  bool invite = false;        // the password is temporary: a new one at first sign-in
  std::string displayName{};  // the name letters are signed with; empty for none yet
};

// Creates the account and its Membership row; returns the user's id. Throws
// std::invalid_argument with a message for the operator when something is wrong.
std::string addUser(ModelStore& store, IdentityStore& ids, const std::string& userPoolId, const NewUser& u);

struct DemoAccount {
  std::string email;
  std::string password;
};

// The demo agency with its departments and one user per role; nothing (nullopt) when
// it is there already. Passwords are `shared` when given, else generated per user.
std::optional<std::vector<DemoAccount>> seedDemo(ModelStore& store, IdentityStore& ids, const std::string& userPoolId,
                                                 const std::optional<std::string>& shared);

// The password from the environment variable, else asked twice on the terminal
// without echo; nullopt when neither is possible. Never a built-in default.
std::optional<std::string> operatorPassword(const char* envName);

}  // namespace ledgrove::svc
