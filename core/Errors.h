#pragma once
// The errors that every layer raises: file, list and media failures. Plain
// C++, so the storage below the platform can throw them. Handlers let them
// out; the application object shows their text in the error box.
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace core {

// Base of every failure the game reports. what() is UTF-8.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed step of a file operation; ErrorCode is the errno that caused it.
class EInOutError : public Exception {
 public:
  EInOutError(int errorCode, const std::string& message) : Exception(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// A media device that cannot open or play a piece.
class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

// The standard text of an input/output error for an errno value.
inline std::string IoErrorText(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(err) + ": " + std::strerror(err);
  }
}

[[noreturn]] inline void RaiseInOutError(int err) { throw EInOutError(err, IoErrorText(err)); }

}  // namespace core
