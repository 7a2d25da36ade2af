// A temporary instance for a benchmark run, removed afterwards (at exit too, when check() ends a failed
// run).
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

// check() ends a failed run with exit(), past every destructor: a temporary folder registered here is
// removed then too, unless its owner removed it and let go of it first.
void removeAtExit(const std::string& folder);
void letGoAtExit(const std::string& folder);
