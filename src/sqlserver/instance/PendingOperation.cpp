#include "sqlserver/instance/PendingOperation.h"

#include "sqlserver/instance/LockWait.h"
#include "sqlserver/text/Strings.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace sqlserver {

namespace {

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_crashHook;

// Values are written one a line: backslashes and line breaks are escaped.
std::string escape(const std::string& s)
{
    std::string r;
    for (char c : s) {
        if (c == '\\')
            r += "\\\\";
        else if (c == '\n')
            r += "\\n";
        else
            r += c;
    }
    return r;
}

std::string unescape(const std::string& s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            r += s[i] == 'n' ? '\n' : s[i];
        } else {
            r += s[i];
        }
    }
    return r;
}

std::string idText(const std::optional<FileId>& id)
{
    return id ? std::to_string(id->dev) + ":" + std::to_string(id->ino) : std::string();
}

std::optional<FileId> parseId(const std::string& s)
{
    const size_t colon = s.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return FileId{static_cast<dev_t>(std::strtoull(s.c_str(), nullptr, 10)),
                  static_cast<ino_t>(std::strtoull(s.c_str() + colon + 1, nullptr, 10))};
}

std::string serialize(const PendingRecord& r)
{
    std::string s = "op=" + escape(r.op) + "\ndatabase=" + escape(r.database) + "\ntemp=" + escape(r.temp) +
                    "\ntarget=" + escape(r.target) + "\ntarget_id=" + idText(r.targetId) +
                    "\nreplaced=" + escape(r.replaced) + "\nreplaced_id=" + idText(r.replacedId) + "\n";
    for (const auto& log : r.logs)
        s += "log=" + escape(log) + "\n";
    return s;
}

bool parse(const std::string& text, PendingRecord& r)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = unescape(line.substr(eq + 1));
        if (key == "op")
            r.op = value;
        else if (key == "database")
            r.database = value;
        else if (key == "temp")
            r.temp = value;
        else if (key == "target")
            r.target = value;
        else if (key == "target_id")
            r.targetId = parseId(value);
        else if (key == "replaced")
            r.replaced = value;
        else if (key == "replaced_id")
            r.replacedId = parseId(value);
        else if (key == "log")
            r.logs.push_back(value);
    }
    return r.op == "create" || r.op == "drop" || r.op == "restore" || r.op == "backup";
}

struct CatalogueEntry
{
    std::string name;
    std::optional<FileId> id; // of its file, when the file is there
};

