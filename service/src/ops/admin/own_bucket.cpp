// Custody of the agency's files in a bucket it owns: the unique id its role trusts the
// service with, and the bucket and role the service assumes.
#include <regex>

#include "core/error.h"
#include "core/util.h"
#include "ops/admin/integrations.h"

namespace ledgrove::svc {

namespace {

// The bucket naming rules of the storage service: 3-63 characters of lower-case letters,
// digits, dots and hyphens, a letter or digit at both ends, no "..", not an IP address.
bool isBucketName(const std::string& name) {
  static const std::regex shape("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$");
  static const std::regex address("^\\d+\\.\\d+\\.\\d+\\.\\d+$");
  return std::regex_match(name, shape) && name.find("..") == std::string::npos && !std::regex_match(name, address) &&
         name.rfind("xn--", 0) != 0;
}

bool isRegion(const std::string& region) {
  static const std::regex shape("^[a-z]{2}(-[a-z]+)+-[0-9]$");
  return region.size() <= 32 && std::regex_match(region, shape);
}

bool isRoleArn(const std::string& arn) {
  static const std::regex shape("^arn:aws(-cn|-us-gov)?:iam::[0-9]{12}:role/[A-Za-z0-9+=,.@_/-]{1,512}$");
  return std::regex_match(arn, shape);
}

}  // namespace

Json provisionByoExternalId(Call& call) {
  const HostedServices& hosted = hostedServices(call);
  // a fresh id each time: a role trusting the old one no longer lets the service in
  const std::string externalId = "lg-" + hexEncode(randomBytes(20));
  const Json accountId = hosted.cloudAccountId.empty() ? Json(nullptr) : Json(hosted.cloudAccountId);
  call.write([&] {
    const Json tenant = call.requireRow("Tenant", call.tenant());
    call.store().update(call.model("Tenant"), call.tenant(),
                        {{"id", call.tenant()},
                         {"byoExternalId", externalId},
                         {"byoLedgroveAccountId", accountId},
                         {"byoConnectionStatus", "pending"}},
                        nullptr);
    call.audit("custody.byo_provisioned", "", {{"rotated", !textOf(tenant, "byoExternalId").empty()}});
  });
  return {{"externalId", externalId}, {"ledgroveAccountId", accountId}, {"status", "pending"}};
}

Json setByoCustody(Call& call) {
  const std::string bucket = call.args.trimmed("byoBucket");
  const std::string region = call.args.trimmed("byoBucketRegion");
  const std::string roleArn = call.args.trimmed("byoRoleArn");
  if (!isBucketName(bucket)) throw badInput("byoBucket is not a valid bucket name");
  if (!isRegion(region)) throw badInput("byoBucketRegion is not a region such as us-east-1");
  if (!isRoleArn(roleArn)) throw badInput("byoRoleArn is not a role ARN such as arn:aws:iam::123456789012:role/Name");

  const Json tenant = call.requireRow("Tenant", call.tenant());
  const std::string externalId = textOf(tenant, "byoExternalId");
  const HostedServices& hosted = hostedServices(call);
  BucketAnswer answer{BucketAnswer::Outcome::Unavailable, "no unique id has been generated yet"};
  // the check may wait on the network, so it runs before the write
  if (!externalId.empty() && hosted.bucket)
    answer = hosted.bucket->verify({bucket, region, roleArn, externalId, textOf(tenant, "byoLedgroveAccountId")});

  Json update = {{"id", call.tenant()}, {"byoBucket", bucket}, {"byoBucketRegion", region}, {"byoRoleArn", roleArn}};
  switch (answer.outcome) {
    case BucketAnswer::Outcome::Verified: update["byoConnectionStatus"] = "connected"; break;
    case BucketAnswer::Outcome::Refused: update["byoConnectionStatus"] = "failed"; break;
    case BucketAnswer::Outcome::Unavailable: update["byoConnectionStatus"] = "pending"; break;
  }
  if (answer.outcome != BucketAnswer::Outcome::Unavailable) update["byoConnectionCheckedAt"] = call.now();
  call.write([&] {
    call.store().update(call.model("Tenant"), call.tenant(), update, nullptr);
    call.audit("custody.byo_configured", "", {{"bucket", bucket}, {"region", region}, {"roleArn", roleArn}});
  });
  Json result = {{"status", update["byoConnectionStatus"]}};
  if (!answer.reason.empty()) result["reason"] = answer.reason;
  return result;
}

}  // namespace ledgrove::svc
