/*
 * Starts the fake static-data service as a Python child whose standard input is a pipe. It reads
 * the child's first output line as JSON naming its address and its authority file, and keeps both
 * beside the process. Configure sends the options as one JSON array line on standard input and
 * waits for a one-line answer, so a call must finish before the next one starts. A non-empty url
 * marks that a live process is owned; stop and the moves rely on it, so moved-from and stopped
 * values do nothing.
 */
#include "testutil/fakedatadragon.h"

#include <simdjson.h>

#include <chrono>
#include <utility>

namespace lumo::testutil {
namespace {

// Bounds each one-line read from the fake: its startup line and every answer to Configure.
constexpr std::chrono::seconds answerTimeout(30);
constexpr std::chrono::seconds stopTimeout(10);

}  // namespace

FakeDataDragon::FakeDataDragon(ChildProcess process, std::string url, std::string caFile)
    : process(std::move(process)), url(std::move(url)), caFile(std::move(caFile)) {}

FakeDataDragon::~FakeDataDragon() {
  stop();
}

FakeDataDragon::FakeDataDragon(FakeDataDragon&& other) noexcept
    : process(std::move(other.process)),
      url(std::exchange(other.url, {})),
      caFile(std::exchange(other.caFile, {})) {}

FakeDataDragon& FakeDataDragon::operator=(FakeDataDragon&& other) noexcept {
  if (this != &other) {
    stop();
    process = std::move(other.process);
    url = std::exchange(other.url, {});
    caFile = std::exchange(other.caFile, {});
  }
  return *this;
}

void FakeDataDragon::stop() {
  // A moved-from value has no address and no process.
  if (!url.empty()) {
    // Standard input is closed before the process is terminated, and stopTimeout bounds the wait;
    // clearing url makes any later stop on this value a no-op.
    process.CloseStdin();
    (void)process.Terminate(stopTimeout);
    url.clear();
  }
}

std::expected<void, Error> FakeDataDragon::Configure(const std::vector<std::string>& options) {
  // Builds one line, e.g. {"--fail", "champions=close"} gives ["--fail", "champions=close"] and a
  // newline; size() > 1 means an element is already written, since the line starts as "[".
  std::string line = "[";
  for (const std::string& option : options) {
    line += (line.size() > 1 ? ", " : "") + JSONString(option);
  }
  line += "]\n";
  if (auto written = process.Write(line); !written) {
    return std::unexpected(Errorf("fake static-data service: %s", written.error().message));
  }
  auto answer = process.ReadLine(answerTimeout);
  if (!answer) {
    return std::unexpected(Errorf("fake static-data service: %s", answer.error().message));
  }
  // Any reply other than the exact line "ok" is taken as a refusal, and its text becomes the
  // error.
  if (*answer != "ok") {
    return std::unexpected(Errorf("fake static-data service: %s", *answer));
  }
  return {};
}

std::expected<FakeDataDragon, Error> StartFakeDataDragon(const std::vector<std::string>& options) {
  auto certs = TestCertificates();
  if (!certs) {
    return std::unexpected(certs.error());
  }
  // The certificates' folder is found as the CA file's parent; the caller's options follow the
  // fixed arguments.
  std::vector<std::string> args = {(SourceDir() / "tests" / "fakedatadragon.py").string(),
                                   "--control-stdin", "--cert-dir",
                                   certs->CAFile.parent_path().string()};
  args.insert(args.end(), options.begin(), options.end());
  ChildOptions childOptions;
  childOptions.pipeStdin = true;
  auto process = StartChild(PythonProgram(), args, childOptions);
  if (!process) {
    return std::unexpected(process.error());
  }
  // The first line must be a JSON object with string members "url" and "ca"; no line within
  // answerTimeout, or any other shape, fails the start.
  auto ready = process->ReadLine(answerTimeout);
  if (!ready) {
    return std::unexpected(
        Errorf("the fake static-data service did not start: %s", ready.error().message));
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  std::string_view url, caFile;
  if (parser.parse(*ready).get(root) != simdjson::SUCCESS ||
      root["url"].get(url) != simdjson::SUCCESS || root["ca"].get(caFile) != simdjson::SUCCESS) {
    return std::unexpected(Errorf("the fake static-data service said: %s", *ready));
  }
  // url and caFile view the parser's buffer, so they are copied into strings before the parser
  // goes away.
  return FakeDataDragon(std::move(*process), std::string(url), std::string(caFile));
}

}  // namespace lumo::testutil
