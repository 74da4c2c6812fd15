// Many threads sharing one npm adapter over TLS: what a request costs in CPU, how long the whole
// batch takes, and how much memory the process reaches, against a local TLS server that serves a
// real npm document gzip-compressed (as the registry does).
//
//   tls_threads_bench     BM_TLSFetches/DOC/threads:N/fetches:M   CPU per request (user + sys of
//                         the client process over the batch, divided by M) and wall time for N
//                         threads doing M fetches in all; BM_PeakMemory/DOC/... the same, read
//                         for the process's peak resident size (VmHWM), for react alone and for
//                         "mix" (lodash, react and typescript, 6:3:1); malloc_MB is what malloc
//                         still holds from the system once every fetch is done
//   --ca=bundle           (default) the transport's CAFile is the system's CA bundle with the
//                         test certificate appended, so loading it costs what a real one does
//   --ca=cert             the CAFile is the test certificate alone
//   --chunked             the server sends the body chunked, without a Content-Length
//   --in-process=DOC,N,M  one run in this process instead (no benchmark), printed as a line: for
//                         heaptrack or valgrind --tool=massif, which follow no forked process
//
// Every run is a fresh client process (forked), so each one starts cold as an application does:
// no handle, connection, TLS session or CA store left from an earlier run. The server is a
// process of its own, so its CPU is not counted. The time column is the batch's wall time.
// Skips when the fixtures are absent.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "support/gzip.hpp"
#include "support/loopback.hpp"
#include "support/test_certificate.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace {

using tessary::bench::NPMDocumentPath;
using tessary::bench::ReadNPMDocument;
using tessary::bench::ReadWholeFile;
using tessary::bench::StatusKB;

const char* const kDocuments[] = {"lodash", "react", "typescript"};
// "mix": fetch i asks for kMix[i % 10], a few large documents among many small ones.
const char* const kMix[] = {"lodash", "react",  "lodash", "lodash", "react",
                            "lodash", "lodash", "react",  "lodash", "typescript"};

// The document fetch `i` of a run of `doc` asks for.
const char* DocumentOf(const std::string& doc, int i) {
  return doc == "mix" ? kMix[i % 10] : doc.c_str();
}

struct Setup {
  int port = 0;        // the TLS server
  int stats_port = 0;  // plain HTTP: /connections
  pid_t server = -1;
  std::string ca_file;
  bool chunked = false;
  std::vector<std::string> absent;  // documents without a fixture
};
Setup g_setup;

// httplib listens with a backlog of 5: 32 clients connecting at once would have SYNs dropped and
// retried a second later. Listening again on the bound socket raises it.
void RaiseBacklog(int port) {
  for (const int fd : tessary::testing::SocketsOnLocalPort(port)) {
    int listening = 0;
    socklen_t opt_len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &opt_len) == 0 && listening != 0) {
      listen(fd, 1024);
    }
  }
}

// The server process: serves /DOC over TLS for every fixture present, and over plain HTTP on a
// port of its own /connections (the TLS connections accepted so far, as text). Writes the two
// ports to `fd`, then serves until killed (or its parent ends).
[[noreturn]] void RunServer(const tessary::testing::TestCertificate& cert, bool chunked, int fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  static std::atomic<std::size_t> connections{0};
  httplib::SSLServer server(cert.CertFile().c_str(), cert.KeyFile().c_str());
  server.new_task_queue = [] {
    return new tessary::testing::ConnectionCountingQueue(96, connections);
  };
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(30);
  server.set_tcp_nodelay(true);
  for (const char* doc : kDocuments) {
    std::string body;
    if (!ReadNPMDocument(doc, body)) continue;
    auto gz = std::make_shared<const std::string>(tessary::testing::Gzip(body));
    // "; charset=utf-8" keeps httplib from compressing the (already compressed) body again.
    server.Get(
        std::string("/") + doc, [gz, chunked](const httplib::Request&, httplib::Response& res) {
          res.set_header("Content-Encoding", "gzip");
          if (!chunked) {
            res.set_content(*gz, "application/json; charset=utf-8");
            return;
          }
          res.set_chunked_content_provider(
              "application/json; charset=utf-8", [gz](std::size_t offset, httplib::DataSink& sink) {
                constexpr std::size_t kChunk = 16384;
                if (offset < gz->size()) {
                  sink.write(gz->data() + offset, std::min(kChunk, gz->size() - offset));
                } else {
                  sink.done();
                }
                return true;
              });
        });
  }
  httplib::Server stats;
  stats.Get("/connections", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(connections.load()), "text/plain");
  });
  const int ports[2] = {server.bind_to_any_port("127.0.0.1"), stats.bind_to_any_port("127.0.0.1")};
  RaiseBacklog(ports[0]);
  if (write(fd, ports, sizeof ports) != sizeof ports) std::_Exit(1);
  close(fd);
  std::thread stats_thread([&] { stats.listen_after_bind(); });
  server.listen_after_bind();
  std::_Exit(0);
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

double CPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Figures {
  double cpu_s = 0;
  double wall_s = 0;
  long peak_kb = 0;
  long failures = 0;
  long connections = 0;
  double heap_mb = 0;  // what malloc holds from the system at the end (all arenas)
};

// The client process of one run: N threads share one npm adapter and make M fetches in all.
Figures RunClient(const std::string& doc, int threads, int fetches) {
  Figures f;
  tessary::CurlOptions options;
  options.CAFile = g_setup.ca_file;
  tessary::Client client;
  client.HTTPClient = tessary::NewCurlTransport(options);
  client.UserAgent = "tessary/1.0";
  const std::string base = "https://127.0.0.1:" + std::to_string(g_setup.port);
  auto npm = tessary::New("npm", base, client);
  if (!npm) {
    f.failures = fetches;
    return f;
  }
  const tessary::Context ctx = tessary::Context::Background();
  // Over plain HTTP, so that no TLS state is set up before the batch.
  const std::string stats =
      "http://127.0.0.1:" + std::to_string(g_setup.stats_port) + "/connections";
  auto connections_before = client.GetText(ctx, stats);
  std::atomic<int> next{0};
  std::atomic<long> failures{0};
  const double cpu_before = CPUSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = next.fetch_add(1); i < fetches; i = next.fetch_add(1)) {
        auto versions = (*npm)->FetchVersions(ctx, DocumentOf(doc, i));
        if (!versions || versions->empty()) ++failures;
      }
    });
  }
  for (auto& t : pool) t.join();
  f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu_s = CPUSeconds() - cpu_before;
  f.peak_kb = StatusKB("VmHWM");
  f.failures = failures.load();
  const struct mallinfo2 info = mallinfo2();
  f.heap_mb = static_cast<double>(info.arena + info.hblkhd) / (1024.0 * 1024.0);
  auto connections_after = client.GetText(ctx, stats);
  if (connections_before && connections_after) {
    f.connections = std::atol(connections_after->c_str()) - std::atol(connections_before->c_str());
  }
  return f;
}

void BM_Fetches(benchmark::State& state, const std::string& doc) {
  for (const auto& absent : g_setup.absent) {
    if (absent == doc || doc == "mix") {  // the mix needs every document
      state.SkipWithError(("fixture absent: npm/" + doc + ".json").c_str());
      return;
    }
  }
  const int threads = static_cast<int>(state.range(0));
  const int fetches = static_cast<int>(state.range(1));
  Figures sum;
  for (auto _ : state) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipe_fd[0]);
      const Figures f = RunClient(doc, threads, fetches);
      const bool ok = write(pipe_fd[1], &f, sizeof f) == sizeof f;
      std::_Exit(ok ? 0 : 1);
    }
    close(pipe_fd[1]);
    Figures f;
    const bool got = pid > 0 && read(pipe_fd[0], &f, sizeof f) == sizeof f;
    close(pipe_fd[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!got || f.failures != 0) {
      state.SkipWithError(got ? "fetches failed" : "client process failed");
      return;
    }
    state.SetIterationTime(f.wall_s);
    sum.cpu_s += f.cpu_s;
    sum.wall_s += f.wall_s;
    sum.peak_kb += f.peak_kb;
    sum.connections += f.connections;
    sum.heap_mb += f.heap_mb;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_req"] = sum.cpu_s * 1000.0 / (n * fetches);
  state.counters["cpu_s"] = sum.cpu_s / n;
  state.counters["peak_rss_MB"] = static_cast<double>(sum.peak_kb) / (1024.0 * n);
  state.counters["malloc_MB"] = sum.heap_mb / n;
  state.counters["connections"] = static_cast<double>(sum.connections) / n;
}

