#pragma once
// Every operating-system service the launcher needs, behind one interface. The build links exactly one
// backend (platform-win32.cc or platform-posix.cc); unit tests use FakePlatform (fake_platform.h).
//
// Text is 8-bit throughout, in one of two encodings that the names keep apart. Configuration text (INI
// files, registry values, environment reads, file and folder names, the target path) is in the system's
// ANSI code page, as the suite's programs expect it. What the command line hands over to the started
// program (the arguments, /SET and /URL= values) is UTF-8, wherever a name says so, so that no character
// is lost between the wide command line and the target's wide command line and environment. On POSIX
// both are the bytes as given (the locale's code set).
// Paths are handed over in the core's Windows form; the POSIX backend turns backslashes into slashes
// wherever a path reaches the file system.
//
// Failures that the core must report become the launcher's own exceptions (support/exceptions.h) here,
// in the backend, so the core never sees an OS error code except the start error of StartProcess.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kaldo {

// A registry key under HKEY_CURRENT_USER opened for reading, in the manner of an INI file: a subkey is a
// section, a string value a key. Closed when destroyed.
class TRegIniFile {
 public:
  virtual ~TRegIniFile() = default;
  // The string value Name of the subkey Section: an empty Section is the key itself, a Section that begins
  // with "\" is a path from the root of HKEY_CURRENT_USER. nullopt when the subkey cannot be opened or has
  // no value Name. The text is cut at its first NUL and not expanded (REG_EXPAND_SZ included).
  // Throws ERegistryException "Ungültiger Datentyp für '%s'" when the value is not a string, and
  // "Fehler beim Holen der Daten für '%s'" when the system refuses the read.
  virtual std::optional<std::string> ReadString(const std::string& section, const std::string& name) = 0;
};

// Why a request gave no usable reply. kNone: a whole response arrived (any status). Each other value is
// one way for the transport to fail; the caller words it for people.
enum class THttpFailure {
  kNone,
  kRefused,          // the server refused the connection
  kNameNotResolved,  // the host name could not be resolved
  kTimedOut,         // no whole reply before the request's deadline
  kTls,              // the TLS handshake or the certificate check failed
  kReset,            // the connection was reset or closed before the reply was whole
  kCutShort,         // the body ended before its announced Content-Length (or its last chunk)
  kTooLarge,         // the body is over kMaxResponseBody, announced or received
  kBudgetSpent,      // the launch's time for fetches was spent; nothing was sent
  kUnavailable,      // no HTTP library, a malformed address or proxy, or another local fault
};

// What one request asks for beyond the address.
struct THttpRequest {
  std::string IfNoneMatch;      // sent as If-None-Match when not empty (an ETag as the server gave it)
  std::string IfModifiedSince;  // sent as If-Modified-Since when not empty (as the server gave it)
  // When above zero, the request ends this long after it starts at the latest (connection included),
  // or sooner when the standard limits leave less. Zero: the standard limits alone.
  std::chrono::milliseconds TimeLimit{0};
};

// The outcome of one request.
struct THttpReply {
  THttpFailure Failure = THttpFailure::kUnavailable;
  int Status = 0;            // the status code when Failure is kNone
  std::string Body;          // the whole decoded body when Failure is kNone
  std::string ETag;          // the response's ETag header, as sent (quotes kept); empty when absent
  std::string LastModified;  // the response's Last-Modified header, as sent; empty when absent
};

// The HTTP client of one fetch attempt. A fresh client has an empty ProxyHost, ProxyPort "8080" and an
// empty ProxyUser and ProxyPass; an empty ProxyHost means a direct request.
class THttpClient {
 public:
  virtual ~THttpClient() = default;
  std::string ProxyHost;
  std::string ProxyPort = "8080";
  std::string ProxyUser;
  std::string ProxyPass;
  // One GET of url (HTTP/1.0 request line, no redirects followed, TLS with certificate validation for
  // https), with the conditional headers and the time limit of request. Never throws for network
  // failures: they come back as Failure.
  // Bounded whatever the server does: the request ends 90 s after it starts (resolving, connecting and
  // every byte of the reply included), or at request.TimeLimit when that is shorter, however slowly the
  // server trickles; a body over 16 MiB, announced or received, fails the request (kTooLarge) before
  // more of it is held; a body shorter than its announced length fails it (kCutShort); and once the
  // clients of one platform have spent 180 s in requests, every further request fails at once
  // (kBudgetSpent), the first one with a debug trace line.
  virtual THttpReply Fetch(const std::string& url, const THttpRequest& request) = 0;
  // Fetch without conditions or a limit of its own: true when a whole response arrived; then status holds
  // its code and body the body.
  bool Get(const std::string& url, int& status, std::string& body) {
    THttpReply reply = Fetch(url, THttpRequest{});
    if (reply.Failure != THttpFailure::kNone) return false;
    status = reply.Status;
    body = std::move(reply.Body);
    return true;
  }
};

