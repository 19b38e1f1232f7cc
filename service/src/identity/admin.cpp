/*
 * Creates agencies and staff accounts, fills a demo agency and obtains a password from the
 * operator. An account is split over two stores: the identity store holds the login and SRP
 * verifier, the model store the Membership row. seedDemo goes through addTenant and addUser, so
 * demo data passes the same checks as an operator's own input. Refused input is reported as
 * std::invalid_argument with a message to show.
 */
#include "identity/admin.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "core/util.h"
#include "identity/api.h"
#include "identity/srp.h"

namespace ledgrove::svc {

namespace {

// The length test comes first, so front() and back() are not reached for an empty string. "a-b"
// passes; "a", "-ab" and "A1" do not.
bool validSlug(const std::string& s) {
  return s.size() >= 2 && s.size() <= 40 && s.front() != '-' && s.back() != '-' &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// A rough shape test: one "@" with text on both sides, no blanks or commas, at most 254 bytes.
// "a@b" passes; "@b", "a@" and "a@b@c" fail.
bool plausibleEmail(const std::string& e) {
  auto at = e.find('@');
  return at != std::string::npos && at > 0 && at + 1 < e.size() && e.find('@', at + 1) == std::string::npos &&
         e.find_first_of(" \t\r\n,") == std::string::npos && e.size() <= 254;
}

std::optional<Json> departmentBySlug(ModelStore& store, const std::string& tenant, const std::string& slug) {
  PageRequest req;
  req.filter = {{"slug", {{"eq", slug}}}};
  req.limit = 2;
  auto page = store.list(*embeddedIntrospection().model("Department"), tenant, req);
  if (page.rows.empty()) return std::nullopt;
  return page.rows.front();
}

std::optional<std::string> readHidden(const char* prompt) {
  // Without a terminal, as with piped input, there is no echo to switch off, so nothing is read.
  if (!::isatty(STDIN_FILENO)) return std::nullopt;
  // The prompt goes to stderr, which keeps it out of output taken from stdout.
  std::cerr << prompt << std::flush;
  termios old{};
  ::tcgetattr(STDIN_FILENO, &old);
  // Only the echo flag changes in this copy. The saved settings are put back after the read,
  // whether or not a line arrived.
  termios quiet = old;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string line;
  bool got = bool(std::getline(std::cin, line));
  ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The Enter key was not echoed either, so the line is ended here.
  std::cerr << "\n";
  if (!got) return std::nullopt;
  return line;
}

// The demo staff's names, which their letters are signed with.
std::string demoName(const std::string& role) {
  static const std::pair<const char*, const char*> names[] = {
      {"tenant-admin", "Morgan Ellis"}, {"rao", "Dana Whitfield"},         {"intake-clerk", "Lee Novak"},
      {"reviewer", "Priya Raman"},      {"dept-responder", "Tom Brennan"}, {"appeals-officer", "Grace Osei"},
      {"supervisor", "Hal Jimenez"},    {"auditor", "Ruth Adler"}};
  for (const auto& [r, name] : names)
    if (role == r) return name;
  // A role without an entry gives an empty name, and addUser then leaves displayName out of the
  // Membership.
  return "";
}

}  // namespace

// addUser accepts just these names, and seedDemo makes one account for each. A role added here
// therefore gets a demo user too, and needs a name in demoName if that user is to have one.
const std::vector<std::string>& knownRoles() {
  static const std::vector<std::string> roles = {"tenant-admin",    "rao",        "intake-clerk", "reviewer", "dept-responder",
                                                 "appeals-officer", "supervisor", "auditor"};
  return roles;
}

Json addTenant(ModelStore& store, const std::string& slug, const std::string& name) {
  if (!validSlug(slug)) throw std::invalid_argument("the slug must be 2-40 of a-z, 0-9 and inner hyphens");
  const auto* tenantModel = embeddedIntrospection().model("Tenant");
  if (store.get(*tenantModel, slug, slug)) throw std::invalid_argument("tenant " + slug + " exists");
  Json fields = {{"name", name.empty() ? slug : name},
                 {"timezone", "America/New_York"},
                 {"portalSlug", slug},
                 {"custodyMode", "short"},
                 {"retentionDays", "d30"}};
  return store.insertRaw(*tenantModel, slug, fields);
}

// The checks, department look-ups included, come before the first write, so refused input leaves
// no half-made account.
std::string addUser(ModelStore& store, IdentityStore& ids, const std::string& userPoolId, const NewUser& u) {
  // The normalized form is what is stored, and sign-in normalizes the typed login in the same way
  // before looking it up.
  const std::string email = normalizeLogin(u.email);
  if (!plausibleEmail(email)) throw std::invalid_argument("--email must be an e-mail address");
  if (!store.get(*embeddedIntrospection().model("Tenant"), u.tenantSlug, u.tenantSlug))
    throw std::invalid_argument("no tenant " + u.tenantSlug);
  if (u.roles.empty()) throw std::invalid_argument("--roles needs at least one role");
  for (const auto& r : u.roles)
    if (std::find(knownRoles().begin(), knownRoles().end(), r) == knownRoles().end())
      throw std::invalid_argument("unknown role " + r);
  if (auto problem = passwordProblem(u.password); !problem.empty()) throw std::invalid_argument(problem);
  if (ids.userByEmail(email)) throw std::invalid_argument("a user with the e-mail " + email + " exists");
  std::vector<std::string> deptIds;
  for (const auto& slug : u.deptSlugs) {
    auto dept = departmentBySlug(store, u.tenantSlug, slug);
    if (!dept) throw std::invalid_argument("tenant " + u.tenantSlug + " has no department " + slug);
    // The scope holds department ids, not the slugs the operator typed.
    deptIds.push_back((*dept)["id"].get<std::string>());
  }
  IdentityUser user;
  user.sub = uuidV4();
  user.email = email;
  user.tenantId = u.tenantSlug;
  user.roles = u.roles;
  user.deptScope = deptIds;
  // The verifier is bound to the pool name and the user's id, not to the e-mail address. Sign-in
  // sends the same id to the client as USER_ID_FOR_SRP; a verifier made with any other id or pool
  // name would not match.
  auto v = srp::makeVerifier(srp::poolName(userPoolId), user.sub, u.password);
  user.saltHex = v.saltHex;
  user.verifierHex = v.verifierHex;
  // An invited user must choose a new password at first sign-in, and the "invited" status below
  // turns to "active" once a session starts.
  user.mustChangePassword = u.invite;
  ids.addUser(user);
  Json membership = {{"userId", user.sub},
                     {"email", email},
                     {"roles", u.roles},
                     {"deptScope", deptIds},
                     {"status", u.invite ? "invited" : "active"}};
  if (!u.displayName.empty()) membership["displayName"] = u.displayName;
  // The account alone is not enough: IdentityApi refuses a session to a user without a Membership
  // row.
  store.insertRaw(*embeddedIntrospection().model("Membership"), u.tenantSlug, membership);
  return user.sub;
}

std::optional<std::vector<DemoAccount>> seedDemo(ModelStore& store, IdentityStore& ids, const std::string& userPoolId,
                                                 const std::optional<std::string>& shared) {
  const std::string slug = "demo";
  // The tenant's existence is the sole mark of an earlier run, so a second run changes nothing.
  if (store.get(*embeddedIntrospection().model("Tenant"), slug, slug)) return std::nullopt;
  // Checked before the tenant is written. If addUser were the first to refuse the password, the
  // tenant would already exist and the next run would stop at the test above.
  if (shared)
    if (auto problem = passwordProblem(*shared); !problem.empty()) throw std::invalid_argument(problem);
  addTenant(store, slug, "Village of Demo");
  // a branded portal with the status look-up on, so the public side has something to show
  const Json branding = {{"v", 1},
                         {"agencyName", "Village of Demo"},
                         {"introText",
                          "Welcome to the Village of Demo records portal. Tell us what you are looking for and "
                          "the Village Clerk will route your request to the right department."},
                         {"brandColor", "#1e3d2f"},
                         {"accentColor", "#8a5a14"},
                         {"contactPhone", "(555) 010-0100 ext. 2"},
                         {"contactEmail", "clerk@demo.example"},
                         {"contactUrl", "https://demo.example/clerk"}};
  store.update(*embeddedIntrospection().model("Tenant"), slug,
               {{"id", slug}, {"portalBrandingJson", branding.dump()}, {"requesterStatusPageEnabled", true}}, nullptr);
  // the letterhead every letter is signed under, so the first letter can go out as written
  const Json letterhead = {{"agencyName", "Village of Demo"},
                           {"address", "Village Hall\n1 Main Street\nDemo, NY 12000"},
                           {"footer", "Dana Whitfield, Records Access Officer · (555) 010-0100 · clerk@demo.example"}};
  store.update(*embeddedIntrospection().model("Tenant"), slug, {{"id", slug}, {"letterheadJson", letterhead.dump()}}, nullptr);
  const std::pair<const char*, const char*> departments[] = {{"clerk", "Village Clerk"},
                                                             {"police", "Police Department"},
                                                             {"dpw", "Department of Public Works"},
                                                             {"finance", "Finance Office"}};
  for (const auto& [dslug, name] : departments)
    store.insertRaw(*embeddedIntrospection().model("Department"), slug,
                    {{"name", name}, {"slug", dslug}, {"intakeEmail", std::string(dslug) + "@demo.example"}});
  std::vector<DemoAccount> out;
  for (const auto& role : knownRoles()) {
    NewUser u;
    u.tenantSlug = slug;
    u.email = role + "@demo.example";
    u.roles = {role};
    // addUser looks this slug up, so the departments have to be inserted before the users.
    if (role == "dept-responder") u.deptSlugs = {"police"};
    // Without a shared password each account gets its own random one. It is returned to the caller
    // because the store keeps only a verifier, from which it cannot be read back.
    u.password = shared ? *shared : randomToken(15);
    u.displayName = demoName(role);
    addUser(store, ids, userPoolId, u);
    out.push_back({u.email, u.password});
  }
  return out;
}

std::optional<std::string> operatorPassword(const char* envName) {
  // A variable that is set but empty counts as unset and leads to the prompt.
  if (const char* env = std::getenv(envName); env && *env) return std::string(env);
  auto first = readHidden("Password: ");
  if (!first) return std::nullopt;
  auto again = readHidden("Password again: ");
  // Input that ends at the second prompt is treated as a mismatch and throws, while input that
  // ends at the first gives nullopt.
  if (!again || *again != *first) throw std::invalid_argument("the passwords do not match");
  return first;
}

}  // namespace ledgrove::svc
