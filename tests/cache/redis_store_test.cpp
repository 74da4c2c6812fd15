// The Redis store: its URL, the stored record's checks, and the store against a real
// redis-server on 127.0.0.1 (round trips, TTLs, damaged values, credentials, a server that goes
// away and comes back, many threads). Server tests skip when redis-server is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cache/redis_connection.hpp"
#include "cache/redis_entry.hpp"
#include "support/redis_server.hpp"
#include "tessary/cache.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RedisServer;

// The explicit length of 12 keeps the leading NUL and what follows it: built from the bare
// literal, the string would end before its first byte. Tests pass their own body when its size or
// content matters.
CacheEntry SampleEntry(std::string body = std::string("\x00\x01\xff{\"a\":1}\r\n", 12)) {
  CacheEntry e;
  e.StatusCode = 200;
  // A quoted value, a value holding a NUL and a line break, and an empty value. Together they show
  // that headers are stored by length and not split or ended at a special byte.
  e.Headers = {{"ETag", "\"v1\""},
               {"Content-Type", "application/json"},
               {"X-Binary", std::string("a\0b\r\nc", 6)},
               {"Set-Cookie", ""}};
  e.Body = std::move(body);
  // The digits go down to single nanoseconds, so a record that rounded times to milliseconds or
  // seconds would fail the round trip.
  e.StoredAt = std::chrono::system_clock::time_point(1'700'000'000'123'456'789ns);
  // This moment is long past on the real clock. In the server tests, an entry left like this gets
  // its lifetime from the keep-for argument of Put alone.
  e.FreshUntil = e.StoredAt + 600s;
  return e;
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs instead of stopping
// at the first.
void ExpectSameEntry(const CacheEntry& got, const CacheEntry& want) {
  EXPECT_EQ(got.StatusCode, want.StatusCode);
  EXPECT_EQ(got.Headers, want.Headers);
  EXPECT_EQ(got.Body, want.Body);
  EXPECT_EQ(got.StoredAt, want.StoredAt);
  EXPECT_EQ(got.FreshUntil, want.FreshUntil);
}

// ---- The URL ----

struct GoodURL {
  std::string URL;
  std::string Host;
  int Port;
  int DB;
  std::string User;
  std::string Password;
  // The expected printable form: credentials are left out, and the port and database are written
  // even where the URL omitted them.
  std::string Describe;
};

TEST(RedisURL, AcceptedForms) {
  // Covers the defaults (port 6379, database 0), a scheme in capitals, and an IPv6 host that loses
  // its brackets in Host but regains them in Describe. Escapes are decoded after the split, so
  // "pa%40ss%3Aw" becomes "pa@ss:w" and its "@" and ":" separate nothing.
  const std::vector<GoodURL> cases = {
      {"redis://cache.example:6380/2", "cache.example", 6380, 2, "", "",
       "redis://cache.example:6380/2"},
      {"redis://127.0.0.1:6379", "127.0.0.1", 6379, 0, "", "", "redis://127.0.0.1:6379/0"},
      {"redis://localhost", "localhost", 6379, 0, "", "", "redis://localhost:6379/0"},
      {"REDIS://h:1/", "h", 1, 0, "", "", "redis://h:1/0"},
      {"redis://[::1]:7000/3", "::1", 7000, 3, "", "", "redis://[::1]:7000/3"},
      {"redis://:s3cret@h:6379/0", "h", 6379, 0, "", "s3cret", "redis://h:6379/0"},
      {"redis://alice:pa%40ss%3Aw@h:6379/1", "h", 6379, 1, "alice", "pa@ss:w", "redis://h:6379/1"},
      // An unescaped "@" in the password: the host is what follows the last one.
      {"redis://:p@ss@h:6379/0", "h", 6379, 0, "", "p@ss", "redis://h:6379/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.URL);
    auto a = cache::ParseRedisURL(c.URL);
    // ASSERT ends the test here, because the lines below read the parsed value, which does not
    // exist after a failure.
    ASSERT_TRUE(a.has_value()) << a.error().Message();
    EXPECT_EQ(a->Host, c.Host);
    EXPECT_EQ(a->Port, c.Port);
    EXPECT_EQ(a->DB, c.DB);
    EXPECT_EQ(a->User, c.User);
    EXPECT_EQ(a->Password, c.Password);
    EXPECT_EQ(a->Describe(), c.Describe);
  }
}

TEST(RedisURL, MalformedOnesFailWithoutRepeatingTheURL) {
  // Every case holds the password "hunter2", which no error may show.
  const std::vector<std::string> cases = {
      "http://:hunter2@h:6379/0",   "rediss://:hunter2@h:6379/0",  ":hunter2@h:6379/0",
      "redis://:hunter2@:6379/0",   "redis://:hunter2@h:0/0",      "redis://:hunter2@h:65536/0",
      "redis://:hunter2@h:x/0",     "redis://:hunter2@h:/0",       "redis://:hunter2@h:6379/x",
      "redis://:hunter2@h:6379/-1", "redis://:hunter2@h:6379/0/1", "redis://:hunter2@h:6379/0?a=b",
      "redis://hunter2@h:6379/0",   "redis://:hunter2%zz@h/0",     "redis://:hunter2@[::1/0",
      "redis://:hunter2@h o:1/0",   "redis://u:@h:1/0hunter2",     "redis://:hunter2@h;cmd:1/0",
  };
  for (const auto& url : cases) {
    SCOPED_TRACE(url);
    auto a = cache::ParseRedisURL(url);
    ASSERT_FALSE(a.has_value()) << a->Describe();
    EXPECT_THAT(a.error().Message(), HasSubstr("redis: invalid URL"));
    EXPECT_THAT(a.error().Message(), Not(HasSubstr("hunter2")));
    // A TLS scheme gets its own hint in the message, so a user learns that the scheme is the
    // problem and not the host or the password.
    if (url.starts_with("rediss")) {
      EXPECT_THAT(a.error().Message(), HasSubstr("TLS"));
    }
    // The same URL must also be refused by both public entry points, as an error returned at
    // opening and not at the first call.
    EXPECT_FALSE(OpenRedisStore({.URL = url}).has_value());
    EXPECT_FALSE(NewRedisRateLimiter({.URL = url}, "k", 1.0, 1).has_value());
  }
}

// ---- The stored record ----

TEST(RedisEntry, RoundTripsEveryField) {
  // An entry with binary bytes, one with an empty body, and one whose body is 100000 NULs, which
  // would shrink to nothing if a length were taken from a terminator.
  for (const CacheEntry& e :
       {SampleEntry(), SampleEntry(""), SampleEntry(std::string(100000, '\0'))}) {
    auto back = cache::DecodeRedisEntry(cache::EncodeRedisEntry(e));
    ASSERT_TRUE(back.has_value());
    ExpectSameEntry(*back, e);
  }
  // Only the status is set: no headers, no body, and the times at their defaults. Such an entry
  // must come back as an entry and not be mistaken for a missing one.
  CacheEntry not_found;
  not_found.StatusCode = 404;
  auto back = cache::DecodeRedisEntry(cache::EncodeRedisEntry(not_found));
  ASSERT_TRUE(back.has_value());
  ExpectSameEntry(*back, not_found);
}

TEST(RedisEntry, CrcIsTheStandardOne) {
  // The published check value of CRC-32 for these nine digits. Another polynomial, bit order,
  // start value or final XOR gives a different number, and values already stored would then stop
  // decoding.
  EXPECT_EQ(cache::Crc32("123456789"), 0xCBF43926u);
  // With no input the start value and the final XOR cancel out, leaving zero.
  EXPECT_EQ(cache::Crc32(""), 0u);
}

TEST(RedisEntry, EveryTruncationAndEveryFlippedBitIsNoEntry) {
  // The body is short on purpose, since the loops below decode the record once per length and
  // eight times per byte.
  const std::string value = cache::EncodeRedisEntry(SampleEntry("body"));
  // Starts at zero, so the empty string is tried too, and stops one byte short of the whole
  // record.
  for (std::size_t n = 0; n < value.size(); ++n) {
    EXPECT_FALSE(cache::DecodeRedisEntry(value.substr(0, n)).has_value()) << "truncated to " << n;
  }
  EXPECT_FALSE(cache::DecodeRedisEntry(value + "x").has_value()) << "a byte too many";
  for (std::size_t i = 0; i < value.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = value;
      // Flips exactly one bit of a fresh copy, so header, lengths, checksum and content are each
      // damaged in turn, never two places at once.
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      EXPECT_FALSE(cache::DecodeRedisEntry(damaged).has_value()) << "byte " << i << " bit " << bit;
    }
  }
}

// ---- Against a real server ----

class RedisStoreTest : public ::testing::Test {
 protected:
  // The skip returns from SetUp, and GoogleTest then does not run the test body. server_ stays
  // null in that case, so the bodies can use it without a check.
  void SetUp() override {
    if (!RedisServer::Available()) GTEST_SKIP() << RedisServer::kSkipMessage;
    server_ = std::make_unique<RedisServer>();
  }
  // Opens a store on this test's own server unless the options already name a URL. The other
  // options pass through untouched, so a test states just what it changes.
  std::shared_ptr<CacheStore> Open(RedisOptions options = {}) {
    if (options.URL.empty()) options.URL = server_->URL();
    auto store = OpenRedisStore(std::move(options));
    // ASSERT cannot be used in a function that returns a value. The message is built only when the
    // check fails, so error() is not read on a store that opened.
    EXPECT_TRUE(store.has_value()) << store.error().Message();
    return store ? *store : nullptr;
  }
  // GoogleTest makes a new fixture object for each test, so each one starts its own server and
  // finds no keys left by another.
  std::unique_ptr<RedisServer> server_;
};

TEST_F(RedisStoreTest, PutGetRemoveWithBinaryKeysBodiesAndHeaders) {
  auto store = Open({.KeyPrefix = "t:"});
  EXPECT_EQ(store->Describe(), server_->URL());
  // Keys that would change a command spliced into a text: blanks, line breaks, NUL, a format.
  const std::vector<std::string> keys = {"GET https://r.example/p?a=b c",
                                         std::string("k\r\nFLUSHALL\r\n\0x", 15), "%s %b %d", ""};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    // A miss is a successful result holding no entry. The first dereference opens the result, and
    // what is compared is the optional inside it.
    EXPECT_EQ(*store->Get(key), std::nullopt);
    // The key is part of the body, so an entry returned for the wrong key would differ from the
    // expected one.
    const CacheEntry entry = SampleEntry(std::string("\0\xff", 2) + key);
    ASSERT_TRUE(store->Put(key, entry, 3600s).has_value());
    auto got = store->Get(key);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    ASSERT_TRUE(got->has_value());
    ExpectSameEntry(**got, entry);
    // Stored under exactly the prefix and the key.
    auto exists = server_->Command({"EXISTS", "t:" + key});
    ASSERT_TRUE(exists);
    // Asks the server directly, past the store. A key that was cut at the NUL or escaped on the
    // way would still round trip through the store, but would not exist under this name.
    EXPECT_EQ(exists->integer, 1);
  }
  // Each key is its own entry, and removing one leaves the others.
  ASSERT_TRUE(store->Remove(keys[0]).has_value());
  EXPECT_EQ(*store->Get(keys[0]), std::nullopt);
  EXPECT_TRUE(store->Get(keys[1])->has_value());
  // Removing a key that is not there succeeds, so callers need not look it up first.
  EXPECT_TRUE(store->Remove("never stored").has_value());
}

