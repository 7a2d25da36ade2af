#include "TempInstance.h"

#include "sqlserver/ConnectionString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace sqlserver::test {

TempInstance::TempInstance(Allowed allowed)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvir-sql-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_root = tmpl;
    m_config.configPath = m_root + "/sqlserver.conf";
    m_config.instanceDir = m_root + "/instance";
    if (const char* old = std::getenv("RUVIR_SQL_CONFIG")) {
        m_hadConfigEnv = true;
        m_oldConfigEnv = old;
    }
    std::error_code ec;
    if (allowed == Allowed::TempAndProgram) {
        m_config.allowedDirs.push_back(std::filesystem::temp_directory_path(ec).string());
        m_config.allowedDirs.push_back(
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string());
    } else {
        m_config.allowedDirs.push_back(m_root);
    }
    setenv("RUVIR_SQL_CONFIG", m_config.configPath.c_str(), 1);
    std::string error;
    if (!Instance::setup(m_config, kPassword, error, HashCost::Minimal) || !Instance::start(m_config, error))
        throw std::runtime_error(error);
}

void TempInstance::allowDirectory(const std::string& dir)
{
    m_config.allowedDirs.push_back(dir);
    std::string error;
    EXPECT_TRUE(m_config.save(error)) << error;
}

TempInstance::~TempInstance()
{
    if (m_hadConfigEnv)
        setenv("RUVIR_SQL_CONFIG", m_oldConfigEnv.c_str(), 1);
    else
        unsetenv("RUVIR_SQL_CONFIG");
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

std::string TempInstance::connectionString(const std::string& database, const std::string& password)
{
    return "Provider=SQLOLEDB.1;Password=" + ConnectionString::quote(password) +
           ";Persist Security Info=True;User ID=sa;Initial Catalog=" + database +
           ";Data Source=.;Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;"
           "Use Encryption for Data=False;Tag with column collation when possible=False";
}

std::unique_ptr<Connection> TempInstance::connect(const std::string& database) const
{
    auto c = createLocalConnection();
    EXPECT_TRUE(c->open(connectionString(database))) << c->lastError();
    return c;
}

} // namespace sqlserver::test
