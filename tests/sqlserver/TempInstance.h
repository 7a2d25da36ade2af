// A throw-away local instance in a temporary directory, named by RUVIR_SQL_CONFIG for the test's
// duration, so that no test touches a real instance.
#pragma once

#include "sqlserver/Connection.h"
#include "sqlserver/instance/Instance.h"

#include <memory>
#include <string>

namespace sqlserver::test {

class TempInstance
{
public:
    static constexpr const char* kPassword = "Str0ng;Pa'ss";

    // The directories backup and restore may use besides the instance's own: by default the system's
    // temporary folder (where tests put their program directories and scratch files) and the folder of
    // the test executable (where the build puts the shipped backups), as ruvir-sqlconf setup records
    // the program's folder; or only the scratch space beside the instance.
    enum class Allowed
    {
        TempAndProgram,
        OwnRootOnly,
    };

    explicit TempInstance(Allowed allowed = Allowed::TempAndProgram);
    ~TempInstance();
    TempInstance(const TempInstance&) = delete;
    TempInstance& operator=(const TempInstance&) = delete;

    const InstanceConfig& config() const { return m_config; }
    const std::string& root() const { return m_root; } // scratch space beside the instance
    std::string dataDir() const { return m_config.dataDir(); }

    static std::string connectionString(const std::string& database = "master",
                                        const std::string& password = kPassword);
    // An open connection; fails the test when it cannot open.
    std::unique_ptr<Connection> connect(const std::string& database = "master") const;
    // Adds a directory that backup and restore may use (connections opened afterwards see it).
    void allowDirectory(const std::string& dir);

private:
    std::string m_root;
    InstanceConfig m_config;
    std::string m_oldConfigEnv;
    bool m_hadConfigEnv = false;
};

} // namespace sqlserver::test
