/*
 * Fetches the static-data service's version list and champion list with libcurl and decodes them.
 * Each public call goes through the private get, which makes a fresh curl handle, appends a path
 * to the base address, collects the body within its limits and turns any transfer failure into
 * text. The public methods wrap that text, or a decoding error, in an Error carrying their own
 * prefix. GetMostRecentVersion builds on GetVersions, and GetUnformattedChampionList and
 * GetChampionMapByKey both build on GetChampionListBytes, differing only in how they decode.
 * NewDataDragonClient reads the environment once, when the client is made.
 */
#include "datadragon/datadragon.h"

#include <optional>
#include <string_view>
#include <utility>

#include "fetch/fetch.h"
#include "json/json.h"
#include "opsys/environment.h"
#include "text/printable.h"

namespace lumo::datadragon {
namespace {

// Relative paths without a leading "/": the constructor makes sure the base address ends in one.
constexpr const char* versionsPath = "api/versions.json";
// "%s" takes the version unchanged, so "15.2.1" gives "cdn/15.2.1/data/en_US/champion.json".
constexpr const char* championListPath = "cdn/%s/data/en_US/champion.json";

}  // namespace

DataDragonClient::DataDragonClient(HTTPSettings http) : http(std::move(http)) {
  if (this->http.baseURL.empty() || this->http.baseURL.back() != '/') {
    this->http.baseURL.push_back('/');
  }
}

std::expected<std::string, std::string> DataDragonClient::get(const std::string& path,
                                                              const fetch::Limits& limits) const {
  // A new handle for every request, so no connection or state carries over from one call to the
  // next.
  fetch::Handle curl = fetch::NewHandle();
  if (!curl) {
    return std::unexpected(std::string(fetch::noHandleText));
  }
  std::string url = http.baseURL + path;
  fetch::Body body;
  body.limit = limits.maxBody;
  // libcurl writes its error message into this buffer during curl_easy_perform, so the buffer must
  // outlive that call; zeroing it makes it read as empty text when curl writes nothing.
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  fetch::CollectBody(c, &body);
  fetch::SetStaticDataOptions(c, limits, http.caFile);

  CURLcode code = curl_easy_perform(c);
  // Only transport failures end up here; the HTTP status is not checked, so an error page's body
  // is returned as a success and fails later, in decoding.
  if (code != CURLE_OK) {
    return std::unexpected(fmt::sprintf("GET %s: %s", text::Printable(url),
                                        fetch::FailureText(c, code, errorText, body, limits)));
  }
  return std::move(body.text);
}

std::expected<std::vector<std::string>, Error> DataDragonClient::GetVersions() const {
  auto body = get(versionsPath, http.limits.versionList);
  if (!body) {
    return std::unexpected(Errorf("Unable to get version list from DataDragon: %s", body.error()));
  }
  // Only the first JSON value is read; trailing text such as "[\"9.9.9\"] trailing <junk>" still
  // yields "9.9.9".
  auto versions = json::ReadStrings(*body, json::Extent_FIRST_VALUE);
  if (!versions) {
    return std::unexpected(
        Errorf("Unable to decode versions from DataDragon response: %s", versions.error().message));
  }
  // Rejecting an empty result here means front() in GetMostRecentVersion always has an element.
  if (versions->empty()) {
    return std::unexpected(Errorf("No versions found"));
  }
  return std::move(*versions);
}

std::expected<std::string, Error> DataDragonClient::GetMostRecentVersion() const {
  auto versions = GetVersions();
  if (!versions) {
    return std::unexpected(versions.error());
  }
  // The first entry as listed, not the greatest: ["1.0","2.0"] gives "1.0".
  return std::move(versions->front());
}

std::expected<std::string, Error> DataDragonClient::GetChampionListBytes(
    const std::string& clientVersion) const {
  // The champion list has its own limits, separate from the version list's, because it is far
  // larger.
  auto body = get(fmt::sprintf(championListPath, clientVersion), http.limits.championList);
  if (!body) {
    return std::unexpected(Errorf("Unable to get champion list from DataDragon: %s", body.error()));
  }
  return std::move(*body);
}

std::expected<models::ChampionListUnformatted, Error> DataDragonClient::GetUnformattedChampionList(
    const std::string& clientVersion) const {
  auto body = GetChampionListBytes(clientVersion);
  if (!body) {
    return std::unexpected(body.error());
  }
  return DecodeChampionList(*body);
}

std::expected<models::ChampionListUnformatted, Error> DecodeChampionList(std::string_view bytes) {
  auto list = models::ReadChampionList(bytes);
  if (!list) {
    return std::unexpected(Errorf("Unable to parse champion list from GetChampionList response: %s",
                                  list.error().message));
  }
  return std::move(*list);
}

std::expected<models::ChampionList, Error> DecodeChampionMap(std::string_view bytes) {
  // The direct read into champions is tried first; only when it gives nothing does the two-step
  // path run, so every error text comes from DecodeChampionList or BuildChampionList.
  if (std::optional<models::ChampionList> list = models::ReadChampionListFromTree(bytes)) {
    return std::move(*list);
  }
  auto list = DecodeChampionList(bytes);
  if (!list) {
    return std::unexpected(list.error());
  }
  return models::BuildChampionList(*list);
}

std::expected<models::ChampionMap, Error> DataDragonClient::GetChampionMapByKey(
    const std::string& clientVersion) const {
  auto body = GetChampionListBytes(clientVersion);
  if (!body) {
    return std::unexpected(body.error());
  }
  auto list = DecodeChampionMap(*body);
  if (!list) {
    return std::unexpected(list.error());
  }
  // Only the map is returned; the list's other labels are dropped.
  return std::move(list->Champions);
}

DataDragonClient NewDataDragonClient(Limits limits) {
  HTTPSettings http;
  http.limits = limits;
  // An empty value counts as unset and leaves the default address.
  if (std::string url = opsys::EnvironmentVariable("LUMO_DATA_DRAGON_URL"); !url.empty()) {
    http.baseURL = std::move(url);
  }
  // Taken as is; when it is empty, get verifies against the system trust store.
  http.caFile = opsys::EnvironmentVariable("SSL_CERT_FILE");
  return DataDragonClient(std::move(http));
}

}  // namespace lumo::datadragon
