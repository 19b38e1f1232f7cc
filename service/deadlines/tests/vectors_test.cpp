// Runs the language-neutral cases in testdata/deadlines/ (see its README) against the
// C++ port. Every *.json file there becomes a test, and an op this runner does not
// handle fails the file, so no vector can go unrun.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/clock.hpp"
#include "ledgrove/deadlines/status_machines.hpp"
#include "ledgrove/deadlines/statute_pack.hpp"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"

namespace ledgrove::deadlines {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Drives the deadline engine from JSON case files. For each case the test builds a calendar, runOp
// turns the named op and its args into an engine call, and the result comes back as JSON to be
// compared with the case's expected value or error. Two kinds of failure are kept apart: an engine
// refusal becomes an object with a single error key, which a case may expect, while a malformed
// vector throws and fails its file. Transition tables bypass runOp, because one table stands for
// many checks.
const fs::path kVectorDir{LEDGROVE_DEADLINE_VECTORS};

// A missing directory gives an empty list instead of an exception, which leaves it to the
// VectorDirectory test to report the problem. Directory iteration has no fixed order, so the names
// are sorted to keep the test order stable.
std::vector<std::string> vectorFileNames() {
  std::vector<std::string> names;
  if (!fs::is_directory(kVectorDir)) return names;
  for (const auto& entry : fs::directory_iterator(kVectorDir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// If the file cannot be opened the stream is empty, and json::parse throws just as it does for
// malformed text.
json readJson(const fs::path& path) {
  std::ifstream in{path};
  return json::parse(in);
}

// The args are plain JSON; a wrong type in a vector is a broken vector, and
// nlohmann's type_error says so loudly.
const json* arg(const json& args, const char* key) {
  // The pointer refers into args and is valid only as long as args is. Null means the key is
  // absent; a key holding a JSON null still gives a pointer.
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Without settings the calendar is the built-in pack's, with no toggles or closures added. Given
// settings must name a pack, either as the string ny-foil or as an inline pack to compile; the
// other keys are optional and leave the BusinessCalendar defaults in place when absent.
BusinessCalendar buildCalendar(const json* settings) {
  const json fallback{{"pack", "ny-foil"}};
  const json& s = settings != nullptr ? *settings : fallback;
  BusinessCalendar cal;
  const json& pack = s.at("pack");
  if (pack.is_string()) {
    // EXPECT is used because ASSERT needs a function returning void. An unknown name is therefore
    // recorded as a failure while the built-in calendar is still used.
    EXPECT_EQ(pack.get<std::string>(), "ny-foil");
    cal.pack = enginePack().calendar;
  } else {
    auto compiled = compilePackCalendar(pack);
    if (!compiled) throw std::runtime_error("vector calendar: " + compiled.error());
    cal.pack = std::move(compiled).value();
  }
  if (const json* toggles = arg(s, "holidayToggles")) {
    for (const auto& [id, on] : toggles->items()) cal.holidayToggles[id] = on.get<bool>();
  }
  if (const json* closures = arg(s, "closureDays")) cal.closureDays = closures->get<std::vector<Ymd>>();
  if (const json* hours = arg(s, "businessHours")) {
    cal.businessHours = {hours->at("openMinutes").get<int>(), hours->at("closeMinutes").get<int>()};
  }
  return cal;
}

// An absent arrival is a legitimate input for computeDeadlineClock, which is handed the empty
// optional. The computeDeemedReceipt op dereferences the result, so its vectors must supply one.
std::optional<ZonedArrival> arrivalArg(const json& args) {
  const json* a = arg(args, "arrival");
  if (a == nullptr) return std::nullopt;
  return ZonedArrival{a->at("date").get<std::string>(), a->at("minutes").get<int>()};
}

// A case's deadlines replace the built-in list without passing through compilation,
// so units and anchors the compiler would refuse reach the engine.
CompiledStatutePack packFor(const json& args) {
  // This is a copy, so clearing the deadlines below does not touch the shared engine pack.
  CompiledStatutePack pack = enginePack();
  if (const json* deadlines = arg(args, "deadlines")) {
    pack.deadlines.clear();
    for (const json& d : *deadlines) {
      // The fields are filled by position, so this order must follow the struct's declaration. The
      // three empty braces stand for members that the vectors do not carry.
      pack.deadlines.push_back({d.at("rule").get<std::string>(),
                                d.at("duration").get<int>(),
                                d.at("unit").get<std::string>(),
                                d.at("anchor").get<std::string>(),
                                {},
                                {},
                                {}});
    }
  }
  return pack;
}

// The nested braces build an object with one key, the shape the test later recognises as a
// failure.
json fromResult(const Result<Ymd>& r) { return r ? json(*r) : json{{"error", r.error()}}; }

// The result as JSON, or {"error": message} for a failure.
std::optional<json> runOp(const std::string& op, const json& args, const BusinessCalendar& cal) {
  // Both helpers throw when the key is missing, so a vector that lacks a required argument fails
  // instead of running with a default.
  const auto str = [&](const char* key) { return args.at(key).get<std::string>(); };
  const auto num = [&](const char* key) { return args.at(key).get<int>(); };
  if (op == "holidayDate") {
    auto rule = parseHolidayRule(args.at("rule"));
    if (!rule) return json{{"error", rule.error()}};
    return json(holidayDate(*rule, num("year")));
  }
  if (op == "observedHolidays") return json(observedHolidays(cal, num("year")));
  if (op == "isBusinessDay") return json(isBusinessDay(cal, str("date")));
  if (op == "nextBusinessDay") return json(nextBusinessDay(cal, str("date")));
  if (op == "addBusinessDays") return json(addBusinessDays(cal, str("date"), num("n")));
  if (op == "subtractBusinessDays") return json(subtractBusinessDays(cal, str("date"), num("n")));
  if (op == "businessDaysBetween") return json(businessDaysBetween(cal, str("from"), str("to")));
  if (op == "addDuration") return fromResult(addDuration(cal, str("date"), num("n"), str("unit")));
  if (op == "internalDueDate") {
    // An omitted buffer takes the call without that argument, so the engine's own default is
    // tested and not a copy of it kept here. The clockState argument of deadlineLight is treated
    // the same way.
    return json(arg(args, "buffer") == nullptr ? internalDueDate(cal, str("deadline"))
                                               : internalDueDate(cal, str("deadline"), num("buffer")));
  }
  if (op == "computeDeemedReceipt") {
    const DeemedReceipt d = computeDeemedReceipt(cal, *arrivalArg(args));
    return json{{"date", d.date}, {"minutes", d.minutes}, {"shifted", d.shifted}};
  }
  if (op == "deadlineLight") {
    const json* due = arg(args, "due");
    // The view must point at the string held inside args, which outlives the call; get_ref returns
    // that string, whereas a view of a get<std::string>() copy would dangle.
    const std::optional<std::string_view> dueDate =
        due == nullptr ? std::nullopt : std::optional<std::string_view>{due->get_ref<const std::string&>()};
    const DeadlineLight light = arg(args, "clockState") == nullptr ? deadlineLight(cal, dueDate, str("today"))
                                                                   : deadlineLight(cal, dueDate, str("today"), str("clockState"));
    return json(lightName(light));
  }
  if (op == "computeDeadlineClock") {
    std::vector<ClockEvent> events;
    if (const json* list = arg(args, "events")) {
      auto parsed = parseClockEvents(*list);
      // Events that do not parse throw, so a case expecting an error can be met only by
      // computeDeadlineClock itself.
      if (!parsed) throw std::runtime_error("vector events: " + parsed.error());
      events = std::move(parsed).value();
    }
    const auto clock = computeDeadlineClock(packFor(args), cal, arrivalArg(args), events);
    return clock ? toJson(*clock) : json{{"error", clock.error()}};
  }
  if (op == "planWorkOrders") {
    std::vector<ExistingWorkOrder> existing;
    if (const json* list = arg(args, "existing")) {
      for (const json& wo : *list) existing.push_back({wo.at("deptId").get<std::string>(), wo.at("sequence").get<int>()});
    }
    const std::optional<int> buffer = arg(args, "buffer") == nullptr ? std::nullopt : std::optional<int>{num("buffer")};
    // Starting from an explicit array makes an empty plan dump as [] and not as null, which
    // matters since results are compared as text.
    json out = json::array();
    for (const PlannedWorkOrder& p :
         planWorkOrders(args.at("deptIds").get<std::vector<std::string>>(), str("substantiveDue"), cal, buffer, existing)) {
      out.push_back(json{{"deptId", p.deptId}, {"sequence", p.sequence}, {"internalDue", p.internalDue}});
    }
    return out;
  }
  if (op == "checkTransition") {
    const auto kind = parseTransitionKind(str("kind"));
    if (!kind) throw std::runtime_error("vector kind: " + str("kind"));
    const bool force = arg(args, "force") != nullptr && args.at("force").get<bool>();
    const TransitionCheck check = checkTransition(*kind, str("from"), str("to"), force);
    json out{{"ok", check.ok}};
    // The reason and forced keys are added only when they apply. A vector for a plain allowed move
    // must therefore expect just {"ok": true}, as an extra key would fail the comparison.
    if (check.reason) out["reason"] = *check.reason;
    if (check.forced) out["forced"] = true;
    return out;
  }
  if (op == "isTerminalWorkOrderStatus") return json(isTerminalWorkOrderStatus(str("status")));
  if (op == "workOrderTableStatus") return json(workOrderTableStatus(str("status")));
  if (op == "workOrderStoredStatus") return json(workOrderStoredStatus(str("status")));
  if (op == "tenantBusinessCalendar") {
    const BusinessCalendar assembled = tenantBusinessCalendar(args.at("tenant"));
    // The case's JSON does not include the pack, so only its holiday count is checked here,
    // against the built-in one.
    EXPECT_EQ(assembled.pack.holidays.size(), enginePack().calendar.holidays.size());
    json toggles = json::object();
    for (const auto& [id, on] : assembled.holidayToggles) toggles[id] = on;
    return json{{"holidayToggles", toggles},
                {"closureDays", assembled.closureDays},
                {"businessHours",
                 {{"openMinutes", assembled.businessHours.openMinutes}, {"closeMinutes", assembled.businessHours.closeMinutes}}}};
  }
  if (op == "tenantTimeZone") return json(tenantTimeZone(args.at("tenant")));
  if (op == "instantToZonedTime") {
    const auto local = instantToZonedTime(str("instant"), str("timeZone"));
    return local ? json{{"date", local->date}, {"minutes", local->minutes}} : json{{"error", local.error()}};
  }
  // No value means an unknown op, which the caller must be able to tell from an op that ran and
  // failed.
  return std::nullopt;
}

// Every pair of the listed statuses, without force: allowed exactly when listed; and
// the listed statuses are exactly the kind's own.
void checkTransitionTable(const json& args, const json& table) {
  const auto kind = parseTransitionKind(args.at("kind").get<std::string>());
  ASSERT_TRUE(kind.has_value());
  // Comparing the listed statuses with the kind's own catches a status missing from either side;
  // sets are used because order does not matter here.
  const auto own = *kind == TransitionKind::Request ? requestStatuses() : workOrderTableStatuses();
  std::set<std::string> listed;
  for (const auto& [from, _] : table.items()) listed.insert(from);
  EXPECT_EQ(listed, std::set<std::string>(own.begin(), own.end()));
  // Tries the full cross product, including a status to itself. The seven request statuses make 49
  // pairs, and a pair not listed must be refused, so a move added to the code alone fails here.
  for (const auto& [from, next] : table.items()) {
    const auto allowed = next.get<std::vector<std::string>>();
    for (const std::string& to : listed) {
      const bool expected = std::find(allowed.begin(), allowed.end(), to) != allowed.end();
      EXPECT_EQ(checkTransition(*kind, from, to).ok, expected) << from << " -> " << to;
    }
  }
}

class VectorFile : public testing::TestWithParam<std::string> {};

TEST_P(VectorFile, PassesEveryCase) {
  const json data = readJson(kVectorDir / GetParam());
  ASSERT_TRUE(data.at("description").is_string());
  const json* fileCalendar = arg(data, "calendar");
  const json& cases = data.at("cases");
  ASSERT_TRUE(cases.is_array());
  ASSERT_FALSE(cases.empty());
  std::set<std::string> names;
  for (const json& c : cases) {
    const std::string name = c.at("name").get<std::string>();
    SCOPED_TRACE(name);
    // Names must be unique within a file, because the trace identifies a failing case by its name
    // alone.
    EXPECT_TRUE(names.insert(name).second) << "duplicate case name";
    const json* expected = arg(c, "expected");
    const json* error = arg(c, "error");
    // Comparing the two null tests acts as an exclusive or: with both keys present the sides are
    // false and false, with neither they are true and true, and either way the assertion fails.
    ASSERT_NE(expected == nullptr, error == nullptr) << "a case has exactly one of expected and error";
    const std::string op = c.at("op").get<std::string>();
    const json* caseCalendar = arg(c, "calendar");
    // A case's calendar replaces the file's as a whole. The two are not merged, so a case that
    // changes one toggle must repeat any other setting it needs.
    const BusinessCalendar cal = buildCalendar(caseCalendar != nullptr ? caseCalendar : fileCalendar);
    if (op == "transitionTable") {
      ASSERT_NE(expected, nullptr);
      checkTransitionTable(c.at("args"), *expected);
      continue;
    }
    const std::optional<json> actual = runOp(op, c.at("args"), cal);
    ASSERT_TRUE(actual.has_value()) << "op " << op << " is not handled by this runner";
    if (error != nullptr) {
      // Requiring error to be the sole key keeps an ordinary result object from passing as a
      // failure.
      const bool failed = actual->is_object() && actual->contains("error") && actual->size() == 1;
      ASSERT_TRUE(failed) << "expected the failure \"" << error->get<std::string>() << "\", got " << actual->dump();
      EXPECT_EQ(actual->at("error"), *error);
    } else {
      // both sides are std::map-ordered objects, so the dumps compare canonically
      EXPECT_EQ(actual->dump(), expected->dump());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deadlines, VectorFile, testing::ValuesIn(vectorFileNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Test names allow only letters, digits and underscores, so
                           // clock-worked-example.json becomes clock_worked_example. Stems that
                           // differ only in punctuation would end up with the same name, which
                           // GoogleTest rejects. The cast is there because isalnum is undefined
                           // for negative char values.
                           std::string id = fs::path(info.param).stem().string();
                           std::replace_if(
                               id.begin(), id.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return id;
                         });

// With no vector files the parameterised suite has no cases to run, so this test makes an empty or
// misplaced directory fail visibly.
TEST(VectorDirectory, HoldsTheSharedFiles) {
  const auto names = vectorFileNames();
  ASSERT_FALSE(names.empty()) << kVectorDir;
  // the front end reads the same directory; a rename here must be a rename there
  EXPECT_TRUE(std::find(names.begin(), names.end(), "clock-worked-example.json") != names.end());
}

}  // namespace
}  // namespace ledgrove::deadlines
