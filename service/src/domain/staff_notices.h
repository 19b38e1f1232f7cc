#pragma once
// E-mail to staff that the service sends on its own (deadline reminders, late-request
// notices, the morning digest), through the same mailer as letters. Each notice is kept
// in the table staff_notices under its cause and recipient before anything is sent, so a
// notice is queued once and sent once, whatever restarts in between: a row is marked as
// being sent before the mailer is called, and a row found so marked at start is never
// sent again. Routine notices and the digest wait out the recipient's quiet hours;
// due-today and overdue notices go at once.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "mail/letter_mail.h"
#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

enum class NoticeKind {
  Routine,  // an early reminder: held by quiet hours and by the e-mail switch
  Urgent,   // due today or overdue: held by the e-mail switch only
  Digest,   // the morning digest: its own switch decided the queueing; held by quiet hours
};

struct StaffNotice {
  std::string key;     // the cause: one notice per key and recipient
  std::string userId;  // the recipient's membership userId
  NoticeKind kind = NoticeKind::Routine;
  std::string subject;
  std::string body;         // plain text, ending in the desk link
  std::string coveringFor;  // the away member whose notice this copy is, when it is a cover copy
  std::string requestId;    // the request it is about, when one
};

// Whether the instant falls inside the member's quiet hours: "HH:MM" start and end (a
// window past midnight when the end is earlier), in their zone, else in `fallbackZone`
// when theirs is empty or unknown. Off when either time is missing or they are equal.
bool inQuietHours(const Json& membership, const std::string& instantIso, const std::string& fallbackZone);

// Who the agency's mail is from: its letterhead's agency name, else its name (empty when
// it would not fit in a header).
std::string agencySenderName(const Json& tenantRow);

class StaffNotices {
 public:
  StaffNotices(ModelStore& store, const Introspection& model, const LetterMail* mail);

  // Keeps the notice for sending; false when the same key already reached this recipient.
  bool queue(const std::string& tenant, const StaffNotice& notice, const std::string& nowIso);
  bool queued(const std::string& tenant, const std::string& key, const std::string& userId);
  // Records that another notice already told this recipient what `key` would: it is never sent.
  void standIn(const std::string& tenant, const std::string& key, const std::string& userId, const std::string& nowIso);
  // Sends every kept notice whose time has come; the number sent.
  std::size_t deliverDue(std::chrono::system_clock::time_point now);

  struct Row {
    std::string tenant, key, userId, state, coveringFor, subject;
    std::string detail;  // why it was dropped or failed
  };
  std::vector<Row> rows(const std::string& tenant);

 private:
  ModelStore& store_;
  const Introspection& model_;
  const LetterMail* mail_;
};

}  // namespace ledgrove::svc
