#pragma once
// A service core on a temporary data directory: store, schema, the operations wing, keys.
#include <gtest/gtest.h>
#include "domain/request_clock.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "auth/policy.h"
#include "content/container_files.h"
#include "content/file_content.h"
#include "core/error.h"
#include "core/util.h"
#include "domain/announcements.h"
#include "domain/desk_events.h"
#include "mail/letter_mail.h"
#include "model/introspection.h"
#include "ocr/intake_ocr.h"
#include "ops/files/redacted_copy.h"
#include "ops/wing.h"
#include "ops/wing_resolvers.h"
#include "store/model_store.h"
#include "store/paging.h"

namespace ledgrove::svctest {

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("ledgrove-svc-test-" + svc::randomToken(9));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Core {
  TempDir dir;
  const svc::Introspection& model = svc::embeddedIntrospection();
  gql::Schema schema{model};
  gql::DocumentCache documents;  // as the service keeps them: a test's repeated documents come from it
  svc::ConnectionPool pool{dir.path() / "t.db", 2};
  svc::ModelStore store{pool, model};
  svc::ObjectStorage objects{dir.path(), pool, store, model};
  svc::DeskEvents desk{store, model};
  // text recognition is not run here (intake_ocr_test has its own, with a stand-in reader)
  svc::IntakeOcr recognition{
      dir.path(), objects.signer(), [](const std::filesystem::path&, const std::filesystem::path&) -> std::string {
        throw svc::ServiceError(svc::ErrorKind::Unavailable, "no text recognition in this test", "OcrUnavailable");
      }};
  svc::FileContent content{pool, store, model, svc::builtinScanner()};
  svc::ContainerFiles containers{store, model, objects, content};
  svc::PagingTokens paging{"test-paging-key-0123456789abcdef"};
  svc::OperationWing ops{svc::Deps{store, model, objects, desk, recognition, svc::Clock{}, &content, nullptr, nullptr,
                                   &containers, nullptr, nullptr, nullptr, nullptr, nullptr, &paging}};
  svc::PolicyTable& policy = ops.policy();

  Core() {
    store.migrate();
    svc::migrateAnnouncements(pool);
    objects.setOrigin("https://127.0.0.1:9");
    objects.setStoredHook([this](const std::string& tenant, const std::string& fileId, const std::filesystem::path& file) {
      content.bytesStored(tenant, fileId, file);
      svc::redactedCopyStored(ops.deps(), tenant, fileId);
      containers.bytesStored(tenant, fileId, file);
    });
  }

  static svc::Principal user(const std::string& tenant, const std::string& sub = "u1") {
    svc::Principal p;
    p.kind = svc::Principal::Kind::User;
    p.tenantId = tenant;
    p.sub = sub;
    p.username = sub;
    return p;
  }

  nlohmann::ordered_json run(const svc::Principal& who, const std::string& query,
                             nlohmann::json variables = nlohmann::json::object()) {
    gql::Services services{store, ops, policy, paging, &documents};
    gql::GraphQLRequest req{query, std::move(variables), ""};
    return gql::execute(schema, services, who, req);
  }

  // One custom operation called as the executor calls it: the policy first, then its handler.
  nlohmann::json call(const svc::Principal& who, const std::string& operation, const nlohmann::json& args) {
    return ops.call(who, operation, args);
  }

  const svc::ModelDef& m(const char* name) { return *model.model(name); }
};

// The clock arguments of a new request arriving at `arrivalAt` with no events, on the
// built-in calendar, as the intake page sends them.
inline nlohmann::json newRequestClock(const std::string& arrivalAt) {
  const nlohmann::json state = svc::computeRequestClock(nullptr, arrivalAt, nlohmann::json::array(), 0);
  nlohmann::json args = {{"clockStateJson", state.dump()}, {"clockEventsJson", "[]"}};
  for (const auto& [arg, key] : svc::copiedClockDates())
    if (state.contains(key)) args[arg] = state[key]["date"];
  return args;
}

// `p` with its roles replaced by `roles`.
inline svc::Principal withRoles(svc::Principal p, std::set<std::string> roles) {
  p.roles = std::move(roles);
  return p;
}

inline std::string sha256Hex(std::string_view bytes) { return svc::hexEncode(svc::sha256(bytes)); }

// The message of the service error `f` throws; empty when it throws none.
inline std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const svc::ServiceError& e) {
    return e.what();
  }
  return "";
}

// A one-page PDF with a line of text; poppler rebuilds the cross-reference table it lacks.
inline std::string onePagePdf(const std::string& line) {
  const std::string stream = "BT /F1 18 Tf 72 700 Td (" + line + ") Tj ET";
  return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
         "4 0 obj << /Length " +
         std::to_string(stream.size()) + " >> stream\n" + stream +
         "\nendstream endobj\n"
         "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
         "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// Quoted-printable as the outbox writes it, undone.
inline std::string unQuote(const std::string& qp) {
  std::string out;
  for (std::size_t i = 0; i < qp.size(); ++i) {
    if (qp[i] == '=' && i + 2 < qp.size() && qp[i + 1] == '\r' && qp[i + 2] == '\n') {
      i += 2;
    } else if (qp[i] == '=' && i + 2 < qp.size() && std::isxdigit((unsigned char)qp[i + 1]) &&
               std::isxdigit((unsigned char)qp[i + 2])) {
      out += char(std::stoi(qp.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += qp[i];
    }
  }
  return out;
}

// The messages a test's outbox folder holds, each as it reads with quoted-printable undone.
inline std::vector<std::string> outboxMails(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (std::filesystem::exists(dir))
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (f.path().extension() == ".eml") out.push_back(unQuote(svc::readFile(f.path()).value_or("")));
  return out;
}

// A wing over the core's store whose letters go to an outbox folder of the test's own.
struct MailingWing {
  explicit MailingWing(Core& core)
      : mail{outboxAt(dir)},
        ops{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{}, &core.content, &mail}} {}
  std::vector<std::string> mails() const { return outboxMails(dir.path() / "outbox"); }

  TempDir dir;
  svc::LetterMail mail;
  svc::OperationWing ops;

 private:
  static svc::MailSettings outboxAt(const TempDir& d) {
    svc::MailSettings settings;
    settings.outboxDir = d.path() / "outbox";
    return settings;
  }
};

inline std::string firstError(const nlohmann::ordered_json& body) {
  if (!body.contains("errors") || body["errors"].empty()) return "";
  return body["errors"][0].value("message", "");
}

}  // namespace ledgrove::svctest
