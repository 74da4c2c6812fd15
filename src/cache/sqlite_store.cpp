// The SQLite store: one database file in WAL mode, shared by the threads of a process through a
// small pool of connections (one per thread at a time, none held across a network request) and by
// processes through SQLite's own file locks. Metadata and bodies live in separate tables, so that
// recording a hit rewrites a small row and never a body. Every body is stored with its length and
// a checksum, and every row with a checksum of its fields: a damaged entry is dropped and reported,
// never served.
//
// The file is recognised by its application_id and schema version. A fresh (empty) file gets the
// schema; a file of another application or schema version is left untouched and every call on it
// fails, which the cache reports once and treats as a miss. Nothing is ever deleted or recreated:
// the path may name a file that is not ours, and other processes may have it open.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/http_rules.hpp"
#include "tessary/cache.hpp"

namespace tessary {
namespace {

// "TESS": tells our files from other SQLite databases.
constexpr std::int32_t kApplicationID = 0x54455353;
constexpr std::int32_t kSchemaVersion = 1;
// Idle connections kept for reuse; more threads than this open and close their own.
constexpr std::size_t kMaxIdleConnections = 16;

constexpr const char* kSchema = R"sql(
CREATE TABLE entries (
  id INTEGER PRIMARY KEY,        -- StableHash of the key
  key TEXT NOT NULL,             -- compared on every read: equal hashes never share an entry
  status INTEGER NOT NULL,
  headers BLOB NOT NULL,
  body_size INTEGER NOT NULL,
  body_hash INTEGER NOT NULL,
  stored_at INTEGER NOT NULL,    -- microseconds since the epoch, as the three below
  fresh_until INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  last_used INTEGER NOT NULL,
  row_hash INTEGER NOT NULL      -- over every field above
);
CREATE INDEX entries_last_used ON entries(last_used);
CREATE INDEX entries_expires_at ON entries(expires_at);
CREATE TABLE bodies (id INTEGER PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE totals (id INTEGER PRIMARY KEY CHECK (id = 0), bytes INTEGER NOT NULL);
INSERT INTO totals VALUES (0, 0);
)sql";

std::int64_t Micros(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
std::chrono::system_clock::time_point FromMicros(std::int64_t us) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::microseconds(us)));
}

