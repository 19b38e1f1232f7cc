// The agency's own web address for its portal: the records it must add at its DNS,
// and the checks that move the address on to being served over HTTPS.
#include <algorithm>
#include <cctype>

#include "core/error.h"
#include "core/util.h"
#include "ops/admin/integrations.h"

namespace ledgrove::svc {

namespace {

std::size_t labelCount(const std::string& host) { return std::count(host.begin(), host.end(), '.') + 1; }

std::vector<std::string> reservedOf(const HostedServices& hosted) {
  std::vector<std::string> out;
  for (const auto& d : hosted.reservedDomains)
    if (!normalizeHost(d).empty()) out.push_back(normalizeHost(d));
  if (!hosted.customDomainTarget.empty()) out.push_back(normalizeHost(hosted.customDomainTarget));
  return out;
}

Json storedState(const Json& tenant) {
  const Json raw = tenant.value("customDomainStateJson", Json(nullptr));
  const Json state = raw.is_string() ? Json::parse(raw.get<std::string>(), nullptr, false) : raw;
  return state.is_object() ? state : Json::object();
}

Json record(const std::string& name, const std::string& value) { return {{"type", "CNAME"}, {"name", name}, {"value", value}}; }

// Every address names one agency's portal, and only an agency that proved it at its DNS
// holds it: an unproven request claims nothing, so no agency can squat another's address.
// (The table of proven addresses replaces the claims of older versions, which were taken
// before any proof.)
Database& proofs(Database& db) {
  db.exec("DROP TABLE IF EXISTS custom_domain_claims");
  db.exec("CREATE TABLE IF NOT EXISTS custom_domain_proofs (domain TEXT PRIMARY KEY, tenant_id TEXT NOT NULL)");
  return db;
}

std::string provenHolder(Call& call, const std::string& domain) {
  auto db = call.store().pool().acquire();
  auto holder = proofs(*db).prepare("SELECT tenant_id FROM custom_domain_proofs WHERE domain = ?");
  holder.bindAll({domain});
  return holder.step() ? holder.text(0) : std::string();
}

void releaseProofs(Call& call, const std::string& keep) {
  auto db = call.store().pool().acquire();
  auto release = proofs(*db).prepare("DELETE FROM custom_domain_proofs WHERE tenant_id = ? AND domain <> ?");
  release.bindAll({call.tenant(), keep});
  release.step();
}

// False when another agency proved the address first.
bool holdProven(Call& call, const std::string& domain) {
  auto db = call.store().pool().acquire();
  auto claim =
      proofs(*db).prepare("INSERT INTO custom_domain_proofs (domain, tenant_id) VALUES (?, ?) ON CONFLICT (domain) DO NOTHING");
  claim.bindAll({domain, call.tenant()});
  claim.step();
  return provenHolder(call, domain) == call.tenant();
}

constexpr const char* kTakenAddress = "That web address is already used by another agency.";

// Names that never reach a public web server: an address (not a name), and the special-use names.
bool isSpecialUseHost(const std::string& host) {
  const std::string last = host.substr(host.rfind('.') + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); })) return true;
  for (const char* tld : {"localhost", "local", "internal", "invalid", "arpa", "onion", "home", "lan"})
    if (last == tld) return true;
  return false;
}

}  // namespace

std::string customDomainAgency(ModelStore& store, const Introspection& model, const std::string& host) {
  if (host.empty()) return "";
  std::string tenant;
  {
    auto db = store.pool().acquire();
    auto holder = proofs(*db).prepare("SELECT tenant_id FROM custom_domain_proofs WHERE domain = ?");
    holder.bindAll({host});
    if (holder.step()) tenant = holder.text(0);
  }
  const ModelDef* tenants = model.model("Tenant");
  if (tenant.empty() || !tenants) return "";
  // the proof is held from the check that made the address live; the agency's own record says it still is
  const auto row = store.get(*tenants, tenant, tenant);
  if (!row) return "";
  const Json state = storedState(*row);
  if (state.value("status", "") != "active" || normalizeHost(state.value("domain", "")) != host) return "";
  return tenant;
}

std::string customDomainRefusal(const std::string& host, const std::vector<std::string>& reserved) {
  for (const auto& r : reserved)
    if (host == r || (host.size() > r.size() && host.compare(host.size() - r.size() - 1, std::string::npos, "." + r) == 0))
      return "That host is inside Ledgrove's own domain — use your own hostname.";
  if (!isHostName(host) || isSpecialUseHost(host)) return "Enter a valid subdomain hostname, e.g. records.yourtown.gov.";
  if (labelCount(host) < 3) return "A bare domain can't be a CNAME — use a subdomain like records.yourtown.gov.";
  return "";
}

