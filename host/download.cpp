/*
 * Downloads over HTTPS with libcurl. `run` sets up one easy handle (HTTPS for the first address
 * and every redirect, TLS 1.2 or newer, peer and host verified, a size cap, connect and stall time
 * limits) and hands each received chunk, through `on_data`, to a sink supplied by its caller.
 * `fetch` collects the body in a string; `fetch_to` writes it to an open file and reports progress
 * after each chunk. A `Transfer` on `run`'s stack is the state shared with the callback, and a
 * reason it records takes precedence over libcurl's own error code. `CurlClient` forwards the
 * `Client` interface to these two functions.
 */
#include "download.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "release.h"

namespace scrivlet::download {

namespace {

// Passed to libcurl as the write callback's user pointer; it lives on `run`'s stack until
// `curl_easy_perform` returns, and `options` must outlive it.
struct Transfer {
  CURL* curl;
  const Options& options;
  /// Takes a chunk with the announced total length; false stops the transfer.
  std::function<bool(const char*, size_t, std::optional<std::uint64_t>)> sink;
  std::uint64_t received = 0;
  /// Why the transfer was stopped from our side, if it was.
  std::string stopped;
};

// libcurl's write callback. Returning anything other than `length` aborts the transfer, so each
// refusal also records its reason in `stopped`.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Servers may send more than they announced, or announce nothing.
  if (t.received + length > t.options.max_bytes) {
    t.stopped = "the download is larger than " + std::to_string(t.options.max_bytes) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += length;
  // The total is known once the headers are in, before the first chunk.
  curl_off_t total = -1;
  // libcurl reports -1 while the length is unknown; that becomes `std::nullopt` for the sink.
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  if (!t.sink(data, length,
              total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                         : std::nullopt)) {
    // The sink gives no reason of its own, so a refused chunk is reported as a write to disk that
    // failed.
    if (t.stopped.empty()) t.stopped = "the download could not be written to disk";
    return CURL_WRITEFUNC_ERROR;
  }
  // Returning the whole length tells libcurl every byte was consumed.
  return length;
}

std::expected<void, std::string> run(const std::string& url, const Options& options,
                                     decltype(Transfer::sink) sink) {
  // The address is checked here too: HTTPS is the rule for every fetch.
  if (!release::is_https_url(url)) return std::unexpected("the address is not HTTPS: " + url);
  // `call_once` makes the process-wide `curl_global_init` run exactly once, even when several
  // threads start their first download together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The handle is cleaned up on every return path, including the early error returns below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("the download could not start");
  Transfer t{curl.get(), options, std::move(sink), 0, {}};
  // libcurl fills this on failure; starting empty lets the default case tell whether it did.
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Redirects are followed up to five times, each still limited to HTTPS by the line above.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // With a file given, clearing `CAPATH` leaves that file as the only source of trusted
  // authorities.
  if (!options.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // An HTTP status of 400 or more fails the transfer with `CURLE_HTTP_RETURNED_ERROR` instead of
  // passing the error page to the sink.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // This rejects a download whose announced size is too large before any body arrives; `on_data`
  // covers servers that announce nothing or send more.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  // Keeps libcurl from using signals for its time limits, which matters when several threads
  // download at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server fails the download instead of holding the check for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Scrivlet/" SCRIVLET_VERSION);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return {};
  const std::string where = " (" + url + ")";
  // An abort from `on_data` reaches here as a generic write error, so the recorded reason is the
  // more precise message.
  if (!t.stopped.empty()) return std::unexpected(t.stopped + where);
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      return std::unexpected("the server answered with HTTP status " + std::to_string(status) +
                             where);
    }
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The first address was checked above, so this is where a redirect led.
      return std::unexpected("the server redirected the download to an address that is not HTTPS" +
                             where);
    case CURLE_FILESIZE_EXCEEDED:
      return std::unexpected("the download is larger than " + std::to_string(options.max_bytes) +
                             " bytes" + where);
    case CURLE_PARTIAL_FILE:
      return std::unexpected("the download ended before it was complete" + where);
    default:
      // The error buffer's detail is preferred; `curl_easy_strerror` gives the generic text for
      // the code when the buffer stayed empty.
      return std::unexpected(std::string(*error ? error : curl_easy_strerror(code)) + where);
  }
}

std::expected<std::string, std::string> fetch(const std::string& url, const Options& options) {
  std::string body;
  // The announced total is not needed to fill a string, so the third argument is ignored.
  auto done = run(url, options, [&body](const char* data, size_t length, auto) {
    body.append(data, length);
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return body;
}

std::expected<void, std::string> fetch_to(const std::string& url, const Options& options,
                                          std::FILE* out, const OnChunk& on_chunk) {
  auto done =
      run(url, options, [&](const char* data, size_t length, std::optional<std::uint64_t> total) {
        // A short write returns false, which `on_data` turns into an aborted transfer.
        if (std::fwrite(data, 1, length, out) != length) return false;
        on_chunk(length, total);
        return true;
      });
  if (!done) return done;
  // Buffered bytes must reach the file before success is reported; `out` stays open and belongs to
  // the caller.
  if (std::fflush(out) != 0) return std::unexpected("the download could not be written to disk");
  return {};
}

class CurlClient final : public Client {
 public:
  std::expected<std::string, std::string> fetch(const std::string& url,
                                                const Options& options) override {
    return download::fetch(url, options);
  }
  std::expected<void, std::string> fetch_to(const std::string& url, const Options& options,
                                            std::FILE* out, const OnChunk& on_chunk) override {
    return download::fetch_to(url, options, out, on_chunk);
  }
};

}  // namespace

// A new client each time; it holds no state of its own.
std::shared_ptr<Client> curl_client() { return std::make_shared<CurlClient>(); }

}  // namespace scrivlet::download
