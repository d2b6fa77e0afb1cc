// The client of the publisher's static-data service: the list of data versions and,
// for one version, the champion list and the map from a champion's key to its record.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "constants/constants.h"
#include "datadragon/models/championmap.h"
#include "datadragon/models/champions.h"
#include "errors/error.h"
#include "fetch/limits.h"

namespace lumo::datadragon {

// The service's address when LUMO_DATA_DRAGON_URL is unset or empty.
inline constexpr std::string_view defaultBaseURL = constants::dataDragonURL;

// How long each request may take and how much of its answer it takes in. A request that
// passes a limit fails with the transport's text after "GET <address>: ": "no connection
// within 10 s", "no answer within 60 s", or "answer larger than 1 MiB" (32 MiB for a
// champion list). Redirects count towards the total time.
struct Limits {
  fetch::Limits versionList = {std::chrono::seconds(10), std::chrono::seconds(60), size_t{1} << 20};
  fetch::Limits championList = {std::chrono::seconds(10), std::chrono::seconds(60),
                                size_t{32} << 20};

  bool operator==(const Limits&) const = default;
};

// How requests reach the service. Certificates are always verified.
struct HTTPSettings {
  // The base address; both resources lie under it. A missing final "/" is added.
  std::string baseURL = std::string(defaultBaseURL);
  // A PEM bundle of trusted certificate authorities, which then replaces the system
  // trust store (its file and its folder); empty means the system trust store.
  std::string caFile;
  Limits limits;
};

// Reads the static-data service over HTTPS with certificate verification. Every call
// sends fresh requests (plain GETs, no credentials, only HTTPS, redirects followed only
// to HTTPS); nothing is cached. A request to an address that is not https fails with
// "GET <address>: only https is allowed", one redirected elsewhere than https with
// "GET <address>: redirected to <target>; only https is allowed", before anything is
// sent there. The status code of an answer is not examined: whatever
// body arrives is decoded, and only its first JSON value is read.
// Calls block for at most the total time limit per request. One call at a time.
class DataDragonClient {
 public:
  explicit DataDragonClient(HTTPSettings http);

  DataDragonClient(const DataDragonClient&) = delete;
  DataDragonClient& operator=(const DataDragonClient&) = delete;
  DataDragonClient(DataDragonClient&&) = default;
  DataDragonClient& operator=(DataDragonClient&&) = default;

  // The versions the service lists, in its order (newest first); never empty.
  // Fails with "Unable to get version list from DataDragon: %s" when the request fails,
  // "Unable to decode versions from DataDragon response: %s" when the body is not an
  // array of texts (or null), and "No versions found" for an empty array or null.
  [[nodiscard]] std::expected<std::vector<std::string>, Error> GetVersions() const;

  // The first version the service lists; errors of GetVersions unchanged.
  [[nodiscard]] std::expected<std::string, Error> GetMostRecentVersion() const;

  // The en_US champion list of `clientVersion` (inserted into the path unchanged), as
  // the exact bytes the service sent, not yet decoded.
  // Fails with "Unable to get champion list from DataDragon: %s" when the request fails.
  [[nodiscard]] std::expected<std::string, Error> GetChampionListBytes(
      const std::string& clientVersion) const;

  // DecodeChampionList of GetChampionListBytes; errors of both unchanged.
  [[nodiscard]] std::expected<models::ChampionListUnformatted, Error> GetUnformattedChampionList(
      const std::string& clientVersion) const;

  // The champion map (models::BuildChampionMap) of the list of `clientVersion`, read
  // straight into champions by DecodeChampionMap. Errors of GetUnformattedChampionList
  // and of BuildChampionMap unchanged.
  [[nodiscard]] std::expected<models::ChampionMap, Error> GetChampionMapByKey(
      const std::string& clientVersion) const;

 private:
  // The body of a GET of `path` under the base address within `limits`, or the
  // transfer's error text.
  [[nodiscard]] std::expected<std::string, std::string> get(const std::string& path,
                                                            const fetch::Limits& limits) const;

  HTTPSettings http;
};

// The champion list whose body is `bytes` (its first JSON value; whatever follows is
// ignored). Fails with "Unable to parse champion list from GetChampionList response: %s"
// when the body does not decode.
[[nodiscard]] std::expected<models::ChampionListUnformatted, Error> DecodeChampionList(
    std::string_view bytes);

// The labels and champion map of the champion list whose body is `bytes`, read straight
// into champions (models::ReadChampionListFromTree): the same as DecodeChampionList and
// then models::BuildChampionList give, errors of both unchanged.
[[nodiscard]] std::expected<models::ChampionList, Error> DecodeChampionMap(std::string_view bytes);

// A client for the address in LUMO_DATA_DRAGON_URL when it is set and not empty, else
// the publisher's own, verifying against the PEM bundle in SSL_CERT_FILE alone when it
// is set and not empty, else against the system trust store, within `limits`.
DataDragonClient NewDataDragonClient(Limits limits = {});

}  // namespace lumo::datadragon
