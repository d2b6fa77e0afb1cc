// How long one request may take and how much of its answer it reads: the record each
// way of requesting keeps, apart from the transport, so that it can be named without
// libcurl's header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumo::fetch {

// The limits of one kind of request. Zero times mean no limit.
struct Limits {
  // To connect, TLS handshake included.
  std::chrono::milliseconds connectTimeout{0};
  // For the whole request, connecting (and redirects) included.
  std::chrono::milliseconds totalTimeout{0};
  // The most bytes of an answer's body that are read (Body::limit).
  size_t maxBody = SIZE_MAX;

  bool operator==(const Limits&) const = default;
};

}  // namespace lumo::fetch