void PutU32(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// Headers as a sequence of (length, bytes) pairs, lengths as four little-endian bytes.
std::string EncodeHeaders(const Headers& headers) {
  std::string out;
  for (const auto& [name, value] : headers) {
    PutU32(out, name.size());
    out += name;
    PutU32(out, value.size());
    out += value;
  }
  return out;
}

std::optional<Headers> DecodeHeaders(std::string_view data) {
  Headers headers;
  auto take = [&](std::string& out) {
    if (data.size() < 4) return false;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= std::uint32_t{static_cast<unsigned char>(data[i])} << (8 * i);
    data.remove_prefix(4);
    if (n > data.size()) return false;
    out.assign(data.substr(0, n));
    data.remove_prefix(n);
    return true;
  };
  while (!data.empty()) {
    std::string name, value;
    if (!take(name) || !take(value)) return std::nullopt;
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

std::int64_t RowHash(std::string_view key, int status, std::string_view headers,
                     std::int64_t body_size, std::int64_t body_hash, std::int64_t stored_at,
                     std::int64_t fresh_until, std::int64_t expires_at) {
  std::string fields;
  PutU32(fields, key.size());
  fields += key;
  PutU32(fields, headers.size());
  fields += headers;
  for (std::int64_t n :
       {std::int64_t{status}, body_size, body_hash, stored_at, fresh_until, expires_at}) {
    for (int i = 0; i < 8; ++i)
      fields += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xFF);
  }
  return static_cast<std::int64_t>(cache::StableHash(fields, 1));
}

std::int64_t BodyHash(std::string_view body) {
  return static_cast<std::int64_t>(cache::StableHash(body, 2));
}

std::int64_t KeyID(std::string_view key) {
  return static_cast<std::int64_t>(cache::StableHash(key));
}

// Creates the missing directories of `dir` with mode 0700; existing ones are left as they are.
std::optional<std::string> MakeDirectories(const std::string& dir) {
  if (dir.empty()) return std::nullopt;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return "not a directory: " + dir;
  }
  if (const auto slash = dir.find_last_of('/'); slash != std::string::npos && slash > 0) {
    if (auto err = MakeDirectories(dir.substr(0, slash))) return err;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create directory " + dir + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

// One connection and its prepared statements. Used by one thread at a time.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  sqlite3* DB() const { return db_; }

  Error Fail(std::string_view what) const {
    return MakePlainError(std::string(what) + ": " + sqlite3_errmsg(db_));
  }

  // The statement for `sql` (a string literal: its address is the cache key), reset and ready
  // for new bindings.
  Result<sqlite3_stmt*> Prepare(const char* sql) {
    for (auto& [text, stmt] : statements_) {
      if (text == sql) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return stmt;
      }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return std::unexpected(Fail("prepare"));
    }
    statements_.emplace_back(sql, stmt);
    return stmt;
  }

  // Runs `sql` (no results wanted, no parameters).
  Result<void> Exec(const char* sql) {
    auto stmt = Prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    const int rc = sqlite3_step(*stmt);
    sqlite3_reset(*stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(Fail(sql));
    return {};
  }

 private:
  sqlite3* db_;
  std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;
};

// Ends the transaction it was given unless Commit was called: a failure rolls everything back.
class Transaction {
 public:
  Transaction(Connection& c) : c_(c) {}
  ~Transaction() {
    if (open_) (void)c_.Exec("ROLLBACK");
  }
  Result<void> Begin(const char* sql) {
    auto r = c_.Exec(sql);
    open_ = r.has_value();
    return r;
  }
  Result<void> Commit() {
    auto r = c_.Exec("COMMIT");
    if (r) open_ = false;
    return r;
  }

 private:
  Connection& c_;
  bool open_ = false;
};

std::optional<std::int64_t> QueryInt(Connection& c, const char* sql) {
  auto stmt = c.Prepare(sql);
  if (!stmt) return std::nullopt;
  std::optional<std::int64_t> value;
  if (sqlite3_step(*stmt) == SQLITE_ROW) value = sqlite3_column_int64(*stmt, 0);
  sqlite3_reset(*stmt);
  return value;
}

// Runs a journal_mode pragma; true when the mode it reports is WAL.
bool JournalIsWAL(Connection& c, const char* sql) {
  auto stmt = c.Prepare(sql);
  if (!stmt) return false;
  bool wal = false;
  if (sqlite3_step(*stmt) == SQLITE_ROW) {
    const unsigned char* mode = sqlite3_column_text(*stmt, 0);
    wal = mode != nullptr && std::string_view(reinterpret_cast<const char*>(mode)) == "wal";
  }
  sqlite3_reset(*stmt);
  return wal;
}

class SQLiteStore final : public CacheStore {
 public:
  explicit SQLiteStore(SQLiteStoreOptions options)
      : options_(std::move(options)), description_("sqlite " + options_.Path) {}

  Result<std::optional<CacheEntry>> Get(std::string_view key) override {
    auto lease = Acquire();
    if (!lease) return std::unexpected(lease.error());
    Connection& c = **lease;
    const std::int64_t id = KeyID(key);
    const std::int64_t now = Micros(std::chrono::system_clock::now());

    CacheEntry entry;
    std::string headers_blob, stored_key;
    std::int64_t body_size = 0, body_hash = 0, stored_at = 0, fresh_until = 0, expires_at = 0,
                 last_used = 0, row_hash = 0;
    bool damaged = false;
    // One read transaction, so that the row and its body are of the same write. Returns the
    // answer when it is known before the checks below (none, an error).
    using Answer = Result<std::optional<CacheEntry>>;
    const Answer kNone{std::optional<CacheEntry>()};
    auto read = [&]() -> std::optional<Answer> {
      Transaction tx(c);
      if (auto r = tx.Begin("BEGIN"); !r) return std::unexpected(r.error());
      auto stmt = c.Prepare(
          "SELECT key, status, headers, body_size, body_hash, stored_at, fresh_until, expires_at,"
          " last_used, row_hash FROM entries WHERE id = ?");
      if (!stmt) return std::unexpected(stmt.error());
      sqlite3_bind_int64(*stmt, 1, id);
      const int rc = sqlite3_step(*stmt);
      if (rc == SQLITE_DONE) {
        sqlite3_reset(*stmt);
        return kNone;
      }
      if (rc != SQLITE_ROW) {
        Error err = c.Fail("reading an entry");
        sqlite3_reset(*stmt);
        return std::unexpected(err);
      }
      auto text = [&](int col) {
        const void* p = sqlite3_column_blob(*stmt, col);
        return std::string(static_cast<const char*>(p), p ? sqlite3_column_bytes(*stmt, col) : 0);
      };
      stored_key = text(0);
      entry.StatusCode = sqlite3_column_int(*stmt, 1);
      headers_blob = text(2);
      body_size = sqlite3_column_int64(*stmt, 3);
      body_hash = sqlite3_column_int64(*stmt, 4);
      stored_at = sqlite3_column_int64(*stmt, 5);
      fresh_until = sqlite3_column_int64(*stmt, 6);
      expires_at = sqlite3_column_int64(*stmt, 7);
      last_used = sqlite3_column_int64(*stmt, 8);
      row_hash = sqlite3_column_int64(*stmt, 9);
      sqlite3_reset(*stmt);
      if (stored_key != key || expires_at <= now) {
        return kNone;
      }
      if (RowHash(stored_key, entry.StatusCode, headers_blob, body_size, body_hash, stored_at,
                  fresh_until, expires_at) != row_hash) {
        damaged = true;
        return std::nullopt;
      }
      // The body straight from its pages into the string: one copy, however large.
      sqlite3_blob* blob = nullptr;
      if (sqlite3_blob_open(c.DB(), "main", "bodies", "data", id, 0, &blob) != SQLITE_OK) {
        // Its message goes with the handle.
        Error err = c.Fail("reading a body");
        sqlite3_blob_close(blob);
        return std::unexpected(err);
      }
      const int size = sqlite3_blob_bytes(blob);
      if (size != body_size) {
        sqlite3_blob_close(blob);
        damaged = true;
        return std::nullopt;
      }
      std::optional<Error> read_error;
      // The size passed back is `size`, not the callback's second argument: GCC 12's library
      // passes the grown capacity there.
      entry.Body.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* p, std::size_t) {
        if (sqlite3_blob_read(blob, p, size, 0) != SQLITE_OK) read_error = c.Fail("reading a body");
        return static_cast<std::size_t>(size);
      });
      sqlite3_blob_close(blob);
      if (read_error) return std::unexpected(*read_error);
      if (auto r = tx.Commit(); !r) return std::unexpected(r.error());
      return std::nullopt;
    };
    if (auto answer = read()) return std::move(*answer);
    if (damaged) return Corrupt(c, id);
    auto headers = DecodeHeaders(headers_blob);
    if (BodyHash(entry.Body) != body_hash || !headers) return Corrupt(c, id);
    entry.Headers = std::move(*headers);
    entry.StoredAt = FromMicros(stored_at);
    entry.FreshUntil = FromMicros(fresh_until);
    // A hit records its time only when the recorded one is older than the resolution: one small
    // write per entry and interval, not one per hit.
    const std::int64_t resolution =
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::clamp(options_.LastUseResolution, std::chrono::seconds(0), cache::kMaxLifetime))
            .count();
    if (now - last_used >= resolution) Touch(c, id, now);
    return std::optional<CacheEntry>(std::move(entry));
  }

  Result<void> Put(std::string_view key, const CacheEntry& entry,
                   std::chrono::seconds keep_for) override {
    if (entry.Body.size() > options_.MaxBytes) return Remove(key);
    auto lease = Acquire();
    if (!lease) return std::unexpected(lease.error());
    Connection& c = **lease;
    const std::int64_t id = KeyID(key);
    const std::string headers = EncodeHeaders(entry.Headers);
    const auto body_size = static_cast<std::int64_t>(entry.Body.size());
    const std::int64_t body_hash = BodyHash(entry.Body);
    const std::int64_t now = Micros(std::chrono::system_clock::now());
    const std::int64_t stored_at = Micros(entry.StoredAt);
    const std::int64_t fresh_until = Micros(entry.FreshUntil);
    const std::int64_t expires_at =
        now + std::chrono::duration_cast<std::chrono::microseconds>(keep_for).count();
    const std::int64_t row_hash = RowHash(key, entry.StatusCode, headers, body_size, body_hash,
                                          stored_at, fresh_until, expires_at);

    Transaction tx(c);
    if (auto r = tx.Begin("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    std::optional<std::pair<std::int64_t, std::int64_t>> old;  // its body's size and hash
    {
      auto stmt = c.Prepare("SELECT body_size, body_hash FROM entries WHERE id = ?");
      if (!stmt) return std::unexpected(stmt.error());
      sqlite3_bind_int64(*stmt, 1, id);
      if (sqlite3_step(*stmt) == SQLITE_ROW) {
        old.emplace(sqlite3_column_int64(*stmt, 0), sqlite3_column_int64(*stmt, 1));
      }
      sqlite3_reset(*stmt);
    }
    // A revalidated entry keeps its body: only its row is written again.
    const bool same_body = old && old->first == body_size && old->second == body_hash;
    if (old && !same_body) {
      if (auto r = DeleteEntry(c, id); !r) return std::unexpected(r.error());
    }
    {
      auto stmt = c.Prepare(
          "INSERT OR REPLACE INTO entries (id, key, status, headers, body_size, body_hash,"
          " stored_at, fresh_until, expires_at, last_used, row_hash)"
          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      if (!stmt) return std::unexpected(stmt.error());
      sqlite3_bind_int64(*stmt, 1, id);
      sqlite3_bind_text(*stmt, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_int(*stmt, 3, entry.StatusCode);
      sqlite3_bind_blob(*stmt, 4, headers.data(), static_cast<int>(headers.size()), SQLITE_STATIC);
      sqlite3_bind_int64(*stmt, 5, body_size);
      sqlite3_bind_int64(*stmt, 6, body_hash);
      sqlite3_bind_int64(*stmt, 7, stored_at);
      sqlite3_bind_int64(*stmt, 8, fresh_until);
      sqlite3_bind_int64(*stmt, 9, expires_at);
      sqlite3_bind_int64(*stmt, 10, now);
      sqlite3_bind_int64(*stmt, 11, row_hash);
      const int rc = sqlite3_step(*stmt);
      sqlite3_reset(*stmt);
      if (rc != SQLITE_DONE) return std::unexpected(c.Fail("storing an entry"));
    }
    if (!same_body) {
      auto stmt = c.Prepare("INSERT INTO bodies (id, data) VALUES (?, ?)");
      if (!stmt) return std::unexpected(stmt.error());
      sqlite3_bind_int64(*stmt, 1, id);
      sqlite3_bind_blob64(*stmt, 2, entry.Body.data(), entry.Body.size(), SQLITE_STATIC);
      const int rc = sqlite3_step(*stmt);
      sqlite3_reset(*stmt);
      if (rc != SQLITE_DONE) return std::unexpected(c.Fail("storing a body"));
      if (auto r = AddTotal(c, body_size); !r) return std::unexpected(r.error());
      if (auto r = Evict(c, id, now); !r) return std::unexpected(r.error());
    }
    auto committed = tx.Commit();
    return committed;
  }

  Result<void> Remove(std::string_view key) override {
    auto lease = Acquire();
    if (!lease) return std::unexpected(lease.error());
    Connection& c = **lease;
    const std::int64_t id = KeyID(key);
    Transaction tx(c);
    if (auto r = tx.Begin("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    // Under the key's id only when it is this key: another key with the same hash stays.
    auto stmt = c.Prepare("SELECT key FROM entries WHERE id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    sqlite3_bind_int64(*stmt, 1, id);
    bool ours = false;
    if (sqlite3_step(*stmt) == SQLITE_ROW) {
      const void* p = sqlite3_column_blob(*stmt, 0);
      ours = std::string_view(static_cast<const char*>(p),
                              p ? sqlite3_column_bytes(*stmt, 0) : 0) == key;
    }
    sqlite3_reset(*stmt);
    if (ours) {
      if (auto r = DeleteEntry(c, id); !r) return std::unexpected(r.error());
    }
    return tx.Commit();
  }

  std::string Describe() const override { return description_; }

 private:
  // A connection borrowed from the pool, given back when the lease ends.
  class Lease {
   public:
    Lease(SQLiteStore& store, std::unique_ptr<Connection> c) : store_(&store), c_(std::move(c)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (c_ == nullptr) return;
      std::lock_guard lock(store_->mu_);
      if (store_->idle_.size() < kMaxIdleConnections) store_->idle_.push_back(std::move(c_));
    }
    Connection& operator*() const { return *c_; }

   private:
    SQLiteStore* store_;
    std::unique_ptr<Connection> c_;
  };

  // A connection of the pool, or a new one (directory, file and schema made or checked).
  Result<Lease> Acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        std::unique_ptr<Connection> c = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(c));
      }
    }
    auto c = Open();
    if (!c) return std::unexpected(c.error());
    return Lease(*this, std::move(*c));
  }

  // Drops a damaged entry (best effort) and says so; the caller fetches afresh.
  Result<std::optional<CacheEntry>> Corrupt(Connection& c, std::int64_t id) {
    Transaction tx(c);
    if (tx.Begin("BEGIN IMMEDIATE") && DeleteEntry(c, id)) (void)tx.Commit();
    return std::unexpected(MakePlainError("damaged entry dropped"));
  }

  Result<void> DeleteEntry(Connection& c, std::int64_t id) {
    auto size = c.Prepare("SELECT body_size FROM entries WHERE id = ?");
    if (!size) return std::unexpected(size.error());
    sqlite3_bind_int64(*size, 1, id);
    std::int64_t bytes = 0;
    if (sqlite3_step(*size) == SQLITE_ROW) bytes = sqlite3_column_int64(*size, 0);
    sqlite3_reset(*size);
    for (const char* sql :
         {"DELETE FROM entries WHERE id = ?", "DELETE FROM bodies WHERE id = ?"}) {
      auto stmt = c.Prepare(sql);
      if (!stmt) return std::unexpected(stmt.error());
      sqlite3_bind_int64(*stmt, 1, id);
      const int rc = sqlite3_step(*stmt);
      sqlite3_reset(*stmt);
      if (rc != SQLITE_DONE) return std::unexpected(c.Fail("removing an entry"));
    }
    return AddTotal(c, -bytes);
  }

  Result<void> AddTotal(Connection& c, std::int64_t delta) {
    auto stmt = c.Prepare("UPDATE totals SET bytes = max(bytes + ?, 0) WHERE id = 0");
    if (!stmt) return std::unexpected(stmt.error());
    sqlite3_bind_int64(*stmt, 1, delta);
    const int rc = sqlite3_step(*stmt);
    sqlite3_reset(*stmt);
    if (rc != SQLITE_DONE) return std::unexpected(c.Fail("counting stored bytes"));
    return {};
  }

  // Brings the stored bodies under MaxBytes: entries past their lifetime first, then the least
  // recently used ones; the entry just stored (`keep`) stays.
  Result<void> Evict(Connection& c, std::int64_t keep, std::int64_t now) {
    const auto max = static_cast<std::int64_t>(
        std::min<std::uint64_t>(options_.MaxBytes, std::uint64_t{INT64_MAX}));
    for (const char* sql : {"SELECT id FROM entries WHERE expires_at <= ?2 AND id != ?1 LIMIT 64",
                            "SELECT id FROM entries WHERE id != ?1 ORDER BY last_used LIMIT 64"}) {
      while (true) {
        auto total = QueryInt(c, "SELECT bytes FROM totals WHERE id = 0");
        if (!total) return std::unexpected(c.Fail("counting stored bytes"));
        if (*total <= max) return {};
        auto stmt = c.Prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        sqlite3_bind_int64(*stmt, 1, keep);
        sqlite3_bind_int64(*stmt, 2, now);
        std::vector<std::int64_t> ids;
        while (sqlite3_step(*stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(*stmt, 0));
        sqlite3_reset(*stmt);
        if (ids.empty()) break;
        for (std::int64_t id : ids) {
          if (auto r = DeleteEntry(c, id); !r) return r;
          auto left = QueryInt(c, "SELECT bytes FROM totals WHERE id = 0");
          if (left && *left <= max) return {};
        }
      }
    }
    return {};
  }

  // Records a hit's time, when no other writer is in the way: a hit never waits for the lock.
  void Touch(Connection& c, std::int64_t id, std::int64_t now) {
    auto stmt = c.Prepare("UPDATE entries SET last_used = ? WHERE id = ?");
    if (!stmt) return;
    sqlite3_busy_timeout(c.DB(), 0);
    sqlite3_bind_int64(*stmt, 1, now);
    sqlite3_bind_int64(*stmt, 2, id);
    (void)sqlite3_step(*stmt);
    sqlite3_reset(*stmt);
    sqlite3_busy_timeout(c.DB(), BusyMillis());
  }

  int BusyMillis() const {
    return static_cast<int>(std::clamp<std::int64_t>(options_.BusyTimeout.count(), 0, INT32_MAX));
  }

  Result<std::unique_ptr<Connection>> Open() {
    const std::string& path = options_.Path;
    if (const auto slash = path.find_last_of('/'); slash != std::string::npos && slash > 0) {
      if (auto err = MakeDirectories(path.substr(0, slash))) {
        return std::unexpected(MakePlainError(*err));
      }
    }
    // Created here with mode 0600, as SQLite would use 0644; its -wal and -shm files take the
    // database file's mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      return std::unexpected(MakePlainError("cannot open " + path + ": " + std::strerror(errno)));
    }
    ::close(fd);

    // Debian's SQLite reads URIs in every open, so "file:x?mode=memory" would be a URI whose
    // options change what is opened, and ":memory:" no file at all; a path is meant as a file name
    // only, which "./" in front of a relative one makes it.
    const std::string name = path.starts_with('/') ? path : "./" + path;
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto c = std::make_unique<Connection>(db);  // closes `db` also when opening failed
    if (rc != SQLITE_OK) return std::unexpected(c->Fail("open"));
    sqlite3_busy_timeout(db, BusyMillis());
    if (auto r = Check(*c); !r) return std::unexpected(r.error());
    return c;
  }

  struct FileState {
    std::int64_t app = 0, version = 0, tables = 0;
    bool Fresh() const { return app == 0 && version == 0 && tables == 0; }
  };

  // What the file holds, read in the caller's transaction so that the three agree.
  static Result<FileState> ReadState(Connection& c) {
    auto app = QueryInt(c, "PRAGMA application_id");
    auto version = QueryInt(c, "PRAGMA user_version");
    auto tables = QueryInt(c, "SELECT count(*) FROM sqlite_schema");
    if (!app || !version || !tables) return std::unexpected(c.Fail("reading the file"));
    return FileState{*app, *version, *tables};
  }

  // Whether the file is one of ours of this schema version (or fresh, when that is allowed).
  static Result<void> Usable(const FileState& s) {
    if (s.Fresh()) return {};
    if (s.app != kApplicationID) {
      return std::unexpected(MakePlainError("not a tessary cache file"));
    }
    if (s.version != kSchemaVersion) {
      return std::unexpected(MakePlainError("cache schema version " + std::to_string(s.version) +
                                            ", this build reads version " +
                                            std::to_string(kSchemaVersion)));
    }
    return {};
  }

  // Makes the schema in a fresh file, or checks that the file holds ours.
  Result<void> Check(Connection& c) {
    Result<FileState> state;
    {
      Transaction tx(c);
      if (auto r = tx.Begin("BEGIN"); !r) return r;
      state = ReadState(c);
      if (!state) return std::unexpected(state.error());
      if (auto r = tx.Commit(); !r) return r;
    }
    if (auto r = Usable(*state); !r) return r;
    // A larger page suits bodies of megabytes; it must be set before the first table exists.
    if (state->Fresh()) (void)c.Exec("PRAGMA page_size = 16384");
    // Asked first: switching needs a moment without other connections, which a busy file may not
    // give. Once one connection has switched the file, it stays in WAL mode for all.
    if (!JournalIsWAL(c, "PRAGMA journal_mode")) (void)JournalIsWAL(c, "PRAGMA journal_mode = WAL");
    // NORMAL syncs at checkpoints only, which may lose the last entries on a power cut but never
    // damages the file.
    if (auto r = c.Exec("PRAGMA synchronous = NORMAL"); !r) return r;
    (void)c.Exec("PRAGMA mmap_size = 268435456");
    if (!state->Fresh()) return {};

    // Another process may be making the schema at the same time: decided under the write lock.
    Transaction tx(c);
    if (auto r = tx.Begin("BEGIN IMMEDIATE"); !r) return r;
    state = ReadState(c);
    if (!state) return std::unexpected(state.error());
    if (auto r = Usable(*state); !r) return r;
    if (!state->Fresh()) return tx.Commit();
    if (sqlite3_exec(c.DB(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(c.Fail("creating the schema"));
    }
    const std::string ids = "PRAGMA application_id = " + std::to_string(kApplicationID) +
                            "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (sqlite3_exec(c.DB(), ids.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(c.Fail("creating the schema"));
    }
    return tx.Commit();
  }

  const SQLiteStoreOptions options_;
  const std::string description_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

Result<std::shared_ptr<CacheStore>> OpenSQLiteStore(SQLiteStoreOptions options) {
  if (options.Path.empty()) return std::unexpected(MakePlainError("cache path is empty"));
  return std::make_shared<SQLiteStore>(std::move(options));
}

std::string DefaultCachePath() {
  // Relative values are ignored, as the XDG base directory rules say.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/tessary/cache.db";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.cache/tessary/cache.db";
}

}  // namespace tessary
