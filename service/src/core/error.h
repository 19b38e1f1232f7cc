#pragma once
// Failures that a resolver reports to the client. Thrown by the store and the
// domain handlers and caught in exactly one place: the executor's field boundary,
// which turns them into GraphQL error entries.
#include <stdexcept>
#include <string>

namespace ledgrove::svc {

enum class ErrorKind {
  NotFound,      // message lands in the front end's "not found" class
  Conflict,      // stale expectation: carries "ConditionalCheckFailed"
  Unauthorized,  // lack of rights: carries "Not Authorized"
  BadInput,      // the request itself is wrong
  Unavailable,   // the store could not do its part
};

class ServiceError : public std::runtime_error {
 public:
  ServiceError(ErrorKind kind, std::string message, std::string errorType = {})
      : std::runtime_error(std::move(message)), kind_(kind), errorType_(std::move(errorType)) {}
  ErrorKind kind() const { return kind_; }
  const std::string& errorType() const { return errorType_; }

 private:
  ErrorKind kind_;
  std::string errorType_;
};

inline ServiceError notFound(const std::string& what) { return {ErrorKind::NotFound, what + " not found", "NotFound"}; }
inline ServiceError conflict(const std::string& detail) {
  return {ErrorKind::Conflict, "ConditionalCheckFailed: " + detail, "DynamoDB:ConditionalCheckFailedException"};
}
inline ServiceError notAuthorized(const std::string& field, const std::string& type) {
  return {ErrorKind::Unauthorized, "Not Authorized to access " + field + " on type " + type, "Unauthorized"};
}
inline ServiceError badInput(const std::string& message) { return {ErrorKind::BadInput, message, "BadRequestException"}; }
// A name or label typed for one line that holds a line break or another control character.
inline ServiceError notOneLine(const std::string& what) {
  return badInput(what + " must be one line, without line breaks or control characters");
}

}  // namespace ledgrove::svc
