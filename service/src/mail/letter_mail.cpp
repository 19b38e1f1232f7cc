/*
 * Turns a letter into a mail message and delivers it, either to an SMTP relay through curl or as a
 * file in an outbox folder. The constructor checks the relay address and reads the credentials
 * once; after that each delivery builds the complete message in memory and then takes one of the
 * two routes. The helpers at the top encode header text and body so that the message is ASCII with
 * CRLF line ends. Failures on either route come back as a result with a reason, while a line break
 * in a header field is thrown as an exception.
 */
#include "mail/letter_mail.h"

#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

bool isAsciiText(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string base64(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Full groups of three bytes give four characters each; the branch after the loop pads what is
  // left. The two bytes C3 A9 (an "é") become "w6k=", and a single byte would end in "==".
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Header text: ASCII as it stands, anything else as one base64 encoded word.
std::string headerText(const std::string& s) { return isAsciiText(s) ? s : "=?UTF-8?B?" + base64(s) + "?="; }

// A display name: quoted (specials escaped) when ASCII, an encoded word otherwise.
std::string displayName(const std::string& name) {
  if (!isAsciiText(name)) return headerText(name);
  std::string out = "\"";
  for (char c : name) {
    // Inside quotes a quote or backslash would end or change the name, so A "B" is written as "A
    // \"B\"".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string mailbox(const std::string& name, const std::string& address) {
  return name.empty() ? "<" + address + ">" : displayName(name) + " <" + address + ">";
}

// Quoted-printable (RFC 2045) over CRLF lines: soft breaks keep every line under 76.
std::string quotedPrintable(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  std::size_t lineLen = 0;
  auto put = [&](const std::string& piece) {
    // A piece is never split, so an escape such as "=C3" stays on one line. Content stops at 75
    // characters, which leaves room for the "=" of the soft break as the 76th.
    if (lineLen + piece.size() > 75) {
      out += "=\r\n";
      lineLen = 0;
    }
    out += piece;
    lineLen += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    // Dropping CR and writing CRLF for each LF makes "\n" and "\r\n" input come out alike; a lone
    // CR disappears.
    if (c == '\r') continue;
    if (c == '\n') {
      // a blank at the end of a line would be lost in transit
      if (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
        const char last = out.back();
        out.pop_back();
        // The blank is taken back before its three-character escape is added, so the count stays
        // right. On a line of 75 the count falls to 74, 74 + 3 exceeds 75, and the "=20" moves to
        // a new line after a soft break.
        --lineLen;
        put(std::string("=") + hex[(unsigned char)last >> 4] + hex[(unsigned char)last & 15]);
      }
      out += "\r\n";
      lineLen = 0;
      continue;
    }
    // a "." alone at a line start is escaped too, so no relay reads it as the end
    if ((c >= 33 && c <= 126 && c != '=' && !(c == '.' && lineLen == 0)) || c == ' ' || c == '\t')
      put(std::string(1, char(c)));
    else
      put(std::string("=") + hex[c >> 4] + hex[c & 15]);
  }
  return out;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A read position in a message it does not own; the string must outlive the transfer.
struct Reader {
  const std::string* data;
  std::size_t at = 0;
};

// curl calls this until it returns 0, which marks the end of the message. With 10 bytes left and
// room for 4, the calls return 4, 4, 2 and then 0.
std::size_t readChunk(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto* r = static_cast<Reader*>(user);
  const std::size_t room = size * n;
  const std::size_t left = r->data->size() - r->at;
  const std::size_t take = left < room ? left : room;
  std::memcpy(buffer, r->data->data() + r->at, take);
  r->at += take;
  return take;
}

}  // namespace

bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool isSingleMailAddress(const std::string& a) {
  if (a.empty() || a.size() > 254) return false;
  const auto at = a.find('@');
  // Refusing an "@" in first place also guarantees that `local` is not empty, which the front()
  // and back() calls below rely on.
  if (at == std::string::npos || at == 0 || a.find('@', at + 1) != std::string::npos) return false;
  const std::string local = a.substr(0, at), domain = a.substr(at + 1);
  if (local.size() > 64 || local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos) return false;
  for (unsigned char c : local)
    if (!(std::isalnum(c) || std::strchr("!#$%&'*+/=?^_`{|}~.-", c))) return false;
  if (domain.empty() || domain.find('.') == std::string::npos) return false;
  std::size_t start = 0;
  // The `<=` matters for a trailing dot: in "a.b." the last round starts at position 4, the size,
  // finds an empty label and refuses the address. After a proper last label `start` is one past
  // the size and the loop ends.
  while (start <= domain.size()) {
    auto end = domain.find('.', start);
    if (end == std::string::npos) end = domain.size();
    const std::string label = domain.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
      if (!(std::isalnum(c) || c == '-')) return false;
    start = end + 1;
  }
  return true;
}

std::string rfc5322Date(long long unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Fixed English names, because those of strftime would follow the locale. Time 0 gives "Thu, 01
  // Jan 1970 00:00:00 +0000".
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string buildOutgoingLetter(const OutgoingLetter& m, const std::string& fromAddress) {
  // the callers refuse line breaks already; this keeps a header one line whatever happens
  for (const std::string* h : {&m.fromName, &m.toAddress, &m.toName, &m.subject, &m.id, &fromAddress})
    if (hasLineBreak(*h)) throw std::invalid_argument("a mail header may not hold a line break");
  // Without an "@" the find gives npos, npos + 1 wraps to 0 and the whole address is used.
  const std::string domain = fromAddress.substr(fromAddress.find('@') + 1);
  std::string out;
  out += "From: " + mailbox(m.fromName, fromAddress) + "\r\n";
  out += "To: " + mailbox(m.toName, m.toAddress) + "\r\n";
  out += "Subject: " + headerText(m.subject) + "\r\n";
  out += "Date: " + m.dateRfc5322 + "\r\n";
  out += "Message-ID: <" + m.id + "@" + domain + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: quoted-printable\r\n";
  out += "\r\n";
  out += quotedPrintable(m.body);
  // The message must end with CRLF. An empty body already does, through the blank line after the
  // headers; a body of "Hi" gets one added.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

LetterMail::LetterMail(MailSettings settings) : settings_(std::move(settings)) {
  // once, before any sending thread: the library's global set-up is not for racing
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string& url = settings_.smtpUrl;
  // Without a relay the credentials file is not even opened, so a wrong path there goes unnoticed
  // in outbox mode.
  if (url.empty()) return;
  const std::string lower = lowerAscii(url);
  if (lower.rfind("smtp://", 0) != 0 && lower.rfind("smtps://", 0) != 0)
    throw std::runtime_error("--smtp: the relay address must begin with smtp:// or smtps://");
  // The scheme check above guarantees that "://" is found. Only the part up to the next "/" is
  // searched for an "@".
  const auto hostStart = url.find("://") + 3;
  const auto hostEnd = url.find('/', hostStart);
  if (url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart).find('@') !=
      std::string::npos)
    throw std::runtime_error("--smtp: put the relay's credentials in a file (--smtp-credentials), not in its address");
  if (!settings_.credentialsFile.empty()) {
    auto text = readFile(settings_.credentialsFile);
    if (!text) throw std::runtime_error("--smtp-credentials: cannot read " + settings_.credentialsFile.string());
    // The first line is the user name and the rest the password, so "ann\r\nsecret\n" gives "ann"
    // and "secret". Without a line feed the whole text is the user name and the password stays
    // empty.
    const auto nl = text->find('\n');
    user_ = trim(text->substr(0, nl), "\r");
    password_ = nl == std::string::npos ? "" : trim(text->substr(nl + 1), "\r\n");
    if (user_.empty()) throw std::runtime_error("--smtp-credentials: the first line must hold the user name");
  }
}

LetterMail::~LetterMail() { curl_global_cleanup(); }

// A line break in a header field makes buildOutgoingLetter() throw, so callers must expect an
// exception besides a failed Delivery.
Delivery LetterMail::deliver(const OutgoingLetter& m) const {
  if (settings_.failEveryDelivery) return {false, "delivery is switched off on this service"};
  const std::string message = buildOutgoingLetter(m, settings_.fromAddress);
  return settings_.smtpUrl.empty() ? toOutbox(m.id, message) : toRelay(m, message);
}

Delivery LetterMail::toOutbox(const std::string& id, const std::string& message) const {
  std::error_code ec;
  std::filesystem::create_directories(settings_.outboxDir, ec);
  if (ec) return {false, "the outbox folder cannot be made"};
  // written whole under a temporary name, so a reader of the outbox never sees half a letter
  const auto final = settings_.outboxDir / (id + ".eml");
  const auto temp = settings_.outboxDir / (id + ".eml.part");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << message;
    // Flushing brings out a write error, such as a full disk, before the stream is tested. The
    // enclosing block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return {false, "the letter could not be written to the outbox"};
    }
  }
  // Both names are in the same folder, so the rename replaces the target in one step. A letter
  // delivered again under the same id takes the place of the earlier file.
  std::filesystem::rename(temp, final, ec);
  if (ec) return {false, "the letter could not be written to the outbox"};
  return {true, ""};
}

Delivery LetterMail::toRelay(const OutgoingLetter& m, const std::string& message) const {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return {false, "the mail client could not start"};
  // curl keeps a pointer to the recipient list, and to the reader set further down, so both must
  // live until curl_easy_perform returns.
  std::unique_ptr<curl_slist, SlistFree> rcpt(curl_slist_append(nullptr, ("<" + m.toAddress + ">").c_str()));
  Reader reader{&message};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, settings_.smtpUrl.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // STARTTLS when the relay offers it; credentials are never sent over a plain line
  curl_easy_setopt(c, CURLOPT_USE_SSL, user_.empty() ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
  if (!user_.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  }
  const std::string from = "<" + settings_.fromAddress + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readChunk);
  curl_easy_setopt(c, CURLOPT_READDATA, &reader);
  // Makes curl send a message; the text is then pulled through readChunk().
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(c);
  // curl_easy_strerror gives a fixed text for the code, so neither the user name nor the password
  // can get into the detail.
  if (rc != CURLE_OK) return {false, std::string("the mail relay did not take the letter: ") + curl_easy_strerror(rc)};
  return {true, ""};
}

}  // namespace ledgrove::svc