Json requestCustomDomain(Call& call) {
  const HostedServices& hosted = hostedServices(call);
  if (hosted.customDomainTarget.empty())
    throw ServiceError(ErrorKind::Unavailable, "custom web addresses are not offered by this service", "NotOffered");
  const std::string domain = normalizeHost(call.args.text("domain"));
  if (const std::string why = customDomainRefusal(domain, reservedOf(hosted)); !why.empty()) throw badInput(why);

  const Json state = {{"v", 1},
                      {"status", "pending-cname"},
                      {"domain", domain},
                      {"servingRecord", record(domain, normalizeHost(hosted.customDomainTarget))},
                      {"validationRecords", Json::array()},
                      {"failureReason", nullptr},
                      {"updatedAt", call.now()}};
  call.write([&] {
    call.requireRow("Tenant", call.tenant());
    const std::string holder = provenHolder(call, domain);
    if (!holder.empty() && holder != call.tenant()) throw badInput(kTakenAddress);
    releaseProofs(call, domain);
    call.store().update(call.model("Tenant"), call.tenant(), {{"id", call.tenant()}, {"customDomainStateJson", state.dump()}},
                        nullptr);
    call.audit("custom-domain.requested", "", {{"domain", domain}});
  });
  return state;
}

Json verifyCustomDomain(Call& call) {
  const HostedServices& hosted = hostedServices(call);
  if (!hosted.resolver || hosted.customDomainTarget.empty())
    throw ServiceError(ErrorKind::Unavailable, "custom web addresses are not offered by this service", "NotOffered");
  const Json tenant = call.requireRow("Tenant", call.tenant());
  Json state = storedState(tenant);
  const std::string domain = normalizeHost(state.value("domain", ""));
  if (domain.empty()) throw badInput("no custom web address has been requested");
  const std::string target = normalizeHost(hosted.customDomainTarget);
  const std::string status = state.value("status", "pending-cname");

  auto fail = [&](const std::string& why) {
    state["status"] = "failed";
    state["failureReason"] = why;
  };
  // every look-up runs before the write: the resolver may wait on the network
  const auto serving = hosted.resolver->cname(domain);
  if (serving && *serving != target) {
    fail(domain + " points to " + *serving + ", not " + target + ". Change the CNAME record and retry.");
  } else if (!serving) {
    if (status == "active")
      fail(domain + " no longer points to " + target + ". Add the CNAME record again and retry.");
    else {
      state["status"] = "pending-cname";
      state["failureReason"] = nullptr;
    }
  } else if (status == "active") {
    state["failureReason"] = nullptr;
  } else if (const Json records = state.value("validationRecords", Json::array()); !records.is_array() || records.empty()) {
    // the serving record is in place: the certificate's validation record comes next
    const std::string token = "_" + hexEncode(randomBytes(16));
    state["servingRecord"] = record(domain, target);
    state["validationRecords"] = Json::array({record(token + "." + domain, token + ".validation." + target)});
    state["status"] = "pending-validation-cname";
    state["failureReason"] = nullptr;
  } else {
    std::string mismatch;
    bool allInPlace = true;
    for (const auto& r : records) {
      const std::string name = r.is_object() ? r.value("name", "") : "", value = r.is_object() ? r.value("value", "") : "";
      const auto found = hosted.resolver->cname(normalizeHost(name));
      if (found && *found != normalizeHost(value)) {
        mismatch = name + " points to " + *found + ", not " + value + ". Change the validation record and retry.";
        break;
      }
      allInPlace = allInPlace && found.has_value();
    }
    if (!mismatch.empty())
      fail(mismatch);
    else {
      // the stand-in issues the certificate as soon as its validation records are in place
      state["status"] = allInPlace ? "active" : "pending-validation-cname";
      state["failureReason"] = nullptr;
      if (allInPlace) state["validationRecords"] = Json::array();  // the certificate is issued: nothing left to add
    }
  }
  state["updatedAt"] = call.now();
  call.write([&] {
    // the address is held from its proof on, and let go when its record no longer points here
    if (state["status"] == "active" && !holdProven(call, domain)) {
      fail(kTakenAddress);
      state["validationRecords"] = Json::array();
    }
    if (state["status"] == "failed") releaseProofs(call, "");
    call.store().update(call.model("Tenant"), call.tenant(), {{"id", call.tenant()}, {"customDomainStateJson", state.dump()}},
                        nullptr);
    call.audit("custom-domain.checked", "", {{"domain", domain}, {"from", status}, {"to", state["status"]}});
  });
  return state;
}

}  // namespace ledgrove::svc
