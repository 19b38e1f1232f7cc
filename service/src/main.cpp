// ledgrove-service: the local stand-in for the hosted data service.
#include <sys/stat.h>
#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/data_dir.h"
#include "app/demo_desk.h"
#include "app/service.h"
#include "auth/token.h"
#include "captcha/captcha.h"
#include "core/error.h"
#include "core/util.h"
#include "domain/ai_settings.h"
#include "domain/announcements.h"
#include "identity/admin.h"
#include "model/introspection.h"
#include "ops/admin/integrations.h"
#include "ops/appeals/guest_links.h"
#include "ops/appeals/guest_mail.h"
#include "ops/areas.h"
#include "ops/release/release_contents.h"
#include "tls/material.h"

#ifndef LEDGROVE_DEFAULT_WEB_ROOT
// The build can define this as the web folder to use when --web is absent; serve() takes it only
// if it is an existing directory.
#define LEDGROVE_DEFAULT_WEB_ROOT ""
#endif

namespace {

using namespace ledgrove;

// Printed to the error stream with exit code 2 when the command is unknown or a required option is
// missing.
const char* const kUsage =
    "usage:\n"
    "  ledgrove-service serve --data DIR [--host 127.0.0.1] [--port N] [--web DIR] [--allow-origin ORIGIN]...\n"
    "                         [--sweep-seconds N]   # deadline reminders every N seconds (300)\n"
    "                         [--clamd-socket PATH]  # virus checks by clamd (else built-in signatures)\n"
    "                         [--smtp smtp://HOST:PORT [--smtp-credentials FILE]] [--mail-from ADDRESS]\n"
    "                         [--mail-fail 1]       # letters: relay (else DIR/outbox/*.eml); fail every delivery\n"
    "                         [--link-origin URL]   # where mailed appeal-review links open (the service itself)\n"
    "                         [--oidc-issuer-template URL] [--cloud-account-id ID]   # single sign-on, own buckets\n"
    "                         [--custom-domain-target HOST [--reserved-domain DOMAIN]... [--dns-records FILE]]\n"
    "                         [--captcha-absent-ok 1]  # a front end built without a captcha site key may file requests\n"
    "  ledgrove-service outputs --data DIR --url URL\n"
    "  ledgrove-service guest-link issue --data DIR --tenant SLUG --appeal ID --email EMAIL --origin URL\n"
    "                                    [--smtp smtp://HOST:PORT [--smtp-credentials FILE]] [--mail-from ADDRESS]\n"
    "  ledgrove-service tenant add --data DIR --slug SLUG --name NAME\n"
    "  ledgrove-service tenant ai --data DIR --tenant SLUG [--enable KIND,...] [--disable KIND,...]\n"
    "  ledgrove-service user add --data DIR --tenant SLUG --email EMAIL --roles r1,r2 [--dept-scope SLUG,...] [--invite]\n"
    "                            (password from LEDGROVE_PASSWORD, else asked on the terminal)\n"
    "  ledgrove-service seed-demo --data DIR [--no-sample-requests]   (LEDGROVE_DEMO_PASSWORD sets every demo password)\n"
    "  ledgrove-service mint-token --data DIR --tenant TENANT --sub USER [--groups a,b] [--roles a,b]\n"
    "                              [--dept-scope a,b] [--expires-in SECONDS] [--issued-at UNIX] [--client-id ID]\n"
    "  ledgrove-service captcha-token --data DIR   # a passed challenge's token; tests only\n"
    "  ledgrove-service rights --data DIR   # who may call each operation, as JSON; tests only\n"
    "  ledgrove-service insert-row --data DIR --tenant TENANT --model MODEL --json FIELDS   # tests only\n"
    "  ledgrove-service insert-row --data DIR --tenant TENANT --model MODEL --jsonl FILE   # tests and benches: one row a line, "
    "prints the count\n"
    "  ledgrove-service release revoke --data DIR --tenant TENANT --release ID   # links and downloads refused from now on\n"
    "  ledgrove-service support view --data DIR --tenant SLUG --reader NAME   # read-only, while the agency's grant lasts\n"
    "  ledgrove-service announcement add --data DIR --severity info|warn|critical --title TEXT --message TEXT\n"
    "                                    [--tenant SLUG] [--expires 2026-03-01T17:00:00Z]   (no tenant: every agency)\n";

// Keeps each option's values in the order given. one() and get() use the last value, so a repeated
// option overrides the earlier ones, while --allow-origin and --reserved-domain are read as whole
// lists.
struct Args {
  std::string command;
  std::map<std::string, std::vector<std::string>> options;
  // The pointer leads into the map and holds only as long as the Args object lives unchanged.
  const std::string* one(const std::string& k) const {
    auto it = options.find(k);
    return it == options.end() || it->second.empty() ? nullptr : &it->second.back();
  }
  // The fallback stands in for an absent option only: one given with an empty value returns that
  // empty value.
  std::string get(const std::string& k, const std::string& fallback = {}) const {
    auto* v = one(k);
    return v ? *v : fallback;
  }
};

// Splits the command line without judging option names; each command looks up those it knows. A
// nullopt makes main() print the usage.
std::optional<Args> parseArgs(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Args a;
  a.command = argv[1];
  // Index of the first option; it moves one further when a verb is joined to the noun, so "tenant
  // add --data d" gives the command "tenant add" and options from index 3.
  int i = 2;
  // "tenant add", "user add": a noun and a verb
  if ((a.command == "tenant" || a.command == "user" || a.command == "announcement" || a.command == "release" ||
       a.command == "guest-link" || a.command == "support") &&
      argc > 2)
    a.command += std::string(" ") + argv[i++];
  for (; i < argc; ++i) {
    std::string k = argv[i];
    // These two flags take no value. They are stored as "1" so that one() finds them like any
    // other option; a new flag without a value has to be added here, or it would swallow the next
    // argument.
    if (k == "--invite" || k == "--no-sample-requests") {
      a.options[k.substr(2)].push_back("1");
      continue;
    }
    // The next argument is taken as the value whatever it looks like: "--host --port 1" sets host
    // to "--port" and is then refused at the stray "1". An option at the very end without a value
    // is refused too.
    if (k.rfind("--", 0) != 0 || i + 1 >= argc) return std::nullopt;
    a.options[k.substr(2)].push_back(argv[++i]);
  }
  return a;
}

// A whole number given for --key, or the fallback when the option is absent.
long long numberOption(const Args& a, const std::string& key, long long fallback) {
  const std::string* given = a.one(key);
  if (!given) return fallback;
  long long value = 0;
  const char* end = given->data() + given->size();
  auto [ptr, ec] = std::from_chars(given->data(), end, value);
  // The whole text has to be consumed: "80x" stops early, and a number beyond long long sets the
  // error code. Negative numbers pass, so callers check the range. The exception ends in main()
  // with exit code 1, not the 2 of a range refusal.
  if (given->empty() || ec != std::errc() || ptr != end) throw std::runtime_error("--" + key + ": not a number: " + *given);
  return value;
}

// The mail options of `serve` and `guest-link issue`; false (with a message) when refused.
bool mailOptions(const Args& a, svc::MailSettings& mail) {
  // Fills in the relay, credentials file, sender and failure switch but not the outbox folder,
  // which a caller has to set once it knows the data directory. Without --mail-from the default
  // sender of MailSettings stays.
  mail.smtpUrl = a.get("smtp");
  if (auto* file = a.one("smtp-credentials")) mail.credentialsFile = *file;
  if (auto* from = a.one("mail-from")) {
    if (!svc::isSingleMailAddress(*from)) {
      std::cerr << "ledgrove-service: --mail-from must be one email address\n";
      return false;
    }
    mail.fromAddress = *from;
  }
  mail.failEveryDelivery = a.get("mail-fail") == "1";
  return true;
}

// Checks most options first, then builds the service, its certificate, the server and the deadline
// sweep in that order, since each needs something from the one before. Returns when the server
// stops.
int serve(const Args& a) {
  svc::ServiceOptions opts;
  opts.dataDir = a.get("data");
  std::string host = a.get("host", "127.0.0.1");
  // make_address reads address literals and does not resolve names, so "localhost" would otherwise
  // be refused.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(host, ec);
  // the certificate names loopback only, and the service is for this machine alone
  if (ec || !addr.is_loopback()) {
    std::cerr << "ledgrove-service: --host must be a loopback address\n";
    return 2;
  }
  const long long port = numberOption(a, "port", 0);
  // Checked before the cast to unsigned short further down, where 65536 would wrap to 0.
  if (port < 0 || port > 65535) {
    std::cerr << "ledgrove-service: --port out of range\n";
    return 2;
  }
  // A folder given with --web is passed on as it is; only the built-in default is tested for
  // existence, and without it webRoot keeps its own default.
  if (auto* web = a.one("web")) {
    opts.webRoot = *web;
  } else if (std::string def = LEDGROVE_DEFAULT_WEB_ROOT; !def.empty() && std::filesystem::is_directory(def)) {
    opts.webRoot = def;
  }
  if (auto it = a.options.find("allow-origin"); it != a.options.end()) opts.allowOrigins = it->second;
  if (auto* socket = a.one("clamd-socket")) opts.clamdSocket = std::filesystem::path(*socket);
  if (!mailOptions(a, opts.mail)) return 2;
  opts.linkOrigin = a.get("link-origin");
  opts.oidcIssuerTemplate = a.get("oidc-issuer-template");
  if (!opts.oidcIssuerTemplate.empty() && opts.oidcIssuerTemplate.rfind("https://", 0) != 0) {
    std::cerr << "ledgrove-service: --oidc-issuer-template must be an https:// address\n";
    return 2;
  }
  opts.cloudAccountId = a.get("cloud-account-id");
  if (!opts.cloudAccountId.empty() &&
      (opts.cloudAccountId.size() != 12 || opts.cloudAccountId.find_first_not_of("0123456789") != std::string::npos)) {
    std::cerr << "ledgrove-service: --cloud-account-id must be 12 digits\n";
    return 2;
  }
  // Normalized before the check, so "Apps.Example.ORG." is accepted as "apps.example.org". An
  // option that is absent or blank leaves the target empty, and the host name check is skipped.
  opts.customDomainTarget = svc::normalizeHost(a.get("custom-domain-target"));
  if (!opts.customDomainTarget.empty() && !svc::isHostName(opts.customDomainTarget)) {
    std::cerr << "ledgrove-service: --custom-domain-target must be a host name\n";
    return 2;
  }
  if (auto it = a.options.find("reserved-domain"); it != a.options.end()) opts.reservedDomains = it->second;
  if (auto* records = a.one("dns-records")) opts.dnsRecordsFile = std::filesystem::path(*records);
  opts.acceptAbsentCaptcha = a.get("captcha-absent-ok") == "1";
  // A negative size is raised to 0; cast directly, it would wrap to a huge unsigned number.
  // Without the option the limit ServiceOptions starts with stays.
  if (a.one("max-body")) opts.maxBodyBytes = std::size_t(std::max(0LL, numberOption(a, "max-body", 0)));
  // Built before the certificate because the data directory it opens says where the TLS files
  // belong.
  svc::Service service(opts);
  auto tls = svc::ensureTlsMaterial(service.dataDir().tlsDir());
  http::ServerConfig sc;
  sc.host = host;
  sc.port = static_cast<unsigned short>(port);
  sc.certFile = tls.serverCert.string();
  sc.keyFile = tls.serverKey.string();
  sc.maxBodyBytes = opts.maxBodyBytes;
  // Between 2 and 8 threads: 4 cores give 4 and 64 give 8. hardware_concurrency may return 0 when
  // the count is unknown, which gives 2.
  sc.threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  http::Handlers handlers;
  // The handlers hold the service by reference. It is declared before the server, so it is
  // destroyed after it and outlives the calls the server makes.
  handlers.request = [&](const http::Request& r) { return service.handle(r); };
  handlers.readFailure = [&](unsigned status, const std::string& why) { return service.readFailure(status, why); };
  handlers.isUpgradePath = [&](const http::Request& r) { return service.isRealtimePath(r); };
  handlers.routeBody = [&](const http::Request& r) { return service.routeBody(r); };
  // The transport, the request and the connection lease are moved on, so after this call the
  // service owns them and the server's side must not use them again.
  handlers.upgrade = [&](std::shared_ptr<http::TlsTransport> s, http::Request&& r, http::ConnectionLease lease) {
    service.acceptRealtime(std::move(s), std::move(r), std::move(lease));
  };
  // deadline reminders: once at start, then every few minutes (tests ask for less)
  const long long sweepSeconds = numberOption(a, "sweep-seconds", 300);
  if (sweepSeconds < 1) {
    std::cerr << "ledgrove-service: --sweep-seconds must be at least 1\n";
    return 2;
  }
  http::Server server(sc, handlers);
  // The port in use is known only from here on, so the origin and the "ready" line come after it
  // and use `bound`, not the number asked for.
  unsigned short bound = server.listen();
  service.setOrigin(host, bound);
  std::string shown = addr.is_v6() ? "[" + host + "]" : host;
  // std::endl flushes, so a program that started this one and reads its output through a pipe sees
  // the line at once.
  std::cout << "ready https://" << shown << ":" << bound << std::endl;
  service.deadlineSweep().start(std::chrono::seconds(sweepSeconds));
  server.run();
  // Reached once run() returns, while the service that owns the sweep is still alive.
  service.deadlineSweep().stop();
  return 0;
}

// Prints the outputs document for the given address as indented JSON. It opens the data directory
// alone, with no Stores object and so no migration from here.
int outputs(const Args& a) {
  if (!a.one("url")) {
    std::cerr << kUsage;
    return 2;
  }
  auto dir = svc::DataDir::open(a.get("data"));
  auto out = svc::buildOutputs(dir, svc::embeddedIntrospection().document, a.get("url"));
  std::cout << out.dump(2) << "\n";
  return 0;
}

// What most offline commands work on. The member order is a rule: the pool needs the directory and
// both stores need the pool, so they are built in this order and destroyed in reverse.
struct Stores {
  svc::DataDir dir;
  svc::ConnectionPool pool;
  svc::ModelStore store;
  svc::IdentityStore ids;
  explicit Stores(const std::string& data)
      : dir(svc::DataDir::open(data)), pool(dir.database(), 1), store(pool, svc::embeddedIntrospection()), ids(pool) {
    // Both stores are migrated before a command sees them, so commands need no such step for these
    // two; guest links have their own.
    store.migrate();
    ids.migrate();
  }
};

// `add-tenant --id` is the older spelling of `tenant add --slug`.
int addTenant(const Args& a) {
  // Prefers --slug and falls back to --id. The name in turn falls back to the slug, so "--slug
  // elm" alone makes an agency named "elm".
  std::string slug = a.get("slug", a.get("id"));
  if (slug.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  Stores s(a.get("data"));
  std::cout << svc::addTenant(s.store, slug, a.get("name", slug)).dump() << "\n";
  return 0;
}

// Makes a login for an agency and prints its id. The required options are checked before the data
// directory is opened, so a usage error leaves the directory untouched.
int addUser(const Args& a) {
  if (!a.one("tenant") || !a.one("email") || !a.one("roles")) {
    std::cerr << kUsage;
    return 2;
  }
  svc::NewUser u;
  u.tenantSlug = a.get("tenant");
  u.email = a.get("email");
  u.roles = svc::splitCommaList(a.get("roles"));
  u.deptSlugs = svc::splitCommaList(a.get("dept-scope"));
  // Carried into the output below as "mustChangePassword".
  u.invite = a.one("invite") != nullptr;
  Stores s(a.get("data"));
  // The password is not accepted as an option, because other users of a machine can often read the
  // command lines of running processes.
  auto password = svc::operatorPassword("LEDGROVE_PASSWORD");
  if (!password) {
    std::cerr << "ledgrove-service: set LEDGROVE_PASSWORD or run on a terminal to be asked for the password\n";
    return 2;
  }
  u.password = *password;
  std::string sub = svc::addUser(s.store, s.ids, s.dir.settings().userPoolId, u);
  // Prints the normalized login, which may differ from the email as typed; the password is left
  // out.
  std::cout << nlohmann::json({{"sub", sub},
                               {"email", svc::normalizeLogin(u.email)},
                               {"tenant", u.tenantSlug},
                               {"mustChangePassword", u.invite}})
                   .dump()
            << "\n";
  return 0;
}

// Fills a data directory with the demo agency. Running it again is harmless to scripts: the
// accounts come back empty, a notice is printed and the exit code is still 0.
int seedDemo(const Args& a) {
  Stores s(a.get("data"));
  std::optional<std::string> shared;
  // A variable that is set but empty counts as unset, so it cannot give every account an empty
  // password.
  if (const char* env = std::getenv("LEDGROVE_DEMO_PASSWORD"); env && *env) shared = env;
  auto accounts = svc::seedDemo(s.store, s.ids, s.dir.settings().userPoolId, shared);
  if (!accounts) {
    std::cout << "The demo agency (slug demo) is already there; nothing was changed.\n";
    return 0;
  }
  // tests that count their own rows start from a desk without the sample requests
  const bool samples = a.one("no-sample-requests") == nullptr;
  // Runs after the accounts exist and only on a first seeding, because the early return above
  // skips it when the agency is already there.
  if (samples) svc::seedDemoRequests(s.dir.root(), s.pool, s.store, s.ids);
  std::cout << "Seeded \"Village of Demo\" (slug demo) with its letterhead, departments and one user per role"
            << (samples ? ",\nand five sample requests (new, routed, assembling, responded and appealed).\n" : ".\n");
  if (shared) {
    std::cout << "Every demo user has the password from LEDGROVE_DEMO_PASSWORD:\n";
    for (const auto& acc : *accounts) std::cout << "  " << acc.email << "\n";
  } else {
    // shown this once: only verifiers are kept, so nobody can read them back later
    std::cout << "Passwords (shown only now):\n";
    for (const auto& acc : *accounts) std::cout << "  " << acc.email << "  " << acc.password << "\n";
  }
  return 0;
}

// Without --tenant the agency slug is empty, which stands for every agency. The severity is passed
// on as given, and whatever addAnnouncement() throws is reported by main().
int addAnnouncement(const Args& a) {
  if (!a.one("severity") || !a.one("title") || !a.one("message")) {
    std::cerr << kUsage;
    return 2;
  }
  Stores s(a.get("data"));
  // Filled by position, so the order must follow the fields of NewAnnouncement; as all the values
  // are strings, a swap would still compile.
  svc::NewAnnouncement n{a.get("tenant"), a.get("severity"), a.get("title"), a.get("message"), a.get("expires")};
  std::cout << svc::addAnnouncement(s.store, n).dump() << "\n";
  return 0;
}

// Switches a tenant's AI feature kinds (`aiConfigJson`); no page writes them.
int tenantAi(const Args& a) {
  if (!a.one("tenant")) {
    std::cerr << kUsage;
    return 2;
  }
  Stores s(a.get("data"));
  const auto* tenantModel = svc::embeddedIntrospection().model("Tenant");
  const std::string slug = a.get("tenant");
  // The slug is passed twice, as the tenant whose rows are read and as the id of the row: an
  // agency's own row is filed under itself.
  auto row = s.store.get(*tenantModel, slug, slug);
  if (!row) {
    std::cerr << "ledgrove-service: no tenant " << slug << "\n";
    return 2;
  }
  nlohmann::json config;
  try {
    // Builds the new settings from the stored ones, or from null when the row has none. An
    // invalid_argument ends the command with exit code 2 before anything is written.
    config = svc::switchAiKinds(row->value("aiConfigJson", nlohmann::json(nullptr)), svc::splitCommaList(a.get("enable")),
                                svc::splitCommaList(a.get("disable")));
  } catch (const std::invalid_argument& e) {
    std::cerr << "ledgrove-service: " << e.what() << "\n";
    return 2;
  }
  // The change names only the id and the settings, and stores the settings as JSON text, hence the
  // dump().
  s.store.update(*tenantModel, slug, {{"id", slug}, {"aiConfigJson", config.dump()}}, nullptr);
  std::cout << config.dump() << "\n";
  return 0;
}

// Revokes a release package: its download addresses and one-click links stop working.
int revokeRelease(const Args& a) {
  // Both ids are required; main() has already made sure of --data.
  if (!a.one("tenant") || !a.one("release")) {
    std::cerr << kUsage;
    return 2;
  }
  Stores s(a.get("data"));
  try {
    const auto row = svc::revokeReleasePackage(s.store, svc::embeddedIntrospection(), a.get("tenant"), a.get("release"));
    std::cout << nlohmann::json({{"id", row.value("id", "")},
                                 {"status", row.value("status", "")},
                                 {"revokedAt", row.value("revokedAt", "")}})
                     .dump()
              << "\n";
  } catch (const svc::ServiceError& e) {
    // A refusal by the service gives exit code 2 here; other exceptions go on to main() and give
    // 1.
    std::cerr << "ledgrove-service: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

// Support's read-only look at an agency's workspace: only inside the agency's grant, and
// every look (or refused look) is in the agency's own audit entries.
int supportViewCommand(const Args& a) {
  if (!a.one("tenant") || !a.one("reader")) {
    std::cerr << kUsage;
    return 2;
  }
  Stores s(a.get("data"));
  try {
    std::cout << svc::supportView(s.store, svc::embeddedIntrospection(), a.get("tenant"), a.get("reader"), svc::unixNow()).dump(2)
              << "\n";
  } catch (const svc::ServiceError& e) {
    std::cerr << "ledgrove-service: " << e.what() << "\n";
    // Exit code 3 lets a script tell a refused look from a usage error (2) and from an unexpected
    // failure (1).
    return 3;
  }
  return 0;
}

// Mails an outside reviewer a link to decide an appeal; the secret in it is never printed.
int issueGuestLinkCommand(const Args& a) {
  // The origin is required because the command runs without a server whose address the link could
  // use.
  if (!a.one("tenant") || !a.one("appeal") || !a.one("email") || !a.one("origin")) {
    std::cerr << kUsage;
    return 2;
  }
  svc::MailSettings settings;
  // The mail options are checked before the data directory is opened, so a bad sender address
  // changes nothing there.
  if (!mailOptions(a, settings)) return 2;
  Stores s(a.get("data"));
  // Stores migrates the model and identity stores only, so the guest link schema is brought up to
  // date here before a link is issued.
  svc::migrateGuestLinks(s.pool);
  // Set even when a relay is given, since LetterMail chooses between the two; without --smtp the
  // letter is written to this folder.
  settings.outboxDir = s.dir.root() / "outbox";
  const svc::LetterMail mail(settings);
  const auto issued = svc::issueGuestLink(s.store, svc::embeddedIntrospection(), &mail, a.get("tenant"), a.get("appeal"),
                                          a.get("email"), a.get("origin"), svc::unixNow());
  // Only the session id and the expiry are printed; the link itself travels in the letter.
  std::cout << nlohmann::json({{"sessionId", issued.sessionId}, {"expiresAt", issued.expiresAt}}).dump() << "\n";
  return 0;
}

// Tests only: a row the service itself would write (a work order before routing exists).
int insertRow(const Args& a) {
  const auto* model = svc::embeddedIntrospection().model(a.get("model"));
  const bool lines = a.one("jsonl") != nullptr;
  // With --jsonl an empty object stands in so that the check below passes, and --json is ignored.
  // Malformed JSON does not throw here: it gives a value that is not an object, which prints the
  // usage.
  nlohmann::json fields = lines ? nlohmann::json::object() : nlohmann::json::parse(a.get("json", "{}"), nullptr, false);
  if (!model || !a.one("tenant") || !fields.is_object()) {
    std::cerr << kUsage;
    return 2;
  }
  auto dir = svc::DataDir::open(a.get("data"));
  // Opens the model store without the identity store, so unlike Stores this migrates the models
  // alone.
  svc::ConnectionPool pool(dir.database(), 1);
  svc::ModelStore store(pool, svc::embeddedIntrospection());
  store.migrate();
  if (!lines) {
    std::cout << store.insertRaw(*model, a.get("tenant"), std::move(fields)).dump() << "\n";
    return 0;
  }
  // many rows in one run: one JSON object a line; the count of rows made is printed
  std::ifstream in(a.get("jsonl"));
  if (!in) throw std::runtime_error("cannot read " + a.get("jsonl"));
  std::string line;
  std::size_t made = 0;
  // a transaction per batch rather than per row: the commits, not the inserts, took the time
  constexpr std::size_t kBatch = 10000;
  bool more = true;
  while (more) {
    // Each pass is one transaction. 25,000 rows make batches of 10,000, 10,000 and 5,000; with
    // exactly 20,000 a third, empty pass meets the end of the input and stops the loop.
    store.atomically([&] {
      // No increment in the loop header: `n` grows only with a row made, so blank lines do not use
      // up the batch.
      for (std::size_t n = 0; n < kBatch;) {
        if (!std::getline(in, line)) {
          more = false;
          return;
        }
        if (line.empty()) continue;
        nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
        // Thrown from inside the transaction, this leaves atomically() as an exception and ends
        // the run with exit code 1, without printing a count. Batches before this one are finished
        // by then. The message quotes at most 80 characters of the line.
        if (!row.is_object()) throw std::runtime_error("not a JSON object: " + line.substr(0, 80));
        store.insertRaw(*model, a.get("tenant"), std::move(row));
        ++made;
        ++n;
      }
    });
  }
  std::cout << made << "\n";
  return 0;
}

// Stands in for a visitor passing the captcha challenge.
// Who may call each operation, read from the areas' tables the service enforces: for each
// operation whether a staff token reaches it and the roles of which it needs one (none
// listed: any staff role). The browser tests check what a page offers a role against it.
int printRights() {
  // Keyed by operation name alone, so names have to be unique across areas: a second entry would
  // replace the first. Nothing is read from the data directory, although main() asks for --data
  // here as well.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& area : svc::allAreas())
    for (const auto& op : area.operations) out[op.name] = {{"staff", op.who.signedIn}, {"roles", op.who.anyOf}};
  std::cout << out.dump() << "\n";
  return 0;
}

// Uses the captcha key and database of this data directory, so the token is meant for a service
// running on the same one.
int captchaToken(const Args& a) {
  Stores s(a.get("data"));
  std::cout << svc::CaptchaCheck(s.pool, s.dir.captchaKey()).issue(svc::unixNow()) << "\n";
  return 0;
}

// Prints an access token for any tenant, user and roles named, signed with the data directory's
// own key. The user and tenant are not looked up, so a test can mint tokens for ones that do not
// exist.
int mintToken(const Args& a) {
  if (!a.one("tenant") || !a.one("sub")) {
    std::cerr << kUsage;
    return 2;
  }
  auto dir = svc::DataDir::open(a.get("data"));
  svc::MintRequest m;
  // Issuer and client id come from the directory's settings, so the token matches the service on
  // that directory; --client-id replaces the second to try a mismatch.
  m.issuer = dir.settings().issuer();
  m.clientId = a.get("client-id", dir.settings().clientId);
  m.sub = a.get("sub");
  m.username = a.get("username", m.sub);
  m.tenantId = a.get("tenant");
  m.groups = svc::splitCommaList(a.get("groups"));
  m.roles = svc::splitCommaList(a.get("roles"));
  m.deptScope = svc::splitCommaList(a.get("dept-scope"));
  // The issue time can be set apart from the clock, which lets a test make a token that is already
  // old. The lifetime is 3600 seconds unless given.
  m.issuedAt = numberOption(a, "issued-at", svc::unixNow());
  m.lifetimeSeconds = numberOption(a, "expires-in", 3600);
  m.tokenUse = a.get("token-use", "access");
  // Set on every token minted here, with no option to turn it off.
  m.testToken = true;
  std::cout << svc::mintAccessToken(dir.signingKey(), m) << "\n";
  return 0;
}

}  // namespace

// Sets the file mode mask, parses the arguments and runs one command. Exit codes: 0 for success, 2
// for usage errors and refused input, 3 for a refused support view, 1 for an exception that
// reaches this function.
int main(int argc, char** argv) {
  // the database, its journal, stored objects and keys are the agency's: owner-only from the start
  ::umask(077);
  auto args = parseArgs(argc, argv);
  // --data is required here for all commands, which is why the commands themselves read it without
  // a check.
  if (!args || !args->one("data")) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    // The comparison uses the joined noun and verb, so a new two-word command also needs its noun
    // in the list in parseArgs(), or its verb is read as a stray option and refused.
    if (args->command == "serve") return serve(*args);
    if (args->command == "outputs") return outputs(*args);
    if (args->command == "add-tenant" || args->command == "tenant add") return addTenant(*args);
    if (args->command == "announcement add") return addAnnouncement(*args);
    if (args->command == "user add") return addUser(*args);
    if (args->command == "seed-demo") return seedDemo(*args);
    if (args->command == "support view") return supportViewCommand(*args);
    if (args->command == "mint-token") return mintToken(*args);
    if (args->command == "captcha-token") return captchaToken(*args);
    if (args->command == "rights") return printRights();
    if (args->command == "insert-row") return insertRow(*args);
    if (args->command == "release revoke") return revokeRelease(*args);
    if (args->command == "tenant ai") return tenantAi(*args);
    if (args->command == "guest-link issue") return issueGuestLinkCommand(*args);
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: " << e.what() << "\n";
    return 1;
  }
  // Reached when no command matched, as each match above returns.
  std::cerr << kUsage;
  return 2;
}
