#pragma once
// Auto-delete: under short custody, the stored bytes of a closed request's files go once
// its delete-after date (the UTC date of its closing plus the retention period) has come,
// unless a legal hold covers the agency, the request or any of its files. The file rows
// stay, marked with `purgedAt`, so the record that they existed is kept.
#include <functional>
#include <string>

#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

class ObjectStorage;
class FileContent;

// 30, 60 or 90 for d30, d60, d90; 0 for anything else (nothing is deleted).
int retentionDaysOf(const std::string& period);

// "YYYY-MM-DD": the day a request closed at `closedAtIso` deletes, or empty when unreadable.
std::string purgeDateOf(const std::string& closedAtIso, int days);

// The indexes and the pending table the purge reads; made once the model tables exist.
void preparePurgeIndexes(ConnectionPool& pool);

// Purges what is due on the agency's `today`, reading only closed requests that are due and
// still hold bytes, a batch at a time; stops between batches once `stopping` says so. The
// number of files purged.
std::size_t purgeExpiredFiles(ModelStore& store, const Introspection& model, ObjectStorage& objects, FileContent* content,
                              const std::string& tenant, const Json& tenantRow, const std::string& today,
                              const std::string& nowIso, const std::function<bool()>& stopping = {});

}  // namespace ledgrove::svc