TEST_F(RedisStoreTest, TTLIsTheLongerOfKeepForAndFreshness) {
  auto store = Open();
  const auto now = std::chrono::system_clock::now();
  struct Case {
    const char* Name;
    std::chrono::system_clock::time_point FreshUntil;
    std::chrono::seconds KeepFor;
    // The lower bounds leave a few seconds for a slow run. The second case allows one second above
    // 7200 in case the remaining time is rounded up.
    std::int64_t MinTTL, MaxTTL;  // seconds, as Redis reports them
  };
  // The expiry is the larger of the two spans: 10 s of freshness against 3600 s gives 3600, 7200 s
  // against 60 s gives 7200, and freshness that ended 100 s ago against 300 s gives 300. The last
  // case passes the largest value the type holds, which would overflow if it were simply added to
  // a time.
  const std::vector<Case> cases = {
      {"keep_for beyond freshness", now + 10s, 3600s, 3595, 3600},
      {"freshness beyond keep_for", now + 7200s, 60s, 7190, 7201},
      {"stale, kept for revalidation", now - 100s, 300s, 295, 300},
      {"a huge keep_for is capped, not an error", now, std::chrono::seconds::max(), 900'000'000,
       1'000'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CacheEntry e = SampleEntry();
    e.FreshUntil = c.FreshUntil;
    ASSERT_TRUE(store->Put(c.Name, e, c.KeepFor).has_value());
    // The options set no prefix, so this also pins the default one, "tessary:".
    auto ttl = server_->Command({"TTL", std::string("tessary:") + c.Name});
    ASSERT_TRUE(ttl);
    // Redis answers -2 for a missing key and -1 for a key without expiry. Both lie below each
    // minimum, so neither can pass as a TTL.
    EXPECT_GE(ttl->integer, c.MinTTL);
    EXPECT_LE(ttl->integer, c.MaxTTL);
  }

  // Nothing to keep: not stored, and the entry before it is gone too.
  ASSERT_TRUE(store->Put("gone", SampleEntry(), 3600s).has_value());
  CacheEntry stale = SampleEntry();
  // Freshness ended a second ago and the keep-for below is zero, so the longer span is not
  // positive. Put still reports success, but it has to delete the entry stored just before, or
  // readers would go on seeing it.
  stale.FreshUntil = now - 1s;
  ASSERT_TRUE(store->Put("gone", stale, 0s).has_value());
  EXPECT_EQ(*store->Get("gone"), std::nullopt);

  // Redis drops it when the TTL runs out.
  CacheEntry brief = SampleEntry();
  // Freshness adds nothing from here on, which leaves the one second of keep-for as the whole
  // lifetime.
  brief.FreshUntil = now;
  ASSERT_TRUE(store->Put("brief", brief, 1s).has_value());
  EXPECT_TRUE(store->Get("brief")->has_value());
  // The TTL began before Put returned, so 1100 ms from here is past its end.
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(*store->Get("brief"), std::nullopt);
}

TEST_F(RedisStoreTest, DamagedValuesWrittenByOthersAreMisses) {
  auto store = Open();
  const std::string good = cache::EncodeRedisEntry(SampleEntry(std::string(1000, 'b')));
  std::string flipped = good;
  // 0x20 has a single bit set, so the record keeps its length and differs in one bit only.
  flipped[good.size() - 10] ^= 0x20;
  std::string longer_claim = good;
  longer_claim[5] = static_cast<char>(longer_claim[5] + 1);  // the length, one more than there is
  std::string next_version = good;
  // Byte 4 holds the format version. A record of another version has to be passed over, not read
  // with this version's layout.
  next_version[4] = 2;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"plain text", "hello"},
      {"cut in the header", good.substr(0, 9)},
      {"cut in the body", good.substr(0, good.size() - 1)},
      {"one bit in the body", flipped},
      {"length that lies", longer_claim},
      {"another version", next_version},
      {"two records", good + good},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    // Writes the raw bytes with a plain SET under the store's prefix, so the store finds them as
    // if another program had left them there.
    ASSERT_TRUE(server_->Command({"SET", "tessary:" + name, value}));
    auto got = store->Get(name);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    // Damage reads as a miss and not as an error, so the caller fetches the data again instead of
    // failing.
    EXPECT_EQ(*got, std::nullopt);
  }
  // Another program's list under the key is no entry either, not a failure.
  ASSERT_TRUE(server_->Command({"RPUSH", "tessary:list", "x"}));
  // Redis answers a GET on a list with a WRONGTYPE error. The store has to tell this reply from a
  // real failure and turn it into a miss.
  auto got = store->Get("list");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, std::nullopt);
  // And a Put replaces it.
  ASSERT_TRUE(store->Put("list", SampleEntry(), 60s).has_value());
  EXPECT_TRUE(store->Get("list")->has_value());
}

