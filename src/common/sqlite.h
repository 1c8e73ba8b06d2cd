// A thin RAII layer over SQLite for the program's own databases (phrases,
// history, usage): connections, prepared statements with bound parameters
// only, transactions that roll back unless committed, and one migration runner
// that tracks applied steps in `user_version`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace murmex::sqlite {

struct OpenOptions {
  bool create = true;            // create the file when it is missing
  bool read_only = false;
  int busy_timeout_ms = 5000;    // how long a statement waits for another writer
};

class Connection;

// One prepared statement. Parameters are bound by 1-based index; texts are
// copied by SQLite, so the bound views need not outlive the call.
class Statement {
 public:
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind_null(int index);

  // Binds the arguments to ?1, ?2, … in order.
  template <typename... Args>
  Status bind_all(const Args&... args) {
    Status status;
    int index = 0;
    auto one = [&](const auto& arg) {
      ++index;
      if (status.ok()) status = bind(index, arg);
    };
    (one(args), ...);
    (void)one;
    return status;
  }

  // Advances to the next row: true when a row is there, false when done.
  Result<bool> step();
  // Steps until done (for statements that return no rows).
  Status run();
  Status reset();

  int column_count() const;
  bool column_is_null(int column) const;
  // The storage class of the value in the current row.
  enum class Type { Integer, Float, Text, Blob, Null };
  Type column_type(int column) const;
  // The column's name in the result ("" when out of range).
  std::string column_name(int column) const;
  std::int64_t column_int64(int column) const;
  std::string column_text(int column) const;
  // The same text without a copy: valid until the row changes (step, reset)
  // or the value is read as another type.
  std::string_view column_text_view(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error error() const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& path, const OpenOptions& options = {});

  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs SQL text without parameters (one or more statements).
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // A statement prepared once per connection and reused (reset, bindings
  // cleared) on every later call with the same SQL text.
  Result<Statement*> cached(std::string_view sql);

  // Binds the arguments to ?1, ?2, … of a cached statement and runs it to completion.
  template <typename... Args>
  Status execute(std::string_view sql, const Args&... args) {
    auto stmt = cached(sql);
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = (*stmt)->bind_all(args...); !bound) return bound;
    return (*stmt)->run();
  }

  // The first column of the first row as an integer; an error when there is no row.
  template <typename... Args>
  Result<std::int64_t> query_int64(std::string_view sql, const Args&... args) {
    auto stmt = cached(sql);
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = (*stmt)->bind_all(args...); !bound) return std::move(bound).take_error();
    auto row = (*stmt)->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return Error{"query returned no row"};
    const std::int64_t value = (*stmt)->column_int64(0);
    (void)(*stmt)->reset();  // ends the read at once instead of at the next use
    return value;
  }

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Whether a transaction is open on this connection.
  bool in_transaction() const;

  Result<std::int64_t> user_version();
  Status set_user_version(std::int64_t version);

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Error error() const;

  sqlite3* db_;
  std::unique_ptr<std::unordered_map<std::string, Statement>> cache_;
};

enum class TransactionKind { Deferred, Immediate };

// BEGIN on construction (see `begin`), ROLLBACK on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection, TransactionKind kind = TransactionKind::Deferred);
  Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // COMMIT; when it fails the transaction is rolled back and the error returned.
  Status commit();
  void rollback();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

// Brings a database to the newest schema. `steps` are the migration steps in
// order; `user_version` counts the steps applied. All pending steps and the new
// version are applied in one transaction, so a crash leaves the old schema or
// the new one. A file whose version is above the number of steps was written
// by a newer program and is refused untouched.
Status migrate(Connection& connection, std::span<const std::string_view> steps);

}  // namespace murmex::sqlite
