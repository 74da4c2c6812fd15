// The SQLite store on real files in a scratch directory: what it keeps and for how long, its size
// bound and eviction order, the modes of what it creates, and what it does with files it cannot
// use, damaged files and entries, many threads and several processes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/scratch_dir.hpp"
#include "tessary/cache.hpp"

// POSIX leaves this declaration to the program. ShareOneFile copies the list to build the
// environment of its children.
extern char** environ;

namespace {

using tessary::CacheEntry;
using tessary::CacheStore;
using tessary::SQLiteStoreOptions;
using tessary::testing::FakeResponse;
using tessary::testing::FakeTransport;
using tessary::testing::ScratchDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using namespace std::chrono_literals;

// Opening succeeds even when the file cannot be used; the error comes out of later Get and Put
// calls. That is why the tests for unusable, damaged and foreign files can open their stores here
// too, and why a failed open counts as a test failure.
std::shared_ptr<CacheStore> Open(const std::string& path, std::uint64_t max_bytes = 1 << 20) {
  SQLiteStoreOptions options;
  options.Path = path;
  options.MaxBytes = max_bytes;
  // The size-bound test reads entries in quick succession and expects each read to change the
  // eviction order, so uses must not be rounded to a coarser time.
  options.LastUseResolution = 0s;
  auto store = tessary::OpenSQLiteStore(options);
  EXPECT_TRUE(store) << store.error().Message();
  return store ? *store : nullptr;
}

CacheEntry Entry(std::string body, int status = 200) {
  CacheEntry e;
  e.StatusCode = status;
  // The explicit length of 6 covers a, NUL, b, CR, LF and 0xFF. Without it the string would end at
  // the NUL and the header would no longer test binary values.
  e.Headers = {{"ETag", "\"x\""}, {"X-Binary", std::string("a\0b\r\n\xff", 6)}};
  e.Body = std::move(body);
  e.StoredAt = std::chrono::system_clock::now();
  e.FreshUntil = e.StoredAt + 1h;
  return e;
}

// Get answers on two levels: the outer result says whether the store worked, the inner optional
// whether the key was there. Both a failure and a miss give nullopt here, but a failure also fails
// the test.
std::optional<std::string> BodyOf(CacheStore& store, std::string_view key) {
  auto got = store.Get(key);
  EXPECT_TRUE(got) << got.error().Message();
  if (!got || !*got) return std::nullopt;
  return (*got)->Body;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SQLiteStore, KeepsEntriesExactlyAndForTheirLifetime) {
  ScratchDir dir;
  auto store = Open(dir.File("cache.db"));
  // 13 is 4 bytes of "body", the NUL and 8 bytes of "with nul"; a body cut at the NUL would come
  // back as 4 bytes.
  const CacheEntry put = Entry(std::string("body\0with nul", 13), 203);
  ASSERT_TRUE(store->Put("key-1", put, 1h));
  auto got = store->Get("key-1");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->StatusCode, 203);
  EXPECT_EQ((*got)->Headers, put.Headers);
  EXPECT_EQ((*got)->Body, put.Body);
  // Times are compared in whole microseconds because system_clock may tick finer than the
  // precision the store is held to.
  EXPECT_EQ(std::chrono::floor<std::chrono::microseconds>((*got)->StoredAt),
            std::chrono::floor<std::chrono::microseconds>(put.StoredAt));
  EXPECT_EQ(std::chrono::floor<std::chrono::microseconds>((*got)->FreshUntil),
            std::chrono::floor<std::chrono::microseconds>(put.FreshUntil));

  EXPECT_EQ(BodyOf(*store, "key-2"), std::nullopt);
  // A mere prefix of a stored key must miss, so lookups match the whole key.
  EXPECT_EQ(BodyOf(*store, "key-"), std::nullopt);
  ASSERT_TRUE(store->Put("key-1", Entry("replaced"), 1h));
  EXPECT_EQ(BodyOf(*store, "key-1"), "replaced");
  ASSERT_TRUE(store->Remove("key-1"));
  // Removing a key that is already gone is a success, so callers need not check for it first.
  ASSERT_TRUE(store->Remove("key-1"));
  EXPECT_EQ(BodyOf(*store, "key-1"), std::nullopt);

