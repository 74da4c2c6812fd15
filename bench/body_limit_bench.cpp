// Measures the memory a hostile body costs against the client's body limit: a body that never
// ends, a gzip body that inflates to 1 GiB, and a body that announces a length beyond the limit.
// Each case runs in a fresh child process, which serves the body on 127.0.0.1 and fetches it
// through the curl transport; it prints the peak resident memory the fetch added, and its ratio
// to the limit.
//
//   body_limit_bench [LIMIT_MIB]      (default 256)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/gzip.hpp"
#include "support/test_server.hpp"
#include "tessary/tessary.hpp"

namespace {

std::size_t PeakRSS() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

void RunCase(const std::string& name, std::uint64_t limit) {
  tessary::testing::TestServer server(4, /*record=*/false);
  std::string bomb;
  if (name == "endless") {
    server.Handle("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& s) {
        static const std::string piece(256 << 10, ' ');
        return s.write(piece.data(), piece.size());
      });
    });
  } else if (name == "gzip-bomb") {
    bomb = tessary::testing::GzipOfZeros(std::size_t{1} << 30);
    server.Handle("/x", [&bomb](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      // Not exactly "application/json", which the test server would compress once more.
      res.set_content(bomb, "application/json; charset=utf-8");
    });
  } else {  // announced: a Content-Length beyond the limit, generated piece by piece
    server.Handle("/x", [limit](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(limit * 2, "application/json",
                               [](std::size_t, std::size_t length, httplib::DataSink& s) {
                                 static const std::string piece(256 << 10, ' ');
                                 return s.write(piece.data(), std::min(length, piece.size()));
                               });
    });
  }
  tessary::Client client = tessary::DefaultClient();
  client.MaxRetries = 0;
  client.MaxBodyBytes = limit;
  // Warm up the transport and the allocator on a small request first.
  server.Serve("/small", 200, "{}");
  (void)client.GetBody(tessary::Context::Background(), server.URL("/small"));
  const std::size_t before = PeakRSS();
  auto body = client.GetBody(tessary::Context::Background(), server.URL("/x"));
  const std::size_t added = PeakRSS() - before;
  std::printf("%-10s limit %4llu MiB  peak added %7.1f MiB  (%.2f x limit)  %s\n", name.c_str(),
              static_cast<unsigned long long>(limit >> 20), added / 1048576.0,
              static_cast<double>(added) / static_cast<double>(limit),
              body ? "NO ERROR" : body.error().Message().substr(0, 40).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t limit = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) << 20;
  for (const char* name : {"endless", "gzip-bomb", "announced"}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      RunCase(name, limit);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
}
