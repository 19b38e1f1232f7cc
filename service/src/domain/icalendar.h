#pragma once
// A published iCalendar document of all-day events, as calendar apps subscribe to it:
// text values escaped, long lines folded at 75 octets without splitting a character,
// CRLF line ends. Nothing here reads the store.
#include <string>
#include <string_view>
#include <vector>

namespace ledgrove::svc {

struct CalendarEvent {
  std::string uid;   // stable across refreshes, so a moved deadline replaces its event
  std::string date;  // "YYYY-MM-DD"; an event with another form is left out
  std::string summary;
  std::string description;  // may be empty
  std::string url;          // may be empty; written as given (a URI, not text)
};

struct CalendarDocument {
  std::string name;      // what the calendar app shows for the subscription
  std::string stampUtc;  // "YYYYMMDDTHHMMSSZ": when the document was made
  std::vector<CalendarEvent> events;
};

// A TEXT value: backslash, semicolon and comma escaped, line breaks as "\n", other
// control characters dropped.
std::string icalText(std::string_view value);

// One content line, folded to lines of at most 75 octets, each ending in CRLF.
std::string foldedLine(std::string_view line);

// "YYYY-MM-DD" -> {"YYYYMMDD", the next day's "YYYYMMDD"}; empty texts for anything that is not a real date.
std::pair<std::string, std::string> icalDayRange(std::string_view ymd);

std::string buildICalendar(const CalendarDocument& doc);

}  // namespace ledgrove::svc
