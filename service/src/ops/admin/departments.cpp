// A tenant's departments: each has a name and an e-mail keyword (its slug) that no other
// department of the tenant has, and one is never deleted while work is still routed to it;
// deleting one removes its records inventory with it.
#include "ops/admin/departments.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/util.h"
#include "ops/wing.h"

namespace ledgrove::svc {

namespace {

std::string trimmedText(const Json& value) { return value.is_string() ? trim(value.get<std::string>(), " \t\r\n") : ""; }

std::string checkedName(const Json& value) {
  if (!value.is_string()) throw badInput("department name must be text");
  std::string name = trimmedText(value);
  if (name.empty()) throw badInput("department name can't be blank");
  // it heads reminders and notices, so it must fit a mail header
  if (hasControlCharacter(name)) throw notOneLine("department name");
  return name;
}

// Lower-case letters and digits in runs joined by single hyphens, as the page makes them.
bool isSlug(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.back() == '-' || s.find("--") != std::string_view::npos) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string checkedSlug(const Json& value) {
  if (!value.is_string() || !isSlug(value.get<std::string>()))
    throw badInput("slug must be lower-case letters and digits joined by single hyphens");
  return value.get<std::string>();
}

// Some characters, "@", more, a dot and more; none of them blank or another "@".
bool isEmailShape(std::string_view s) {
  const bool plain = std::none_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
  const auto at = s.find('@');
  if (!plain || at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = s.substr(at + 1);
  const auto dot = domain.find('.', 1);
  return dot != std::string_view::npos && dot + 1 < domain.size();
}

void requireFreeSlug(const Call& call, const std::string& slug, const std::string& ownId) {
  PageRequest page;
  page.keyEquals = {{"slug", slug}};
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(call.model("Department"), call.tenant(), page);
    for (const Json& row : p.rows)
      if (textOf(row, "id") != ownId) throw badInput("another department already uses the email keyword " + slug);
    if (!p.next) break;
    page.after = p.next;
  }
}

std::size_t openWorkOrders(const Call& call, const std::string& deptId) {
  std::size_t open = 0;
  PageRequest page;
  page.keyEquals = {{"deptId", deptId}};
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(call.model("WorkOrder"), call.tenant(), page);
    for (const Json& row : p.rows) {
      // a work order without a status was made by routing and is still routed
      const std::string status = textOf(row, "status");
      if (status.empty() || status == "routed" || status == "acknowledged" || status == "in_progress") ++open;
    }
    if (!p.next) break;
    page.after = p.next;
  }
  return open;
}

std::size_t removeInventory(const Call& call, const std::string& deptId) {
  const ModelDef& records = call.model("DeptRecord");
  std::vector<std::string> ids;
  PageRequest page;
  page.keyEquals = {{"deptId", deptId}};
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(records, call.tenant(), page);
    for (const Json& row : p.rows) ids.push_back(textOf(row, "id"));
    if (!p.next) break;
    page.after = p.next;
  }
  for (const std::string& id : ids) call.store().remove(records, call.tenant(), id, nullptr);
  return ids.size();
}

}  // namespace

Json submitDepartment(Call& call) {
  const std::string name = checkedName(call.args.raw("name"));
  const std::string slug = checkedSlug(call.args.raw("slug"));
  return call.write([&] {
    // checked inside the write, so two admins racing for one keyword cannot both get it
    requireFreeSlug(call, slug, "");
    Json row = call.store().insertRaw(call.model("Department"), call.tenant(), {{"name", name}, {"slug", slug}});
    call.audit("department.created", "", {{"deptId", row["id"]}, {"name", name}, {"slug", slug}});
    return row;
  });
}

Json updateDepartment(Call& call) {
  Json input = call.args.raw("input");
  const std::string id = textOf(input, "id");
  if (input.contains("name")) input["name"] = checkedName(input["name"]);
  if (input.contains("slug") && !input["slug"].is_null()) input["slug"] = checkedSlug(input["slug"]);
  if (input.contains("intakeEmail") && !input["intakeEmail"].is_null()) {
    const std::string address = trimmedText(input["intakeEmail"]);
    if (!input["intakeEmail"].is_string() || (!address.empty() && !isEmailShape(address)))
      throw badInput("intake email must be a valid email address (or left blank)");
    input["intakeEmail"] = address.empty() ? Json(nullptr) : Json(address);
  }
  return call.write([&] {
    call.requireRow("Department", id);
    if (input.contains("slug") && input["slug"].is_string()) requireFreeSlug(call, input["slug"], id);
    Json row = call.store().update(call.model("Department"), call.tenant(), input, call.args.raw("condition"));
    call.audit("department.updated", "", {{"deptId", id}, {"name", textOf(row, "name")}, {"slug", textOf(row, "slug")}});
    return row;
  });
}

Json createDeptRecord(Call& call) {
  const Json input = call.args.raw("input");
  // an entry is listed on one line, and its keywords are matched as single words of a request
  for (const auto& [field, label] :
       {std::pair{"name", "record type"}, {"system", "where it lives"}, {"retention", "how long it's kept"}})
    if (const Json v = input.value(field, Json(nullptr)); v.is_string() && hasControlCharacter(v.get<std::string>()))
      throw notOneLine(label);
  for (const Json& k : input.value("keywords", Json::array()))
    if (k.is_string() && hasControlCharacter(k.get<std::string>())) throw notOneLine("a keyword");
  const std::string deptId = textOf(input, "deptId");
  return call.write([&] {
    // an entry of no department could never be shown, used for routing or deleted
    if (deptId.empty() || !call.findRow("Department", deptId))
      throw badInput("department " + (deptId.empty() ? std::string("(none)") : deptId) +
                     " does not exist in this agency — add the department before its records");
    Json row = call.store().create(call.model("DeptRecord"), call.tenant(), input, call.args.raw("condition"));
    call.audit("dept-record.created", "", {{"id", row["id"]}, {"deptId", deptId}, {"name", textOf(row, "name")}});
    return row;
  });
}

Json deleteDepartment(Call& call) {
  const std::string id = textOf(call.args.raw("input"), "id");
  return call.write([&] {
    const Json dept = call.requireRow("Department", id);
    // counted in the same transaction as the delete, so no work order is routed in between
    if (const std::size_t open = openWorkOrders(call, id); open > 0)
      throw badInput("\"" + textOf(dept, "name") + "\" still has " + std::to_string(open) + " open work order" +
                     (open == 1 ? "" : "s") +
                     " routed to it. Recall or reassign that work in the affected requests first, then delete the department.");
    // its inventory goes with it, in the same transaction: a refused or failed delete keeps both
    const std::size_t entries = removeInventory(call, id);
    Json row = call.store().remove(call.model("Department"), call.tenant(), id, call.args.raw("condition"));
    call.audit("department.deleted", "", {{"deptId", id}, {"name", textOf(dept, "name")}, {"inventoryEntries", entries}});
    return row;
  });
}

}  // namespace ledgrove::svc