TEST_F(RedisStoreTest, BodyBeyondTheBoundIsNotStoredAndDropsTheOlderEntry) {
  // The bound is inclusive: 1024 bytes are stored, 1025 are not.
  auto store = Open({.MaxBodyBytes = 1024});
  ASSERT_TRUE(store->Put("k", SampleEntry(std::string(1024, 'a')), 60s).has_value());
  EXPECT_TRUE(store->Get("k")->has_value()) << "a body at the bound is stored";
  ASSERT_TRUE(store->Put("k", SampleEntry(std::string(1025, 'a')), 60s).has_value());
  // The Put above succeeded without storing. The older 1024-byte body has to go as well, since it
  // no longer matches what the caller last put.
  EXPECT_EQ(*store->Get("k"), std::nullopt);
  auto exists = server_->Command({"EXISTS", "tessary:k"});
  ASSERT_TRUE(exists);
  // Confirms that the key is gone from the server and not merely hidden by Get.
  EXPECT_EQ(exists->integer, 0);

  auto defaults = Open();
  ASSERT_TRUE(defaults->Put("big", SampleEntry(std::string((64 << 20) + 1, 'a')), 60s).has_value());
  EXPECT_EQ(*defaults->Get("big"), std::nullopt) << "the default bound is 64 MiB";
}

