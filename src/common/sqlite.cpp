#include "common/utf8_path.h"
#include "common/sqlite.h"

#include <climits>

#include <sqlite3.h>

namespace murmex::sqlite {
namespace {

Error db_error(sqlite3* db) {
  return Error{db ? sqlite3_errmsg(db) : "out of memory"};
}

}  // namespace

// ---- Statement -------------------------------------------------------------

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Error Statement::error() const { return db_error(db_); }

Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return error();
  return {};
}

Status Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return error();
  return {};
}

Status Statement::bind(int index, std::string_view value) {
  if (value.size() > static_cast<std::size_t>(INT_MAX)) return Error{"string or blob too big"};
  // A non-null pointer even for the empty text, so it binds as '' and not NULL.
  const char* data = value.data() ? value.data() : "";
  if (sqlite3_bind_text(stmt_, index, data, static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return error();
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return error();
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return error();
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!*row) return {};
  }
}

Status Statement::reset() {
  if (sqlite3_reset(stmt_) != SQLITE_OK) return error();
  sqlite3_clear_bindings(stmt_);
  return {};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
Statement::Type Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::string_view Statement::column_text_view(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

// ---- Connection ------------------------------------------------------------

Result<Connection> Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  // Each connection is used by one thread at a time; SQLite's own mutexes on
  // the connection are not needed.
  flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(utf8_path(path).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = db ? db_error(db) : Error{sqlite3_errstr(rc)};
    sqlite3_close(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    cache_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  cache_.reset();  // statements are finalised before their connection closes
  if (db_) sqlite3_close_v2(db_);
}

Result<Statement*> Connection::cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<std::unordered_map<std::string, Statement>>();
  const std::string key(sql);
  if (auto found = cache_->find(key); found != cache_->end()) {
    // reset() repeats the error of a failed last run; the statement is ready all the same.
    (void)found->second.reset();
    return &found->second;
  }
  auto stmt = prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  return &cache_->emplace(key, std::move(*stmt)).first->second;
}

Error Connection::error() const { return db_error(db_); }

Status Connection::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error error{message ? message : sqlite3_errmsg(db_)};
    sqlite3_free(message);
    return error;
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return Error{"statement too long"};
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return error();
  }
  if (!stmt) return Error{"empty statement"};
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Result<std::int64_t> Connection::user_version() { return query_int64("PRAGMA user_version"); }

Status Connection::set_user_version(std::int64_t version) {
  // PRAGMA takes no bound parameters; the value is a number we format ourselves.
  return exec("PRAGMA user_version = " + std::to_string(version));
}

// ---- Transaction -----------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
  if (auto begun = connection.exec(kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !begun)
    return std::move(begun).take_error();
  return Transaction(&connection);
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (!connection_) return Error{"transaction already finished"};
  Connection* connection = std::exchange(connection_, nullptr);
  auto committed = connection->exec("COMMIT");
  if (!committed && connection->in_transaction()) (void)connection->exec("ROLLBACK");
  return committed;
}

void Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection && connection->in_transaction()) (void)connection->exec("ROLLBACK");
}

// ---- migrations ------------------------------------------------------------

Status migrate(Connection& connection, std::span<const std::string_view> steps) {
  const auto known = static_cast<std::int64_t>(steps.size());
  auto version = connection.user_version();
  if (!version) return std::move(version).take_error();
  // Only a foreign or damaged file holds a negative count; there is no step to resume from.
  if (*version < 0) return make_error("database schema version {} is not valid", *version);
  if (*version > known)
    return make_error("database schema version {} is newer than this program supports ({})", *version, known);
  if (*version == known) return {};
  // The write lock is taken before the version is read again, so two processes
  // starting together cannot both apply the same steps.
  auto tx = Transaction::begin(connection, TransactionKind::Immediate);
  if (!tx) return std::move(tx).take_error();
  version = connection.user_version();
  if (!version) return std::move(version).take_error();
  if (*version < 0) return make_error("database schema version {} is not valid", *version);
  if (*version > known)
    return make_error("database schema version {} is newer than this program supports ({})", *version, known);
  for (auto step = *version; step < known; ++step) {
    if (auto applied = connection.exec(steps[static_cast<std::size_t>(step)]); !applied) return applied;
  }
  if (auto set = connection.set_user_version(known); !set) return set;
  return tx->commit();
}

}  // namespace murmex::sqlite
