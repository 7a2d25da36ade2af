#include "BenchInstance.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

std::vector<std::string>& foldersToRemove()
{
    static std::vector<std::string> folders;
    return folders;
}

void removeFolders()
{
    std::error_code ec;
    for (const std::string& folder : foldersToRemove())
        std::filesystem::remove_all(folder, ec);
}

} // namespace

void removeAtExit(const std::string& folder)
{
    static const bool registered = std::atexit(removeFolders) == 0;
    (void)registered;
    foldersToRemove().push_back(folder);
}

void letGoAtExit(const std::string& folder)
{
    auto& folders = foldersToRemove();
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
}

BenchInstance::BenchInstance()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvir-sql-bench-XXXXXX").string();
    check(mkdtemp(tmpl.data()) != nullptr, "create a temporary directory");
    root = tmpl;
    removeAtExit(root);
    config.configPath = root + "/sqlserver.conf";
    config.instanceDir = root + "/instance";
    // Backup and restore may use the temporary folder (the benchmarks' scratch and program folders) and
    // the build directory (the shipped backups in bin/, cached data beside it).
    std::error_code ec;
    config.allowedDirs.push_back(std::filesystem::temp_directory_path(ec).string());
    config.allowedDirs.push_back(
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path().string());
    setenv("RUVIR_SQL_CONFIG", config.configPath.c_str(), 1);
    std::string error;
    check(sqlserver::Instance::setup(config, "bench", error, sqlserver::HashCost::Minimal) &&
              sqlserver::Instance::setRunning(config, true, error),
          "set up the instance: " + error);
}

BenchInstance::~BenchInstance()
{
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    letGoAtExit(root);
}

std::unique_ptr<sqlserver::Connection> BenchInstance::connect(const std::string& database) const
{
    auto c = sqlserver::createLocalConnection();
    check(c->open("Provider=SQLOLEDB.1;Password=bench;User ID=sa;Initial Catalog=" + database +
                  ";Data Source=."),
          "connect: " + c->lastError());
    return c;
}

void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::cerr << "benchmark failed: " << what << "\n";
        std::exit(1);
    }
}