// Writes the CA file the transport trusts into the certificate's directory.
bool WriteCAFile(const tessary::testing::TestCertificate& cert, bool bundle) {
  if (!bundle) {
    g_setup.ca_file = cert.CertFile();
    return true;
  }
  std::string system;
  std::string own;
  if (!ReadWholeFile("/etc/ssl/certs/ca-certificates.crt", system) ||
      !ReadWholeFile(cert.CertFile(), own)) {
    return false;
  }
  g_setup.ca_file = cert.CertFile() + ".bundle";
  std::ofstream out(g_setup.ca_file, std::ios::binary);
  out << system << own;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  bool bundle = true;
  std::string in_process;  // --in-process=DOC,THREADS,FETCHES
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ca=cert") {
      bundle = false;
    } else if (arg == "--ca=bundle") {
      bundle = true;
    } else if (arg == "--chunked") {
      g_setup.chunked = true;
    } else if (arg.starts_with("--in-process=")) {
      in_process = arg.substr(13);
    } else {
      args.push_back(argv[i]);
    }
  }
  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) return 1;

  for (const char* doc : kDocuments) {
    if (!std::ifstream(NPMDocumentPath(doc))) {
      g_setup.absent.emplace_back(doc);
    }
  }
  const tessary::testing::TestCertificate cert;
  if (!WriteCAFile(cert, bundle)) {
    std::fprintf(stderr, "cannot write the CA file\n");
    return 1;
  }
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return 1;
  g_setup.server = fork();
  if (g_setup.server == 0) {
    close(pipe_fd[0]);
    RunServer(cert, g_setup.chunked, pipe_fd[1]);
  }
  close(pipe_fd[1]);
  int ports[2] = {};
  if (g_setup.server < 0 || read(pipe_fd[0], ports, sizeof ports) != sizeof ports) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  close(pipe_fd[0]);
  g_setup.port = ports[0];
  g_setup.stats_port = ports[1];

  if (!in_process.empty()) {
    const auto comma = in_process.find(',');
    const auto second = in_process.find(',', comma + 1);
    if (comma == std::string::npos || second == std::string::npos) return 1;
    const std::string doc = in_process.substr(0, comma);
    const int threads = std::atoi(in_process.c_str() + comma + 1);
    const int fetches = std::atoi(in_process.c_str() + second + 1);
    const Figures f = RunClient(doc, threads, fetches);
    std::printf(
        "%s threads %d fetches %d: wall %.3f s, cpu %.3f ms/request, peak %.1f MB, "
        "malloc holds %.1f MB, %ld connections, %ld failed\n",
        doc.c_str(), threads, fetches, f.wall_s, f.cpu_s * 1000.0 / fetches,
        static_cast<double>(f.peak_kb) / 1024.0, f.heap_mb, f.connections, f.failures);
    kill(g_setup.server, SIGKILL);
    waitpid(g_setup.server, nullptr, 0);
    return f.failures == 0 ? 0 : 1;
  }

  for (int threads : {1, 4, 16, 32}) {
    benchmark::RegisterBenchmark("BM_TLSFetches/lodash", BM_Fetches, std::string("lodash"))
        ->ArgNames({"threads", "fetches"})
        ->Args({threads, 320})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int fetches : {300, 1200}) {
    for (const char* doc : {"react", "mix"}) {
      benchmark::RegisterBenchmark((std::string("BM_PeakMemory/") + doc).c_str(), BM_Fetches,
                                   std::string(doc))
          ->ArgNames({"threads", "fetches"})
          ->Args({16, fetches})
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(g_setup.server, SIGKILL);
  waitpid(g_setup.server, nullptr, 0);
  return 0;
}
