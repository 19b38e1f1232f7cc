/*
 * Reads an operation's arguments, checks the caller's rights and reaches the store on behalf of
 * handlers. Args borrows the argument JSON by reference, so that JSON must outlive it; its plain
 * reads fall back on a wrong type, while text() and date() refuse. Call takes the tenant for row
 * reads and audit entries from the principal, so an id from another tenant finds nothing. audit()
 * has to run inside write(), next to the change it records.
 */
#include "ops/call.h"

#include <algorithm>
#include <stdexcept>

#include "core/bounded_json.h"
#include "core/error.h"
#include "core/util.h"
#include "domain/desk_events.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ops/work_orders/dept_scope.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

bool Args::has(const char* key) const {
  auto it = values_.find(key);
  return it != values_.end() && !it->is_null();
}

Json Args::raw(const char* key) const {
  auto it = values_.find(key);
  return it == values_.end() ? Json(nullptr) : *it;
}

std::string Args::string(const char* key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it != values_.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a JSON integer counts: 5 is read, while 5.0 and the text "5" both give the fallback.
std::int64_t Args::integer(const char* key, std::int64_t fallback) const {
  auto it = values_.find(key);
  return it != values_.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

bool Args::flag(const char* key, bool fallback) const {
  auto it = values_.find(key);
  return it != values_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string Args::text(const char* key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) throw badInput(std::string(key) + " must be text");
  return it->get<std::string>();
}

std::string Args::trimmed(const char* key) const { return trim(string(key), " \t\r\n"); }

Json Args::parsed(const char* key) const {
  Json v = raw(key);
  if (v.is_string()) return parseCallerJson(v.get<std::string>());
  return v;
}

// Works on what parsed() returns, so the text "[1]" and the value [1] both pass for an array. An
// absent key arrives as null and is refused for its type, unless null is the kind asked for.
Json Args::jsonOf(const char* key, Json::value_t kind, const char* kindName) const {
  Json parsedValue = parsed(key);
  if (parsedValue.is_discarded()) throw badInput(std::string(key) + " is not valid JSON");
  if (parsedValue.type() != kind) throw badInput(std::string(key) + " must be a JSON " + kindName);
  return parsedValue;
}

// Hands back the reference it was given, so the result lives only as long as the caller's text;
// date() and optionalDate() copy it into their return value.
const std::string& requireRealDate(const std::string& name, const std::string& text) {
  if (!deadlines::isRealYmd(text)) throw badInput(name + " must be a real date (YYYY-MM-DD)");
  return text;
}

std::string Args::date(const char* key) const {
  auto it = values_.find(key);
  const std::string text = it != values_.end() && it->is_string() ? it->get<std::string>() : "";
  return requireRealDate(key, text);
}

std::string Args::optionalDate(const char* key, bool blankIsAbsent) const {
  if (!has(key)) return "";
  // Without the flag, blank text is present and goes through the date check. With it, " 2024-02-29
  // " is trimmed and accepted, while "  " counts as absent.
  if (!blankIsAbsent) return date(key);
  const Json& v = values_.at(key);
  // A value that is not text, such as 5, is sent to the date refusal instead of passing for
  // absent.
  if (!v.is_string()) return requireRealDate(key, "");
  const std::string text = trim(v.get<std::string>(), " \t\r\n");
  return text.empty() ? text : requireRealDate(key, text);
}

const ModelDef& Call::model(std::string_view name) const {
  const ModelDef* m = deps.model.model(name);
  // An unknown model is treated as a programming error, so it is not reported as badInput.
  if (!m) throw std::logic_error("no model " + std::string(name));
  return *m;
}

std::string Call::actor() const { return deskActor(principal); }

bool Call::hasAnyRole(std::initializer_list<const char*> roles) const {
  for (const char* r : roles)
    if (principal.hasRole(r)) return true;
  return false;
}

bool Call::holdsRoleOf(const OperationPolicy& who) const {
  // An empty policy admits everyone here, whereas hasAnyRole() with an empty list answers false.
  if (who.anyOf.empty()) return true;
  for (const auto& r : who.anyOf)
    if (principal.hasRole(r)) return true;
  return false;
}

const char* Call::typeName() const { return operation.kind == CustomOperation::Kind::Query ? "Query" : "Mutation"; }

void Call::refuse() const { throw notAuthorized(operation.name, typeName()); }

bool Call::inDeptScope(const std::string& deptId) const {
  const auto& scope = principal.deptScope;
  // An empty department id is refused before the scope is looked at; otherwise a responder without
  // a set scope would match it.
  if (deptId.empty() || !principal.hasRole("dept-responder")) return false;
  // a responder with no department set works for every department, as the workspace shows
  return scope.empty() || std::find(scope.begin(), scope.end(), deptId) != scope.end();
}

void Call::requireAnyRole(std::initializer_list<const char*> roles) const {
  if (!hasAnyRole(roles)) refuse();
}

void Call::requireAnyRole(const OperationPolicy& roles) const {
  if (!holdsRoleOf(roles)) refuse();
}

std::optional<Json> Call::findRow(std::string_view name, const std::string& id) const {
  return store().get(model(name), tenant(), id);
}

Json Call::requireRow(std::string_view name, const std::string& id) const {
  auto row = findRow(name, id);
  if (!row) throw notFound(std::string(name) + " " + id);
  return *row;
}

Json Call::requireReadableRow(std::string_view name, const std::string& id) const {
  Json row = requireRow(name, id);
  // Without a department scope the row passes as it is. A refusal repeats requireRow()'s wording,
  // so the caller cannot tell a hidden row from a missing one.
  if (auto scope = DeptReadScope::of(store(), deps.model, principal); scope && !scope->shape(model(name), row))
    throw notFound(std::string(name) + " " + id);
  return row;
}

std::vector<Json> Call::rowsOfRequest(std::string_view name, const std::string& requestId) const {
  std::vector<Json> rows;
  PageRequest page;
  page.keyEquals = {{"requestId", requestId}};
  page.limit = 500;
  for (;;) {
    Page p = store().list(model(name), tenant(), page);
    for (auto& r : p.rows) rows.push_back(std::move(r));
    // The store's next token ends the loop, not the row count, so a short page does not cut the
    // result off.
    if (!p.next) break;
    page.after = p.next;
  }
  return rows;
}

Json Call::audit(const std::string& type, const std::string& requestId, const Json& payload, const Json& subjects) const {
  // Checked before anything is written, because an entry outside the transaction could remain
  // after its change rolled back.
  if (!store().inWriteScope()) throw std::logic_error("the audit entry " + type + " is written outside the change it records");
  return writeAuditEntry(store(), deps.model, tenant(), {type, actor(), now(), payload, requestId, subjects});
}

}  // namespace ledgrove::svc
