/*
 * Flattens an audit entry into one Event row and hands it to the store, which fills in the tenant
 * and timestamps.
 */
#include "store/audit_trail.h"

#include <stdexcept>

namespace ledgrove::svc {

Json writeAuditEntry(ModelStore& store, const Introspection& model, const std::string& tenant, const AuditEntry& entry) {
  const ModelDef* events = model.model("Event");
  if (!events) throw std::logic_error("no model Event");
  Json row = {
      {"type", entry.type}, {"occurredAt", entry.occurredAt}, {"actor", entry.actor}, {"payloadJson", entry.payload.dump()}};
  if (!entry.requestId.empty()) row["requestId"] = entry.requestId;
  // Subjects go in last, so one named like a column above replaces it.
  for (const auto& [k, v] : entry.subjects.items())
    if (!v.is_null()) row[k] = v;
  return store.insertRaw(*events, tenant, std::move(row));
}

}  // namespace ledgrove::svc
