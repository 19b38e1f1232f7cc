#pragma once
// The platform services the integrations settings lean on, as this stand-in reaches
// them: the agency's sign-in directory, its own storage bucket and the DNS of its web
// address. Each is an interface, so tests put a deterministic, offline one in its place.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ledgrove::svc {

// What a connection test learned from the directory of an agency.
struct DirectoryAnswer {
  enum class Outcome { Reached, Refused, NotConfigured };
  Outcome outcome = Outcome::NotConfigured;
  std::string providerName;  // when reached
  std::string reason;        // when refused
};

class SignInDirectory {
 public:
  virtual ~SignInDirectory() = default;
  // Microsoft's directory names its tenants and apps by GUID; other providers do not.
  virtual bool isMicrosoft() const = 0;
  virtual DirectoryAnswer probe(const std::string& directoryId) const = 0;
};

// The agency's bucket as the service would reach it: the role it assumes and how.
struct BucketAccess {
  std::string bucket;
  std::string region;
  std::string roleArn;
  std::string externalId;
  std::string accountId;
};

struct BucketAnswer {
  enum class Outcome { Verified, Refused, Unavailable };
  Outcome outcome = Outcome::Unavailable;
  std::string reason;
};

class CustodyBucket {
 public:
  virtual ~CustodyBucket() = default;
  virtual BucketAnswer verify(const BucketAccess& access) const = 0;
};

class DomainResolver {
 public:
  virtual ~DomainResolver() = default;
  // The CNAME target of `host` (lower case, no trailing dot); nullopt when it has none.
  virtual std::optional<std::string> cname(const std::string& host) const = 0;
};

// The deployment's settings for the integrations and the services behind them.
struct HostedServices {
  std::string cloudAccountId;                // the account the agencies' roles trust; empty: none
  std::string customDomainTarget;            // where agencies point their web address; empty: not offered
  std::vector<std::string> reservedDomains;  // the service's own domains (the target's included)
  const SignInDirectory* directory = nullptr;
  const CustodyBucket* bucket = nullptr;
  const DomainResolver* resolver = nullptr;
};

// The directory behind an OIDC issuer template ("{directoryId}" where the id goes). An
// empty template is Microsoft's, checked by shape only; a given one is reached over
// HTTPS through its discovery document.
std::unique_ptr<SignInDirectory> issuerDirectory(const std::string& issuerTemplate);
// No cloud account is attached to this stand-in: every bucket check stays unavailable.
std::unique_ptr<CustodyBucket> detachedBucket();
// The system's DNS resolver.
std::unique_ptr<DomainResolver> systemResolver();
// CNAMEs read from a file of "name target" lines (blank lines and "#" comments skipped),
// read again at each look-up, so a test can add a record while the service runs.
std::unique_ptr<DomainResolver> recordsFileResolver(std::filesystem::path file);

// `host` trimmed, lower-cased and without trailing dots.
std::string normalizeHost(const std::string& host);
// Two or more labels of 1-63 lower-case letters, digits and hyphens, none at a label's ends.
bool isHostName(const std::string& host);
// Whatever a resolver or curl would read as an address rather than a name, in any of
// the forms they accept (dotted, hexadecimal, a single number, bracketed IPv6).
bool isAddressLiteral(const std::string& host);

}  // namespace ledgrove::svc
