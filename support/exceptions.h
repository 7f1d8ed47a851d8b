#pragma once
// The exception family of the launcher. Failures that stop a launch travel as one of these, carrying the
// text that the program entry shows; nothing below the entry reports on its own.

#include <stdexcept>
#include <string>

namespace kaldo {

// The ordinary exception: a message and nothing else.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A local file that exists but cannot be opened ("Datei %s kann nicht geöffnet werden. %s").
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// The registry reader's errors ("Ungültiger Datentyp für '%s'", "Fehler beim Holen der Daten für '%s'").
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Errors of the template list (index, count, duplicates).
class EAListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kaldo
