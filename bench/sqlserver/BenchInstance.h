// A temporary instance for a benchmark run, removed afterwards.
#pragma once

#include "sqlserver/Connection.h"
#include "sqlserver/instance/Instance.h"

#include <chrono>
#include <memory>
#include <string>

struct BenchInstance
{
    BenchInstance();
    ~BenchInstance();
    std::unique_ptr<sqlserver::Connection> connect(const std::string& database = "master") const;

    std::string root;
    sqlserver::InstanceConfig config;
};

inline double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Fails the run with a message when a step does not succeed.
void check(bool ok, const std::string& what);