TEST(RedisStoreCredentials, LogInAndNeverShowThePassword) {
  if (!RedisServer::Available()) GTEST_SKIP() << RedisServer::kSkipMessage;
  // Sets a password for the default user and adds a second user, alice, who may use all keys,
  // channels and commands.
  RedisServer server(
      {"--requirepass", "Def4ult-pw", "--user", "alice", "on", ">Al1ce-pw", "~*", "&*", "+@all"});
  struct Case {
    std::string Credentials;
    bool Works;
  };
  // A login without a name is for the default user. The third case spells one letter as %63, which
  // decodes to "c" and so to the same password. The fifth gives alice the other user's password,
  // and the last does not log in at all.
  const std::vector<Case> cases = {
      {":Def4ult-pw@", true},        {"alice:Al1ce-pw@", true},    {"alice:Al1%63e-pw@", true},
      {":wrong-Def4ult-pw@", false}, {"alice:Def4ult-pw@", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Credentials);
    // Opening succeeds for wrong credentials too; the refusal shows up in the calls that follow.
    auto store = OpenRedisStore({.URL = server.URL(0, c.Credentials)});
    ASSERT_TRUE(store.has_value()) << store.error().Message();
    EXPECT_EQ((*store)->Describe(), server.URL());
    auto put = (*store)->Put("k", SampleEntry(), 60s);
    auto got = (*store)->Get("k");
    if (c.Works) {
      ASSERT_TRUE(put.has_value()) << put.error().Message();
      ASSERT_TRUE(got.has_value() && got->has_value());
      continue;
    }
    ASSERT_FALSE(put.has_value());
    ASSERT_FALSE(got.has_value());
    for (const auto& message : {put.error().Message(), got.error().Message()}) {
      // The message still says which server refused, in the form without credentials. The short
      // fragments checked below also match the wrong password and the escaped spelling.
      EXPECT_THAT(message, HasSubstr(server.URL()));
      EXPECT_THAT(message, Not(HasSubstr("Def4ult")));
      EXPECT_THAT(message, Not(HasSubstr("Al1")));
    }
  }
}