// The databases master lists, with the identities of their files; false when master cannot be read.
bool readCatalogue(const InstanceConfig& config, std::vector<CatalogueEntry>& out)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(config.masterFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    setLockWait(db, kLockTimeoutMs);
    sqlite3_stmt* st = nullptr;
    bool ok =
        sqlite3_prepare_v2(db, "SELECT name, filename FROM sysdatabases", -1, &st, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const auto* file = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        out.push_back({name ? name : "", file ? fileIdOf(file) : std::nullopt});
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// The log, its index and the journal go first: none is ever left without its file.
void removeWithJournal(const std::string& path)
{
    removeCompanions(path);
    durableRemove(path);
}

// Finishes or rolls back what the record describes; false when the catalogue cannot be read (the record
// then stays for a later try).
bool resolve(const InstanceConfig& config, const PendingRecord& r)
{
    std::vector<CatalogueEntry> catalogue;
    if (!readCatalogue(config, catalogue))
        return false;
    auto owned = [&catalogue](const std::optional<FileId>& id) {
        return id && std::any_of(catalogue.begin(), catalogue.end(),
                                 [&id](const CatalogueEntry& e) { return e.id == id; });
    };
    auto registered = [&catalogue](const std::string& name) -> std::optional<FileId> {
        for (const auto& e : catalogue)
            if (equalsIgnoreCase(e.name, name))
                return e.id;
        return std::nullopt;
    };
    // A database file goes only when the instance made it and no database uses it.
    auto removeDatabaseFile = [&owned](const std::string& path, const std::optional<FileId>& expected) {
        const auto id = fileIdOf(path);
        if (id && (!expected || id == expected) && isInstanceDatabaseFile(path) && !owned(id))
            removeWithJournal(path);
    };

    if (!r.temp.empty() && isPlainFile(r.temp))
        removeWithJournal(r.temp);
    if (r.op == "create" || r.op == "restore") {
        const auto targetId = fileIdOf(r.target);
        const auto listed = registered(r.database);
        if (targetId && listed && *listed == *targetId) {
            if (!r.replaced.empty())
                removeDatabaseFile(r.replaced, r.replacedId);
        } else {
            removeDatabaseFile(r.target, std::nullopt);
            for (const auto& log : r.logs)
                if (isInstanceLogFile(log))
                    durableRemove(log);
        }
    } else if (r.op == "drop") {
        const auto listed = registered(r.database);
        if (!(listed && r.targetId && *listed == *r.targetId)) {
            removeDatabaseFile(r.target, r.targetId);
            for (const auto& log : r.logs)
                if (isInstanceLogFile(log) && config.allows(canonicalPath(log)) && !owned(fileIdOf(log)))
                    durableRemove(log);
        }
    }
    return true;
}

// The locks the operation held: taken again before its record is resolved by someone else.
bool lockFor(const InstanceConfig& config, const PendingRecord& r, LockSet& locks)
{
    if (!r.database.empty() && !locks.add(config.lockFile(r.database), DbLock::Mode::Exclusive))
        return false;
    if (!r.target.empty() && !locks.add(config.pathLockFile(r.target), DbLock::Mode::Exclusive))
        return false;
    if (r.targetId && !locks.add(config.fileLockFile(*r.targetId), DbLock::Mode::Exclusive))
        return false;
    return true;
}

bool readAll(int fd, std::string& out)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

bool LockSet::add(const std::string& lockFile, DbLock::Mode mode)
{
    DbLock lock;
    if (!lock.acquire(lockFile, mode))
        return false;
    m_locks.push_back(std::move(lock));
    return true;
}

PendingOperation::~PendingOperation()
{
    if (m_fd >= 0)
        finish();
}

bool PendingOperation::begin(const InstanceConfig& config, const PendingRecord& record, std::string& error)
{
    m_config = config;
    m_record = record;
    if (!makePrivateDirectory(config.pendingDir(), error))
        return false;
    // Written under a name recovery leaves alone, locked, synced, then given its name.
    const std::string base = temporaryPathBeside(config.pendingDir() + "/" + record.op, "record");
    const std::string tmp = base + ".tmp";
    m_path = base + ".op";
    const int fd = createExclusive(tmp);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = std::string("Cannot record the operation in ") + config.pendingDir() + ": " +
                std::strerror(errno) + ".";
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        return false;
    }
    const std::string text = serialize(record);
    std::string why;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0 ||
        !durableRename(tmp, m_path, false, why)) {
        error = "Cannot record the operation in " + config.pendingDir() + ".";
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    m_fd = fd;
    return true;
}

void PendingOperation::finish()
{
    if (m_fd < 0)
        return;
    // A record that comes back after a power cut finds its operation done and goes then: its removal
    // needs no sync.
    if (resolve(m_config, m_record))
        ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

void recoverPendingOperations(const InstanceConfig& config)
{
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(config.pendingDir(), ec)) {
        const std::string path = entry.path().string();
        const std::string ext = entry.path().extension().string();
        if ((ext != ".op" && ext != ".tmp") || entry.symlink_status(ec).type() != fs::file_type::regular)
            continue;
        // A record still being written is locked a moment later; one left by a crash is old.
        if (ext == ".tmp" && now - fs::last_write_time(entry.path(), ec) < std::chrono::minutes(1))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // its operation is under way
            continue;
        }
        std::string text;
        PendingRecord record;
        if (ext == ".tmp" || !readAll(fd, text) || !parse(text, record)) {
            // Its operation never began on any file.
            durableRemove(path);
            ::close(fd);
            continue;
        }
        LockSet locks;
        if (lockFor(config, record, locks) && resolve(config, record))
            durableRemove(path);
        ::close(fd);
    }
}

void setCrashPointHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_crashHook = std::move(hook);
}

void crashPoint(const std::string& point)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_crashHook;
    }
    if (hook)
        hook(point);
}

} // namespace sqlserver
