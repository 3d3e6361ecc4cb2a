// A small wrapper of one SQLite database file and one prepared statement at a time. The file is copied
// on first use from the app's read-only databases into Documents and opened there. Queries carry typed
// marks, "?i" for an integer and "?s" for a text, whose values follow in order; rows are read one by one
// or handed to a callback. Used by one thread at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace shell {

class SQLite {
public:
    // Where the databases that the app carries lie.
    static inline const QString kBundledDatabases = QStringLiteral(":/databases");
    // How long a statement waits for a busy database before it fails.
    static constexpr int kBusyTimeoutMs = 5000;

    // Copies `fileName` from `sourceDir` into Documents unless it is there, then opens it; null when the
    // copy or the open fails.
    static std::unique_ptr<SQLite> open(const QString& fileName,
                                        const QString& sourceDir = kBundledDatabases);
    // Opens and runs `query`, ready for next(); null when the open fails.
    static std::unique_ptr<SQLite> db(const QString& fileName, const QString& query,
                                      const QVariantList& args = {});
    // As db(), closing the database after running (for statements without rows). False on any failure.
    static bool fastQuery(const QString& fileName, const QString& query, const QVariantList& args = {});

    ~SQLite();
    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;

    // Prepares `query` in place of the current statement and binds its marks: "?i" takes the next
    // argument as an integer, "?s" as a text; any other "?" binds nothing and takes no argument, and its
    // parameter stays NULL. A statement that returns columns waits for next(); any other runs at once.
    bool query(const QString& query, const QVariantList& args = {});
    // Steps to the next row; false at the end (the statement is then reset) or on an error.
    bool next();
    int columnAsInt(int column) const;
    // The empty text for NULL.
    QString columnAsString(int column) const;
    // Calls `row` with each row's index, `noRows` once when there was none; then closes the database.
    void processUsingBlock(const std::function<void(int)>& row, const std::function<void()>& noRows = {});
    // The names of the user's tables, in the order SQLite lists them.
    QStringList tables();

    std::uint64_t lastInsertId() const { return lastId_; }
    void reset();
    QString error() const;
    void close();

    // The SQL that SQLite gets for a query with marks: each letter after a "?" dropped.
    static QString plainSql(const QString& query);

private:
    explicit SQLite(sqlite3* database) : database_(database) {}
    void finalize();

    sqlite3* database_ = nullptr;
    sqlite3_stmt* answer_ = nullptr;
    std::uint64_t lastId_ = 0;
};

} // namespace shell