  // Past its lifetime an entry is gone.
  ASSERT_TRUE(store->Put("short", Entry("x"), 0s));
  // Entry() sets FreshUntil an hour ahead, yet the entry is gone: the lifetime given to Put
  // decides how long it is kept, not its freshness.
  EXPECT_EQ(BodyOf(*store, "short"), std::nullopt);

  // Reopened: the entries are in the file.
  ASSERT_TRUE(store->Put("kept", Entry("on disk"), 1h));
  // Drops the only owner, which closes the store, so the next read has to come from the file.
  store.reset();
  EXPECT_EQ(BodyOf(*Open(dir.File("cache.db")), "kept"), "on disk");
}

TEST(SQLiteStore, SizeBoundEvictsTheLeastRecentlyUsed) {
  ScratchDir dir;
  // Three bodies of 100 bytes fill the bound exactly and all stay, although each entry also has
  // headers: only body bytes count towards it.
  auto store = Open(dir.File("cache.db"), 300);
  const std::string hundred(100, 'x');
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(store->Put(key, Entry(hundred), 1h));
  ASSERT_EQ(BodyOf(*store, "a"), hundred);  // a is now used after b and c
  // This would bring the total to 400, so one entry has to go. The read of a just before left b as
  // the one unused for longest.
  ASSERT_TRUE(store->Put("d", Entry(hundred), 1h));
  EXPECT_EQ(BodyOf(*store, "b"), std::nullopt);
  ASSERT_EQ(BodyOf(*store, "c"), hundred);  // now a is the oldest use
  ASSERT_TRUE(store->Put("e", Entry(hundred), 1h));
  EXPECT_EQ(BodyOf(*store, "a"), std::nullopt);
  for (const char* key : {"c", "d", "e"}) EXPECT_EQ(BodyOf(*store, key), hundred) << key;

  // A body above the whole bound is not stored, and the entry it would replace goes.
  EXPECT_TRUE(store->Put("c", Entry(std::string(301, 'y')), 1h));
  EXPECT_EQ(BodyOf(*store, "c"), std::nullopt);
  // An entry replaced by a larger one is counted once.
  ASSERT_TRUE(store->Put("d", Entry(std::string(200, 'z')), 1h));
  EXPECT_EQ(BodyOf(*store, "d"), std::string(200, 'z'));
  // d grew from 100 to 200 bytes beside the 100 of e, which is exactly 300. If the old d were
  // still counted, the sum would be 400 and e would have been evicted.
  EXPECT_EQ(BodyOf(*store, "e"), hundred);
}

