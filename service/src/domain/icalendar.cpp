/*
 * Turns a list of dated events into the text of an iCalendar feed. buildICalendar sends each
 * content line through foldedLine, after icalText has escaped the free text and icalDayRange has
 * turned the date into a start and an end day. Escaping has to come before folding, because it
 * lengthens the text that is measured against the line limit.
 */
#include "domain/icalendar.h"

#include <chrono>
#include <cstdio>

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxOctets = 75;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool continuesCodePoint(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string ymdCompact(const std::chrono::year_month_day& d) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d%02u%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return out;
}

}  // namespace

std::string icalText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\r':
        // CRLF is one line break
        if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default:
        // A tab is the one control character that is kept.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) break;
        out += c;
    }
  }
  return out;
}

std::string foldedLine(std::string_view line) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  // The test of `first` lets an empty line through once, so it still yields a CRLF.
  while (start < line.size() || first) {
    // a continuation line's leading space counts towards its 75 octets
    const std::size_t room = first ? kMaxOctets : kMaxOctets - 1;
    // For 160 ASCII octets the pieces hold 75, 74 and 11.
    std::size_t end = std::min(line.size(), start + room);
    // never cut a UTF-8 sequence: back up to the start of the character
    while (end < line.size() && end > start && continuesCodePoint(static_cast<unsigned char>(line[end]))) --end;
    if (!first) out += ' ';
    out.append(line.substr(start, end - start));
    out += "\r\n";
    start = end;
    first = false;
  }
  return out;
}

std::pair<std::string, std::string> icalDayRange(std::string_view ymd) {
  // The shape is checked before any arithmetic, so num below sees nothing but digits.
  if (ymd.size() != 10 || ymd[4] != '-' || ymd[7] != '-') return {};
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (ymd[i] < '0' || ymd[i] > '9') return {};
  const auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (ymd[i] - '0');
    return v;
  };
  const std::chrono::year_month_day day{std::chrono::year{num(0, 4)}, std::chrono::month{unsigned(num(5, 2))},
                                        std::chrono::day{unsigned(num(8, 2))}};
  // Refuses dates such as 2025-02-30, which have the right shape but do not exist.
  if (!day.ok()) return {};
  // The end day of an all-day event is exclusive, hence the next day. Going through sys_days
  // carries over months and years: 2025-12-31 gives 20251231 and 20260101.
  const std::chrono::year_month_day next{std::chrono::sys_days{day} + std::chrono::days{1}};
  return {ymdCompact(day), ymdCompact(next)};
}

std::string buildICalendar(const CalendarDocument& doc) {
  std::string out;
  const auto line = [&](std::string_view text) { out += foldedLine(text); };
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line("PRODID:-//Ledgrove//Deadline feed//EN");
  line("CALSCALE:GREGORIAN");
  line("METHOD:PUBLISH");
  line("X-WR-CALNAME:" + icalText(doc.name));
  // a hint to the apps that honour it; each app still refreshes on its own schedule
  line("REFRESH-INTERVAL;VALUE=DURATION:PT1H");
  line("X-PUBLISHED-TTL:PT1H");
  for (const auto& e : doc.events) {
    const auto [start, end] = icalDayRange(e.date);
    // Both texts are empty together, so testing the start is enough.
    if (start.empty()) continue;
    line("BEGIN:VEVENT");
    line("UID:" + icalText(e.uid));
    line("DTSTAMP:" + doc.stampUtc);
    line("DTSTART;VALUE=DATE:" + start);
    line("DTEND;VALUE=DATE:" + end);
    line("SUMMARY:" + icalText(e.summary));
    if (!e.description.empty()) line("DESCRIPTION:" + icalText(e.description));
    if (!e.url.empty()) line("URL:" + e.url);
    // A transparent event does not mark the day as busy in the subscriber's calendar.
    line("TRANSP:TRANSPARENT");
    line("END:VEVENT");
  }
  line("END:VCALENDAR");
  return out;
}

}  // namespace ledgrove::svc
