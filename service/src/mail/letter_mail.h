#pragma once
// Delivery of a sent letter: SMTP submission to the relay the service was started with,
// else an .eml file per letter in the data directory's outbox. The message itself is
// plain text, built here so no caller's text can add a header.
#include <filesystem>
#include <optional>
#include <string>

namespace ledgrove::svc {

struct MailSettings {
  std::string smtpUrl;                    // smtp://host[:port] or smtps://…; empty: the outbox
  std::filesystem::path credentialsFile;  // first line the user name, second the password
  std::filesystem::path outboxDir;        // where .eml files go without a relay
  std::string fromAddress = "letters@ledgrove.invalid";
  bool failEveryDelivery = false;  // for trying the "saved, not delivered" path
};

struct OutgoingLetter {
  std::string id;  // the Letter row's id, also the file name and Message-ID
  std::string fromName;
  std::string toAddress;
  std::string toName;
  std::string subject;
  std::string body;
  std::string dateRfc5322;  // e.g. "Tue, 15 Dec 2026 10:00:00 +0000"
};

struct Delivery {
  bool delivered = false;
  std::string detail;  // what went wrong, without any secret; empty when delivered
};

// One address, as a mail header may carry it: no blanks, controls, commas, angle
// brackets or quotes, one "@", a dotted domain of letters, digits and hyphens.
bool isSingleMailAddress(const std::string& address);
bool hasLineBreak(const std::string& text);

// The RFC 5322 message: encoded words for non-ASCII header text, a quoted-printable
// UTF-8 text/plain body, CRLF line ends.
std::string buildOutgoingLetter(const OutgoingLetter& m, const std::string& fromAddress);

// "Tue, 15 Dec 2026 10:00:00 +0000" for a Unix time.
std::string rfc5322Date(long long unixSeconds);

class LetterMail {
 public:
  // Refuses a relay address with credentials in it or of another scheme, and a
  // credentials file that cannot be read.
  explicit LetterMail(MailSettings settings);
  ~LetterMail();
  LetterMail(const LetterMail&) = delete;
  LetterMail& operator=(const LetterMail&) = delete;
  Delivery deliver(const OutgoingLetter& m) const;
  const MailSettings& settings() const { return settings_; }

 private:
  Delivery toOutbox(const std::string& id, const std::string& message) const;
  Delivery toRelay(const OutgoingLetter& m, const std::string& message) const;

  MailSettings settings_;
  std::string user_;
  std::string password_;
};

}  // namespace ledgrove::svc
