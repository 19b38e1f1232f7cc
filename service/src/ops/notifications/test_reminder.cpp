// A test reminder to the caller's own address, through the same delivery as every mail
// the service sends (the relay, else the outbox), so a user can see where alerts land.
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "mail/letter_mail.h"
#include "ops/letters/handlers.h"
#include "ops/notifications/handlers.h"

namespace ledgrove::svc {

// Goes straight to the mailer and keeps no Letter row; the audit entry is its only record here.
// The address comes from the caller's own membership, not from an argument, so the operation can't
// be used to mail someone else.
Json sendTestReminder(Call& call) {
  const auto membership = callerMembership(call);
  if (!membership) throw notFound("Membership for this account");
  const std::string to = trim(membership->value("email", ""));
  // The address is already trimmed, so a line break found here lies inside it.
  if (to.empty() || hasLineBreak(to) || !isSingleMailAddress(to))
    throw badInput("your account has no email address to send the test reminder to");
  if (call.deps.mail == nullptr)
    throw ServiceError(ErrorKind::Unavailable, "sending by email is not set up on this service", "MailFailed");

  const std::string name = trim(membership->value("displayName", ""));
  // A blank name, or one with a line break, gives a plain "Hello,", and a name with a line break
  // is also kept out of the recipient name below.
  const std::string greeting = name.empty() || hasLineBreak(name) ? "Hello," : "Hello " + name + ",";
  OutgoingLetter m{"test-reminder-" + uuidV4(),
                   letterSenderName(call),
                   to,
                   hasLineBreak(name) ? "" : name,
                   "Test reminder: your deadline alerts reach you",
                   greeting +
                       "\n\nThis is the test reminder you asked for from your notification settings. Real deadline "
                       "reminders and request updates come the same way, from the same sender.\n\nIf this message "
                       "landed in your spam or junk folder, mark it as not spam and add the sender to your safe "
                       "senders, so that statutory deadline alerts reach your inbox.\n",
                   rfc5322Date(call.unixNow())};
  const Delivery d = call.deps.mail->deliver(m);
  // Written before the result is checked, so a failed attempt is audited too, with delivered
  // false. Throwing first would lose that entry.
  call.write([&] {
    call.audit("notification.test-reminder", "", {{"membershipId", membership->value("id", "")}, {"delivered", d.delivered}});
  });
  if (!d.delivered) throw ServiceError(ErrorKind::Unavailable, "the test reminder could not be sent: " + d.detail, "MailFailed");
  return Json{{"sent", true}};
}

}  // namespace ledgrove::svc