// The largest local file that ReadFile delivers: the same bound as for a fetched reply.
inline constexpr size_t kMaxFileRead = size_t{16} << 20;

class TPlatform {
 public:
  virtual ~TPlatform() = default;

  // --- Environment of the running process ---------------------------------------------------------
  // nullopt when the variable is not set.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  // Sets (an empty value sets empty text where the system allows it). False when the system refuses.
  virtual bool SetEnv(const std::string& name, const std::string& value) = 0;
  // The same for a name and value in UTF-8 from the command line; on Windows through the wide environment,
  // so the started program receives every character, while GetEnv reads the ANSI form of the value. A text
  // that is not UTF-8 (a /URL= payload may carry percent-encoded bytes of the ANSI code page, or JSON
  // escapes cut to one byte) is taken as ANSI text, as SetEnv takes it.
  virtual bool SetEnvUtf8(const std::string& name, const std::string& value) = 0;
  // The system's expansion of %NAME% references; references to unset variables stay as written.
  virtual std::string ExpandEnvStrings(const std::string& text) = 0;
  // Removes the variable; true also when it was not set. False when the system refuses.
  virtual bool UnsetEnv(const std::string& name) = 0;
  // The environment as it was when the process started (taken when the platform object was made),
  // before anything the launcher set itself. Everything that locates the launcher's own configuration
  // reads this one.
  virtual std::optional<std::string> GetStartupEnv(const std::string& name) = 0;

  // --- Files ----------------------------------------------------------------------------------------
  // True for an existing file; a folder does not count.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // The whole content of a regular file of at most kMaxFileRead bytes, opened for reading with writers shut
  // out (share-deny-write on Windows). nullopt, without waiting and without reading more than one byte past
  // the limit, when the path names something else (a folder, a pipe, a device) or a larger file: such a
  // file reads as missing, so that no name in a configuration can hold the reader or fill its memory.
  // Throws EFOpenError "Datei %s kann nicht geöffnet werden. %s" (full path, system text) when it cannot
  // be opened or read.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
  // At most maxBytes from the start of a regular file, for a quick look at what kind of file it is. Empty
  // when the path names no regular file or it cannot be read; never throws, never waits on a pipe or a
  // device, and does not keep the file open.
  virtual std::string ReadFileHead(const std::string& path, size_t maxBytes) = 0;
  // True when both name the same existing file (however written). False when either does not exist.
  virtual bool IsSameFile(const std::string& a, const std::string& b) = 0;
  // The current folder, without a trailing separator except for a root.
  virtual std::string GetCurrentDir() = 0;
  // The program's own full path.
  virtual std::string GetOwnExePath() = 0;

