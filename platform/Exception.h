// The class library's root exception and the few standard error classes the
// database library raises (conversion, list index, assertion). Every error the
// system raises derives from Exception, which carries the message text.
#pragma once

#include <exception>
#include <string>

namespace quz {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Text that cannot be read as the requested type (number, date, time).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A list accessed outside its bounds.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A broken internal assumption.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace quz