TEST(SQLiteStore, MakesItsDirectoryAndFilePrivate) {
  ScratchDir dir;
  const std::string path = dir.File("a/b/cache.db");
  auto store = Open(path);
  ASSERT_TRUE(store->Put("k", Entry("v"), 1h));
  struct stat st {};
  ASSERT_EQ(stat(dir.File("a").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir.File("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store->Describe(), "sqlite " + path);
  // Options without a path are refused at open, unlike a path that is set but turns out to be
  // unusable.
  EXPECT_FALSE(tessary::OpenSQLiteStore({}));
}

TEST(SQLiteStore, DefaultCachePathFollowsXDG) {
  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    const char* want;
  };
  // XDG_CACHE_HOME wins only when it holds an absolute path; "relative/cache" is ignored in favour
  // of .cache under HOME. With neither variable set there is no default path at all.
  const Case cases[] = {
      {"/xdg/cache", "/home/u", "/xdg/cache/tessary/cache.db"},
      {nullptr, "/home/u", "/home/u/.cache/tessary/cache.db"},
      {"relative/cache", "/home/u", "/home/u/.cache/tessary/cache.db"},
      {"", "/home/u", "/home/u/.cache/tessary/cache.db"},
      {nullptr, nullptr, ""},
  };
  // Copies the value, because the pointer from getenv may no longer be valid once setenv or
  // unsetenv has run.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto xdg = saved("XDG_CACHE_HOME"), home = saved("HOME");
  auto set = [](const char* name, const char* value) {
    // Null removes the variable, so one that was unset before the test is unset again afterwards
    // instead of being left empty.
    value ? setenv(name, value, 1) : unsetenv(name);
  };
  for (const Case& c : cases) {
    set("XDG_CACHE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(tessary::DefaultCachePath(), c.want) << (c.xdg ? c.xdg : "(unset)");
  }
  set("XDG_CACHE_HOME", xdg ? xdg->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

TEST(SQLiteStore, PathIsAFileNameNeverAURI) {
  ScratchDir dir;
  const auto cwd = std::filesystem::current_path();
  // The names must reach the store as relative paths: with a directory in front they would start
  // with "/" and SQLite would see nothing special in them. The working directory belongs to the
  // whole process, so it is put back at the end.
  std::filesystem::current_path(dir.Path());
  // SQLite gives both names a meaning of its own: ":memory:" is a private database in memory, and
  // "file:" starts a URI where URI names are enabled.
  for (const std::string path : {"file:cache.db?mode=memory", ":memory:"}) {
    SCOPED_TRACE(path);
    // The temporary store is destroyed at the end of this statement, so the Open below starts from
    // what is on disk.
    ASSERT_TRUE(Open(path)->Put("k", Entry("v"), 1h));
    EXPECT_TRUE(std::filesystem::exists(dir.File(path)));
    EXPECT_EQ(BodyOf(*Open(path), "k"), "v") << "kept in the file, not in memory";
  }
  std::filesystem::current_path(cwd);
}

// A caching transport over `path`, fetched from three times; the warnings it gave.
struct ThroughCache {
  std::vector<std::string> warnings;
  std::vector<std::string> bodies;
  // How many of the three fetches reached the fake network; 3 means the cache served nothing, 1
  // that it served the second and third.
  std::size_t requests = 0;
};
ThroughCache FetchThrice(const std::string& path) {
  ThroughCache out;
  auto fake = std::make_shared<FakeTransport>();
  fake->Add("http://r.test/p", FakeResponse::Ok("from the network", {{"ETag", "\"n\""}}));
  tessary::CacheOptions options;
  options.Warn = [&](std::string_view m) { out.warnings.emplace_back(m); };
  auto cached = tessary::NewCachingTransport(fake, Open(path), options);
  for (int i = 0; i < 3; ++i) {
    tessary::HTTPRequest request;
    request.URL = "http://r.test/p";
    auto r = cached->RoundTrip(tessary::Context::Background(), request);
    // Errors are recorded as text among the bodies, so one matcher over the list also catches a
    // fetch that failed because of the cache.
    out.bodies.push_back(r ? r->Body : "error: " + r.error().Message());
  }
  out.requests = fake->Count("http://r.test/p");
  return out;
}

TEST(SQLiteStore, UnusablePathIsAMissAndOneWarning) {
  ScratchDir dir;
  // A plain file in the place of a directory blocks the path even for root, so this case needs no
  // check of the user.
  std::ofstream(dir.File("plain-file")) << "x";
  std::vector<std::string> paths = {dir.File("plain-file/cache.db")};
  if (geteuid() != 0) {  // root writes anywhere
    // Mode 0500 lets the owner enter and list the directory but create nothing in it, so "sub"
    // cannot be made.
    ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0500), 0);
    paths.push_back(dir.File("locked/sub/cache.db"));
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ThroughCache r = FetchThrice(path);
    EXPECT_THAT(r.bodies, ::testing::Each(std::string("from the network")));
    // Nothing could be stored, so each fetch goes to the network, yet the repeated cache failures
    // add up to a single warning.
    EXPECT_EQ(r.requests, 3u);
    ASSERT_THAT(r.warnings, SizeIs(1));
    EXPECT_THAT(r.warnings[0], HasSubstr("cache unavailable: sqlite " + path + ": "));
  }
}

// Ways a cache file gets damaged after it was written and closed.
struct Damage {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing; all they
  // need comes in as path and body.
  void (*apply)(const std::string& path, const std::string& body);
  // Whether the file stays unusable (every call fails) or only the entry was bad.
  bool file_unusable;
};

void OverwriteAt(const std::string& path, std::size_t at, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing contents. With out alone the file
  // would be emptied first, and the damage would not be the intended few bytes.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const Damage kDamages[] = {
    {"garbage_header",
     [](const std::string& path, const std::string&) {
       // An SQLite file begins with a 100-byte header, so this wipes it completely and the file is
       // no longer recognised as a database.
       OverwriteAt(path, 0, std::string(100, '\x5a'));
     },
     true},
    {"garbage_in_the_body",
     [](const std::string& path, const std::string& body) {
       const std::string file = ReadFile(path);
       // Searches for the first 64 bytes only, because SQLite spreads a large value over several
       // pages and the whole body does not lie in the file in one piece.
       const auto at = file.find(body.substr(0, 64));
       ASSERT_NE(at, std::string::npos);
       // SQLite does not checksum its pages by default, so altered content can be read back
       // without an SQLite error. The store has to notice the change itself.
       OverwriteAt(path, at + 1000, "GARBAGE");
     },
     false},
    {"body_cut_short",
     [](const std::string& path, const std::string&) {
       sqlite3* db = nullptr;
       ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
       // The database stays well formed and only the value is wrong: 1000 bytes are left of a body
       // of at least 200000.
       EXPECT_EQ(sqlite3_exec(db, "UPDATE bodies SET data = substr(data, 1, 1000)", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
       sqlite3_close(db);
     },
     false},
    {"truncated_file",
     [](const std::string& path, const std::string&) {
       // The header survives but describes more pages than the file still has.
       std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
     },
     true},
};

class DamagedFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, IsAMissAndOneWarningNeverTheDamagedBody) {
  ScratchDir dir;
  const std::string path = dir.File("cache.db");
  std::string body;
  // The body has to span many pages so that halving the file cuts into the data, and its numbered
  // lines give it a beginning that can be found in the file.
  for (int i = 0; body.size() < 200000; ++i) body += "line " + std::to_string(i) + "\n";
  {
    auto store = Open(path);
    // The key has to be the one the caching transport uses for a GET of the URL in FetchThrice;
    // under another key the damaged entry would not be read.
    ASSERT_TRUE(store->Put("GET http://r.test/p", Entry(body), 1h));
  }  // closed: the WAL is folded into the file
  // A leftover WAL could still hold intact copies of the pages, and SQLite would read those
  // instead of the damaged ones.
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
  GetParam().apply(path, body);

  ThroughCache r = FetchThrice(path);
  EXPECT_THAT(r.bodies, ::testing::Each(std::string("from the network")));
  ASSERT_THAT(r.warnings, SizeIs(1));
  EXPECT_THAT(r.warnings[0], HasSubstr("cache unavailable: sqlite " + path + ": "));
  if (!GetParam().file_unusable) {
    // The damaged entry was dropped and the fresh one stored in its place.
    EXPECT_EQ(r.requests, 1u);
  }
}

// The names become test name suffixes, where gtest accepts only letters, digits and underscores
// and no duplicates. New entries in kDamages must keep to that.
INSTANTIATE_TEST_SUITE_P(SQLiteStore, DamagedFile, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// sqlite3_open creates a missing file, which is how the other program's database comes into being.
// A failed ASSERT here leaves only this helper, not the test that called it.
void Exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SQLiteStore, LeavesFilesOfOthersAndOfOtherVersionsAlone) {
  struct Case {
    const char* name;
    const char* sql;  // makes the file
    bool ours_first;  // the store made it first
    const char* reason;
  };
  // The first file was not made by the store at all. The second is a real store file whose
  // user_version is then set to 99, so only the version gives it away.
  const Case cases[] = {
      {"another_program", "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('mine');", false,
       "not a tessary cache file"},
      {"another_schema_version", "PRAGMA user_version = 99", true, "schema version 99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.File("cache.db");
    if (c.ours_first) {
      ASSERT_TRUE(Open(path)->Put("k", Entry("v"), 1h));
    }
    Exec(path, c.sql);
    const std::string before = ReadFile(path);
    auto store = Open(path);
    auto got = store->Get("k");
    // The result is an error and not a plain miss, so a caller can tell a refused file from an
    // absent key.
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().Message(), HasSubstr(c.reason));
    EXPECT_FALSE(store->Put("k", Entry("v"), 1h));
    // Closes the store before the comparison, so that anything written on closing would show up as
    // well.
    store.reset();
    EXPECT_EQ(ReadFile(path), before) << "the file was changed";
  }
}

TEST(SQLiteStoreConcurrency, ThreadsPutGetAndRemoveOnOneFile) {
  ScratchDir dir;
  // Small enough that puts evict all the time.
  auto store = Open(dir.File("cache.db"), 20000);
  std::atomic<int> wrong{0}, failed{0};
  std::mutex mu;
  std::string first_failure;
  auto Failed = [&](const tessary::Error& e) {
    // The increment returns the old value, so exactly one thread sees 0 and writes the message. It
    // is read only after all threads are joined.
    if (failed++ == 0) {
      std::lock_guard lock(mu);
      first_failure = e.Message();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        // 7 and 24 have no common factor, so each thread passes through all 24 keys in 24 rounds,
        // offset by its number. Thread 3 in round 5 uses key 14, since 38 % 24 is 14.
        const std::string key = "key " + std::to_string((i * 7 + t) % 24);
        // Every body says which key it belongs to.
        const std::string body =
            key + ": " + std::string(static_cast<std::size_t>(500 + i * 3), '.');
        // Five rounds make two puts, two gets and one remove. Finding no entry is normal, as
        // another thread may have removed it; only an error or a body of another key counts
        // against the store.
        switch (i % 5) {
          case 0:
          case 1:
            if (auto r = store->Put(key, Entry(body), 1h); !r) Failed(r.error());
            break;
          case 4:
            if (auto r = store->Remove(key); !r) Failed(r.error());
            break;
          default: {
            auto got = store->Get(key);
            if (!got) {
              Failed(got.error());
            } else if (*got && !(*got)->Body.starts_with(key + ": ")) {
              ++wrong;
            }
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0) << first_failure;
}

// The child half of SQLiteStoreProcesses.ShareOneFile: runs only when that test starts it.
TEST(SQLiteStoreProcesses, Child) {
  const char* path = std::getenv("TESSARY_STORE_CHILD_PATH");
  const char* id = std::getenv("TESSARY_STORE_CHILD_ID");
  if (path == nullptr || id == nullptr) GTEST_SKIP() << "started by ShareOneFile only";
  auto store = Open(path, 30000);
  for (int i = 0; i < 200; ++i) {
    const std::string key = "key " + std::to_string(i % 16);
    const std::string body =
        key + " from " + id + std::string(static_cast<std::size_t>(400 + i), '.');
    // One round in three writes. 3 and 16 have no common factor, so over 200 rounds the child
    // writes every one of the 16 keys.
    if (i % 3 == 0) {
      auto put = store->Put(key, Entry(body), 1h);
      ASSERT_TRUE(put) << put.error().Message();
    } else {
      auto got = store->Get(key);
      ASSERT_TRUE(got) << got.error().Message();
      if (*got) {
        // Checks the key but not the child's id, because the children share the same keys and any
        // of them may have written the entry last.
        ASSERT_TRUE((*got)->Body.starts_with(key + " from ")) << (*got)->Body.substr(0, 40);
      }
    }
  }
}

TEST(SQLiteStoreProcesses, ShareOneFile) {
  ScratchDir dir;
  const std::string path = dir.File("cache.db");
  std::vector<pid_t> children;
  for (int c = 0; c < 3; ++c) {
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
    env_storage.push_back("TESSARY_STORE_CHILD_PATH=" + path);
    env_storage.push_back("TESSARY_STORE_CHILD_ID=" + std::to_string(c));
    std::vector<char*> envp;
    // Pointers are taken only after the last push_back: growing env_storage moves its strings and
    // would leave earlier pointers dangling. It must also stay alive until posix_spawn returns.
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    // On Linux this link names the running executable, so the child is this same test program.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Without the filter each child would run the whole suite, including this test, and start
    // children of its own.
    std::string filter = "--gtest_filter=SQLiteStoreProcesses.Child";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    children.push_back(pid);
  }
  // Waiting begins only after all three have been started, so that they use the file at the same
  // time.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so WIFEXITED is checked first. A gtest program
    // exits with a nonzero code when one of its tests failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
  }
  // The file is whole after all of them.
  auto store = Open(path, 30000);
  for (int k = 0; k < 16; ++k) {
    const std::string key = "key " + std::to_string(k);
    auto got = store->Get(key);
    ASSERT_TRUE(got) << got.error().Message();
    if (*got) {
      EXPECT_TRUE((*got)->Body.starts_with(key + " from "));
    }
  }
}

}  // namespace