  // --- Saved copies of fetched files (per user) -------------------------------------------------------
  // The user's folder for saved copies, located from the environment the process started with:
  // %LOCALAPPDATA%\KALDO\Saved on Windows, $XDG_CACHE_HOME/KALDO/saved on POSIX (~/.cache/KALDO/saved when
  // XDG_CACHE_HOME is unset or not absolute). Without a trailing separator; empty when the environment
  // names no such place. The folder need not exist yet.
  virtual std::string SavedCopiesFolder() = 0;
  // Puts bytes in the file name inside folder so that, whatever happens meanwhile (a crash, a kill, a full
  // disk), the file is at every moment either its old content whole or the new content whole: the bytes go
  // to a new temporary file in the same folder, are flushed to the disk, and that file is renamed over the
  // old one. Two writers at once end with one of the two contents whole. Creates folder and its missing
  // parents (POSIX: folders 0700, the file 0600). False when anything failed; the old file is then
  // unchanged and the temporary file removed.
  virtual bool ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) = 0;
  // The names of the regular files directly in folder, in no particular order; empty when there is none or
  // the folder cannot be read.
  virtual std::vector<std::string> ListFiles(const std::string& folder) = 0;
  // Removes the file; true when it is gone afterwards (also when it was never there).
  virtual bool RemoveFile(const std::string& path) = 0;

  // --- Text -----------------------------------------------------------------------------------------
  // Upper-casing with the system's ANSI rules (key and section names of INI files).
  virtual std::string AnsiUpperCase(const std::string& text) = 0;
  // The decimal separator of the user's regional settings (numbers shown as text for people).
  virtual char UserDecimalSeparator() = 0;
  // The ANSI form of UTF-8 text from the command line, where it is shown among 8-bit text (the debug
  // trace, stubctl's output). A character that the code page lacks becomes "?" (no look-alikes).
  virtual std::string Utf8ToAnsi(const std::string& utf8) = 0;
  // Configuration text as UTF-8, for output that must be UTF-8 (JSON): on Windows converted from the ANSI
  // code page; on POSIX, where text has no code page of its own, well-formed UTF-8 passes and every other
  // byte stands for the Latin-1 character of its code. The result is always well-formed UTF-8.
  virtual std::string AnsiToUtf8(const std::string& ansi) = 0;
  // UTF-8 text from the command line as a program sees it that reads it through the ANSI code page
  // (GetCommandLineA, a narrow argv): converted as the system converts a command line, with best-fit
  // look-alikes (a fullwidth quote becomes a real one), and given back as UTF-8. Unchanged on POSIX.
  virtual std::string AnsiView(const std::string& utf8) = 0;

  // --- Command line ---------------------------------------------------------------------------------
  // The program's arguments, index 0 (the program) first, split from the wide command line by the
  // run-time's rules (command_line.h); on POSIX the argv elements. GetArguments gives them as ANSI text
  // (converted without best-fit mapping), for arguments that name configuration: stubctl's files, keys and
  // templates. GetArgumentsUtf8 gives the same arguments at the same places as UTF-8, without loss: what
  // the launcher forwards.
  virtual std::vector<std::string> GetArguments() = 0;
  virtual std::vector<std::string> GetArgumentsUtf8() = 0;
  // The tokens of the command-line pre-pass as UTF-8, the program's own path first: on Windows the wide
  // command line split by the pre-pass walker; on POSIX argv.
  virtual std::vector<std::string> GetCommandTokensUtf8() = 0;

  // --- Registry (HKEY_CURRENT_USER) ----------------------------------------------------------------
  // Opens the key for reading. Nothing is created or written, ever: a key that does not exist reads as an
  // empty one, so each of its values gives the caller's default (sections from the root still work).
  virtual std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key) = 0;

  // --- Network --------------------------------------------------------------------------------------
  // A fresh HTTP client; the client library is loaded on the first call only. Every client of one platform
  // draws on the platform's one time budget for fetches (see THttpClient::Fetch); a client must not outlive
  // its platform.
  virtual std::unique_ptr<THttpClient> CreateHttpClient() = 0;

  // --- Processes ------------------------------------------------------------------------------------
  // Starts targetPath in targetFolder as current folder (passed unchanged, even when empty), inheriting
  // the environment; does not wait. Both are ANSI text. The arguments are UTF-8: on Windows the command
  // line is the quoted target path, a blank and argumentString (the arguments already quoted), started
  // with the wide API; on POSIX args are the argv elements after the program. 0 on success, else the
  // error code, in Windows numbering where one corresponds.
  virtual uint32_t StartProcess(const std::string& targetPath, const std::string& argumentString,
                                const std::vector<std::string>& args, const std::string& targetFolder) = 0;
  // The system's message text for an error code (may be empty; a trailing line end is kept).
  virtual std::string SystemErrorText(uint32_t code) = 0;

  // --- Reporting ------------------------------------------------------------------------------------
  virtual void DebugOutput(const std::string& line) = 0;
  // The modal error box (Windows) or a message on standard error (POSIX).
  virtual void ShowErrorBox(const std::string& caption, const std::string& message) = 0;
  // Problems the backend met that stopped nothing (a registry file that cannot be decoded reads as empty),
  // one line each, oldest first; each is handed out once. The program decides where they go: the launcher
  // traces them, stubctl prints them on standard error.
  virtual std::vector<std::string> TakeWarnings() = 0;
  // Adds a problem of the core (a configuration that reads as empty) to those TakeWarnings hands out.
  virtual void AddWarning(const std::string& line) = 0;
};

// The backend of this build, for the process started with argc/argv (POSIX needs argv[0] for its own path
// and argv for its arguments; Windows reads its command line itself).
std::unique_ptr<TPlatform> CreateSystemPlatform(int argc, char** argv);

// Called first thing in main, before anything can load a library: on Windows, every DLL the process loads
// from then on, including those that system DLLs load for it, comes from the system folder only, never
// from the program's own folder or the current one (a file planted beside a copied launcher is not run).
// Nothing to do on POSIX.
void PlatformEarlyInit();

}  // namespace kaldo
