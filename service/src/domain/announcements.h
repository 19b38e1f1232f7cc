#pragma once
// Service announcements shown above every staff page: written by the operator, read
// by the staff pages through listActiveAnnouncements. An announcement without a tenant
// is for every agency; one past its expiry is never returned.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/model_store.h"

namespace ledgrove::svc {

struct NewAnnouncement {
  std::string tenantId;  // empty: every agency
  std::string severity;  // a value of AnnouncementSeverity
  std::string title;
  std::string message;
  std::string expiresAt;  // ISO-8601 date and time with its zone; empty: until withdrawn
};

// Makes the announcements table when it is missing; the service does it at start.
void migrateAnnouncements(ConnectionPool& pool);

// Stores it and returns it as the pages see it; throws std::invalid_argument with a
// message for the operator when a value is unusable or the tenant does not exist.
nlohmann::json addAnnouncement(ModelStore& store, const NewAnnouncement& a);

// {"announcements": [...]} for the tenant: unexpired ones, critical first, newest first within a severity.
nlohmann::json activeAnnouncements(ConnectionPool& pool, const std::string& tenantId, std::int64_t now);

// Seconds since the epoch of "2026-03-01T17:00:00Z", "...T12:00:00.250-05:00" and the like.
std::optional<std::int64_t> parseIsoInstant(const std::string& text);

}  // namespace ledgrove::svc
