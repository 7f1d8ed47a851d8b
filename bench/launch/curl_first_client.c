/* What the first HTTP client of a launch costs before any byte is sent: libcurl loaded with dlopen, its
 * global initialisation with the given flags, and one easy handle made and freed.
 *   curl_first_client none|load|default|nothing */
#include <curl/curl.h>
#include <dlfcn.h>
#include <string.h>

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "default";
  if (strcmp(mode, "none") == 0) return 0;
  void *lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 1;
  if (strcmp(mode, "load") == 0) return 0;
  CURLcode (*global_init)(long) = (CURLcode (*)(long))dlsym(lib, "curl_global_init");
  CURL *(*easy_init)(void) = (CURL * (*)(void)) dlsym(lib, "curl_easy_init");
  void (*easy_cleanup)(CURL *) = (void (*)(CURL *))dlsym(lib, "curl_easy_cleanup");
  if (!global_init || !easy_init || !easy_cleanup) return 1;
  if (global_init(strcmp(mode, "nothing") == 0 ? CURL_GLOBAL_NOTHING : CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  CURL *curl = easy_init();
  if (!curl) return 1;
  easy_cleanup(curl);
  return 0;
}
