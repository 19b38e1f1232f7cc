#pragma once
// The audit trail: one Event row per change, written inside the change's own transaction by
// whoever makes it (a handler through Call::audit, the sweeps, the file pipeline), so every
// entry has the same shape.
#include <string>
#include <utility>

#include "store/model_store.h"

namespace ledgrove::svc {

struct AuditEntry {
  AuditEntry(std::string type, std::string actor, std::string occurredAt, Json payload, std::string requestId = "",
             Json subjects = Json::object())
      : type(std::move(type)),
        actor(std::move(actor)),
        occurredAt(std::move(occurredAt)),
        payload(std::move(payload)),
        requestId(std::move(requestId)),
        subjects(std::move(subjects)) {}

  std::string type;        // "request.status-moved", "file.scanned" …
  std::string actor;       // "user:<name>", "system", "requester" …
  std::string occurredAt;  // the clock's reading for the change
  Json payload;
  std::string requestId;  // empty: left out
  Json subjects;          // other ids it concerns (fileNodeId, workOrderId, appealId); null ones left out
};

// Inserts the entry's Event row in `tenant` and returns it.
Json writeAuditEntry(ModelStore& store, const Introspection& model, const std::string& tenant, const AuditEntry& entry);

}  // namespace ledgrove::svc