TEST_F(RedisStoreTest, ServerGoneMidRunFailsFastAndWorksAgainOnceBack) {
  auto store = Open({.Timeout = 500ms});
  ASSERT_TRUE(store->Put("k", SampleEntry(), 60s).has_value());

  // The second round runs on the same store, so it also shows that recovering once leaves the
  // store able to recover again.
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "killed" : "stopped");
    if (crash) {
      server_->Kill();
    } else {
      server_->Stop();
    }
    // Every call fails, none hangs or takes the process down. The first goes out on the pooled
    // connection to the dead peer: a write larger than the socket's buffers, which raises
    // SIGPIPE.
    EXPECT_FALSE(store->Put("big", SampleEntry(std::string(16 << 20, 'x')), 60s).has_value());
    // Repeated calls while the server is down have to fail with a message that names it, whether
    // they tried to connect or were refused at once during the back-off.
    for (int i = 0; i < 20; ++i) {
      auto got = store->Get("k");
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error().Message(), HasSubstr(server_->URL()));
    }
    EXPECT_FALSE(store->Remove("k").has_value());

    server_->Restart();
    // The store tries again within a second of the last failure.
    Result<void> put = std::unexpected(MakePlainError("not tried"));
    // Sleeps for at most 60 times 50 ms, about 3 s, which is well beyond the back-off. The loop
    // ends at the first Put that succeeds.
    for (int i = 0; i < 60 && !put; ++i) {
      put = store->Put("k", SampleEntry(), 60s);
      if (!put) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(put.has_value()) << put.error().Message();
    // Reads what the loop has just written, so the check does not depend on data outliving the
    // restart.
    auto got = store->Get("k");
    ASSERT_TRUE(got.has_value() && got->has_value());
  }
}

TEST_F(RedisStoreTest, PooledConnectionsSurviveARestartWithoutAFailedCall) {
  auto store = Open();
  ASSERT_TRUE(store->Put("k", SampleEntry(), 60s).has_value());
  // No call is made while the server is down, so the store has seen no failure and no back-off is
  // running when the next Put arrives.
  server_->Stop();
  server_->Restart();
  // The idle connection is dead; the call goes through on a new one.
  ASSERT_TRUE(store->Put("k", SampleEntry(), 60s).has_value());
  EXPECT_TRUE(store->Get("k")->has_value());
}

