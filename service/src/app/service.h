#pragma once
// The stand-in service as one object: settings and keys from the data directory,
// the schema derived from the declaration, the store, the handlers, and the HTTP
// routing in front of them (GraphQL endpoint, CORS, static front end).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data_dir.h"
#include "app/identity_route.h"
#include "auth/policy.h"
#include "auth/token.h"
#include "captcha/captcha.h"
#include "content/container_files.h"
#include "content/file_content.h"
#include "core/clock.h"
#include "domain/deadline_sweep.h"
#include "domain/desk_events.h"
#include "graphql/schema.h"
#include "http/cors.h"
#include "http/server.h"
#include "http/static_files.h"
#include "integrations/hosted_services.h"
#include "mail/letter_mail.h"
#include "ocr/intake_ocr.h"
#include "ops/wing.h"
#include "ops/wing_resolvers.h"
#include "realtime/hub.h"
#include "storage/object_store.h"
#include "store/model_store.h"
#include "store/paging.h"

namespace ledgrove::svc {

struct ServiceOptions {
  std::filesystem::path dataDir;
  std::optional<std::filesystem::path> webRoot;
  std::vector<std::string> allowOrigins;
  std::string graphqlPath = "/graphql";
  std::size_t maxBodyBytes = 1 << 20;
  std::optional<std::filesystem::path> clamdSocket;  // none: the built-in signature check
  MailSettings mail;                                 // its outbox folder is set from the data directory
  std::string linkOrigin;                            // where mailed links open; empty: the service's own origin
  // the integrations' platform services
  std::string oidcIssuerTemplate;  // empty: Microsoft's directory, checked by id shape only
  std::string cloudAccountId;      // the account agencies' custody roles trust; empty: none
  std::string customDomainTarget;  // the host agencies' web addresses point at; empty: not offered
  std::vector<std::string> reservedDomains;
  std::optional<std::filesystem::path> dnsRecordsFile;  // CNAMEs from a file instead of the system's DNS
  bool acceptAbsentCaptcha = false;                     // a front end built without a captcha site key may file requests
};

class Service {
 public:
  explicit Service(ServiceOptions options);
  // Called once the listening port is known: the service's own origin joins CORS.
  void setOrigin(const std::string& host, unsigned short port);
  http::Reply handle(const http::Request& req);
  // Object uploads are judged on their header and streamed to a file (http::Handlers::routeBody).
  http::BodyRoute routeBody(const http::Request& header);
  http::Response readFailure(unsigned status, const std::string& why) const;
  bool isRealtimePath(const http::Request& req) const;
  // The realtime socket (http::Handlers::upgrade).
  void acceptRealtime(std::shared_ptr<http::TlsTransport> stream, http::Request&& upgrade, http::ConnectionLease lease);
  // An access token checked as every API call checks it, ended sessions included.
  TokenCheck verifyAccessToken(const std::string& token) const;
  // The caller named by a request's `Authorization` or `x-api-key` (HTTP and the realtime socket).
  TokenCheck checkCaller(const std::string& authorization, const std::string& apiKey) const;
  DeskEvents& deskEvents() { return desk_; }
  DeadlineSweep& deadlineSweep() { return sweep_; }
  StaffNotices& staffNotices() { return notices_; }

  const DataDir& dataDir() const { return dir_; }
  ModelStore& store() { return store_; }

 private:
  http::Reply route(const http::Request& req);
  http::BodyRoute routeUpload(const http::Request& header);
  http::Response graphql(const http::Request& req, const std::string& origin);
  http::Response preflight(const http::Request& req, const std::string& origin) const;
  http::Response staticFile(const http::Request& req) const;
  http::Response calendarFeed(const http::Request& req, const std::string& path);
  http::Reply objectRequest(const http::Request& req);
  // The one place an upload's target picks who keeps its bytes.
  UploadSink& uploadSinkFor(const std::string& target);
  void addCors(http::Response& res, const std::string& origin) const;
  // The fixed origins, and an agency's portal on its proven web address over HTTPS.
  bool originAllowed(const std::string& origin);

  ServiceOptions options_;
  Clock clock_;  // the one wall clock everything the service dates reads
  DataDir dir_;
  const Introspection& model_;
  gql::Schema schema_;
  gql::DocumentCache documents_;  // documents that passed the schema's checks, by their text
  ConnectionPool pool_;
  ModelStore store_;
  ObjectStorage objects_;
  IntakeOcr ocr_;              // scanned letters at intake: its uploads share the /objects/ path
  FileContent content_;        // virus checks and kept text of stored files
  ContainerFiles containers_;  // mailboxes and archives opened into their items
  std::unique_ptr<IdentityApi> identity_;
  PagingTokens paging_;
  TokenVerifier verifier_;
  mutable VerifiedCallers verifiedCallers_;  // checked tokens, for their life (verifyAccessToken)
  http::CorsPolicy cors_;
  http::StaticFiles web_;
  DeskEvents desk_;
  LetterMail mail_;
  std::string linkOrigin_;  // set once, before the server takes requests
  std::string ownOrigin_;   // likewise
  IdentityStore accountStore_;
  StaffAccounts accounts_;
  std::unique_ptr<SignInDirectory> directory_;
  std::unique_ptr<CustodyBucket> bucket_;
  std::unique_ptr<DomainResolver> resolver_;
  HostedServices hosted_;
  CaptchaCheck captcha_;
  StaffNotices notices_;  // mail to staff (reminders, late notices, digests, new work), through the letters' mailer
  OperationWing ops_;     // after everything its handlers use
  realtime::Hub hub_;
  DeadlineSweep sweep_;
};

}  // namespace ledgrove::svc
