#include "platform/http_backend.h"

namespace kaldo {

namespace {
// Placeholder until the real client lands: every request fails like an unreachable server.
class TUnavailableHttpClient : public THttpClient {
 public:
  bool Get(const std::string&, int&, std::string&) override { return false; }
};
}  // namespace

std::unique_ptr<THttpClient> CreateBackendHttpClient() { return std::make_unique<TUnavailableHttpClient>(); }

}  // namespace kaldo