TEST_F(RedisStoreTest, ServerThatStopsAnsweringTimesOut) {
  auto store = Open({.Timeout = 200ms});
  ASSERT_TRUE(store->Put("k", SampleEntry(), 60s).has_value());
  server_->Pause();
  // This call goes out on a connection that is still open but gets no reply, so only the 200 ms
  // timeout can end it.
  auto got = store->Get("k");
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Message(), HasSubstr("timed out"));
  // Meanwhile the store fails fast rather than waiting out the timeout on every call.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(store->Get("k").has_value());
  server_->Resume();
  Result<std::optional<CacheEntry>> back = std::unexpected(MakePlainError("not tried"));
  for (int i = 0; i < 60 && !back; ++i) {
    back = store->Get("k");
    if (!back) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // The server was paused and not restarted, so the entry stored before the pause is still there.
  EXPECT_TRUE(back->has_value());
}

// A listener that accepts and at once closes every connection, counting them: a server that is
// there but broken.
class SlammingListener {
 public:
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  SlammingListener() {
    const testing::LoopbackSocket bound = testing::BindLoopbackSocket();
    fd_ = bound.fd;
    port_ = bound.port;
    ::listen(fd_, 64);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // A failed accept or a set stop flag ends the thread. A connection that arrives during
        // shutdown is closed but not counted.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        // Counts before closing, so a client that has seen its connection close is already
        // included in the number.
        ++accepted_;
        ::close(c);
      }
    });
  }
  ~SlammingListener() {
    // The order matters: the flag is set first, the shutdown then wakes the blocked accept, and
    // the descriptor is closed only after the join, so the thread never uses a number the system
    // may have handed out again.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Atomic because the test reads it while the accepting thread is still running.
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST(RedisStoreBackoff, ABrokenServerIsNotRedialledOnEveryCall) {
  SlammingListener listener;
  auto store = OpenRedisStore({.URL = testing::LoopbackRedisURL(listener.Port())});
  ASSERT_TRUE(store.has_value());
  for (int i = 0; i < 50; ++i) {
    auto got = (*store)->Get("k");
    ASSERT_FALSE(got.has_value());
  }
  // One connection, and perhaps one more if the calls straddled the end of a back-off second.
  EXPECT_LE(listener.Accepted(), 2);
  // Shows that the calls really reached the listener; failing before any connection would satisfy
  // the upper bound too.
  EXPECT_GE(listener.Accepted(), 1);
}

TEST(RedisStoreConcurrency, ThreadsShareOneStoreWithoutTornEntries) {
  if (!RedisServer::Available()) GTEST_SKIP() << RedisServer::kSkipMessage;
  RedisServer server;
  // Uses database 1, so choosing a database other than the default is exercised on each connection
  // the threads open.
  auto store = OpenRedisStore({.URL = server.URL(1)});
  ASSERT_TRUE(store.has_value());
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run. The rest is shared
    // by reference and outlives them because of the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Four keys for eight threads, so writers and readers keep meeting on the same ones.
        const std::string key = "shared" + std::to_string(i % 4);
        // Each writer's body says who wrote it; so does a header: a mix of two writers shows.
        const std::string who = std::to_string(t) + "/" + std::to_string(i);
        // Length and letter depend on the thread: thread 3 in round 5 writes 2300 times "d" and
        // then "3/5". Different lengths make a mix of two bodies easier to notice.
        CacheEntry e = SampleEntry(std::string(2000 + t * 100, static_cast<char>('a' + t)) + who);
        e.Headers.emplace_back("X-Who", who);
        if (!(*store)->Put(key, e, 60s)) ++failures;
        auto got = (*store)->Get(key);
        if (!got) {
          ++failures;
        } else if (got->has_value()) {
          // The entry may well be another thread's, written between this Put and this Get. That
          // counts as a hit as long as it is whole.
          ++hits;
          const CacheEntry& g = **got;
          // X-Who was added last, so the last header must equal the end of the body. A body from
          // one writer with headers from another fails this.
          if (g.Headers.empty() || !g.Body.ends_with(g.Headers.back().second)) ++torn;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // Each Get follows a Put of the same key, nothing is removed and 60 s do not run out, so all 8 *
  // 60 = 480 reads have to find an entry.
  EXPECT_EQ(hits.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace tessary
