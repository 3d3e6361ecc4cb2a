/*
 * Opens a database file, prepares one statement at a time and steps through its rows. query()
 * turns the typed marks into plain parameters, binds the values and either runs the statement or
 * leaves it for next(), after which the column readers apply to the current row. Each new query
 * discards the statement before it, and close() leaves the object answering false or empty values.
 */
#include "Classes/shell/diagnostics/sqlite.h"

#include "platform/foundation/appfolders.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace shell {

std::unique_ptr<SQLite> SQLite::open(const QString& fileName, const QString& sourceDir) {
    const QString target = platform::AppFolders::documentsPath(fileName);
    // An existing file is never copied over, so what was written to it earlier stays.
    if (!QFile::exists(target)) {
        const QString source = QDir(sourceDir).filePath(fileName);
        if (!QFile::copy(source, target)) {
            return nullptr;
        }
        // A copy out of the resources is read-only; the database must be writable.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    sqlite3* database = nullptr;
    if (sqlite3_open(QFile::encodeName(target).constData(), &database) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(database);
        return nullptr;
    }
    sqlite3_busy_timeout(database, kBusyTimeoutMs);
    return std::unique_ptr<SQLite>(new SQLite(database));
}

// The result of the query is not passed on: a non-null return means only that the database opened.
std::unique_ptr<SQLite> SQLite::db(const QString& fileName, const QString& query, const QVariantList& args) {
    auto wrapper = open(fileName);
    if (wrapper) {
        wrapper->query(query, args);
    }
    return wrapper;
}

bool SQLite::fastQuery(const QString& fileName, const QString& query, const QVariantList& args) {
    auto wrapper = open(fileName);
    if (!wrapper) {
        return false;
    }
    const bool ok = wrapper->query(query, args);
    wrapper->close();
    return ok;
}

SQLite::~SQLite() {
    close();
}

// "a=?i AND b=?s" becomes "a=? AND b=?". Just one letter goes after each mark, and a "?" followed
// by anything else stays as it is.
QString SQLite::plainSql(const QString& query) {
    QString sql;
    sql.reserve(query.size());
    for (qsizetype i = 0; i < query.size(); ++i) {
        sql.append(query.at(i));
        if (query.at(i) == QLatin1Char('?') && i + 1 < query.size() && query.at(i + 1).isLetter()) {
            ++i;
        }
    }
    return sql;
}

bool SQLite::query(const QString& text, const QVariantList& args) {
    finalize();
    if (!database_) {
        return false;
    }
    // UTF-8 throughout, so a text such as U+0127 stays itself and never becomes a quote.
    const QByteArray sql = plainSql(text).toUtf8();
    if (sqlite3_prepare_v2(database_, sql.constData(), int(sql.size()), &answer_, nullptr) != SQLITE_OK) {
        finalize();
        return false;
    }
    // SQLite numbers every "?", so each mark binds at its own position: an unknown mark leaves its
    // parameter NULL without moving the values after it.
    int parameter = 0;
    // Counts the values used, apart from the parameters: for "?i, ?x, ?s" with the values 7 and
    // "a", parameter 1 gets 7, parameter 2 stays NULL and parameter 3 gets "a".
    qsizetype argument = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('?')) {
            continue;
        }
        ++parameter;
        const QChar kind = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (kind == QLatin1Char('i')) {
            // value() answers an invalid QVariant past the end of the list, so a missing argument
            // binds 0 here and an empty text below.
            sqlite3_bind_int(answer_, parameter, args.value(argument++).toInt());
        } else if (kind == QLatin1Char('s')) {
            const QByteArray value = args.value(argument++).toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `value` ends with
            // this block while the statement runs later.
            sqlite3_bind_text(answer_, parameter, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
    }
    // Whether rows follow is the statement's answer, not the spelling of its first word.
    if (sqlite3_column_count(answer_) > 0) {
        return true;
    }
    if (sqlite3_step(answer_) != SQLITE_DONE) {
        return false;
    }
    // SQLite keeps this number per connection, so an UPDATE or DELETE leaves the id of the last
    // INSERT in place.
    lastId_ = std::uint64_t(sqlite3_last_insert_rowid(database_));
    return true;
}

bool SQLite::next() {
    if (!answer_) {
        return false;
    }
    // The busy time-out bounds the wait; a database still busy after it ends the rows.
    if (sqlite3_step(answer_) == SQLITE_ROW) {
        return true;
    }
    // After the reset, another call of next() would begin at the first row again.
    sqlite3_reset(answer_);
    return false;
}

int SQLite::columnAsInt(int column) const {
    return answer_ ? sqlite3_column_int(answer_, column) : 0;
}

QString SQLite::columnAsString(int column) const {
    if (!answer_) {
        return {};
    }
    // The text is fetched before its length: this call may convert the value to UTF-8, and the
    // byte count must be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(answer_, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(answer_, column)) : QString();
}

// The callbacks read the current row through the column readers. `row` must not run another query
// on this object, as that would replace the statement being stepped.
void SQLite::processUsingBlock(const std::function<void(int)>& row, const std::function<void()>& noRows) {
    int index = 0;
    while (next()) {
        row(index++);
    }
    if (index == 0 && noRows) {
        noRows();
    }
    close();
}

QStringList SQLite::tables() {
    QStringList names;
    if (!query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        return names;
    }
    while (next()) {
        const QString name = columnAsString(0);
        // SQLite reserves this prefix for its own tables, such as sqlite_sequence.
        if (!name.startsWith(QLatin1String("sqlite_"))) {
            names.append(name);
        }
    }
    return names;
}

void SQLite::reset() {
    if (answer_) {
        // A reset keeps the bound values, so next() runs the same query again.
        sqlite3_reset(answer_);
    }
}

QString SQLite::error() const {
    return database_ ? QString::fromUtf8(sqlite3_errmsg(database_)) : QStringLiteral("database closed");
}

void SQLite::finalize() {
    if (answer_) {
        sqlite3_finalize(answer_);
        answer_ = nullptr;
    }
}

// The statement goes first, since sqlite3_close refuses a connection that still has one. Both
// pointers become null, so the destructor can call this again after an explicit close.
void SQLite::close() {
    finalize();
    if (database_) {
        sqlite3_close(database_);
        database_ = nullptr;
    }
}

} // namespace shell
