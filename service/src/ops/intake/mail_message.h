#pragma once
// The intake's reader of an e-mail message as pasted or saved (headers, blank line,
// body): headers unfolded, the readable text of the body, encoded words and mailboxes.
#include <map>
#include <string>
#include <vector>

namespace ledgrove::svc {

using MailHeaders = std::map<std::string, std::string>;

struct MailMessage {
  MailHeaders headers;  // names lower-cased, first occurrence wins
  std::string body;
};

struct Mailbox {
  std::string name, email;  // email empty when it is not an address
};

// Lines split on "\n"; a text without one is one line.
std::vector<std::string> splitLines(const std::string& s);
// "\r\n" and lone "\r" as "\n".
std::string normaliseNewlines(const std::string& in);
// =?charset?B|Q?text?= words decoded; a word that cannot be decoded stays as written.
std::string decodeEncodedWords(const std::string& s);
// Headers (unfolded) and the rest of the text. `text` has "\n" line ends.
MailMessage splitMessage(const std::string& text);
// A header block with a From or Subject, then a blank line.
bool isEmailMessage(const std::string& text);
// The first text/plain part, else text/html without tags, its transfer encoding and charset undone.
std::string readableText(const MailMessage& m);
// "Name <address>", "address" or an encoded form of either.
Mailbox parseMailbox(const std::string& raw);

}  // namespace ledgrove::svc
