// The network server of the instance (ruvir-sqlservr) as ruvir-sqlconf runs it: started in the
// background with its output in the error log, found by its pid file, stopped with SIGTERM, which lets
// its running batches finish.
#pragma once

#include "sqlserver/instance/Instance.h"

#include <string>

struct ServerState
{
    long pid = 0;
    std::string address;
    int port = 0;
};

// True when the pid file names a live ruvir-sqlservr; then state holds its process and address.
bool serverState(const sqlserver::InstanceConfig& config, ServerState& state);
// Starts ruvir-sqlservr of programDir and waits until it listens (or fails: the error log's last line).
bool startServer(const sqlserver::InstanceConfig& config, const std::string& programDir, ServerState& state,
                 std::string& error);
// Stops a running server and waits for it to end; true also when none was running.
bool stopServer(const sqlserver::InstanceConfig& config, std::string& error);
// Makes the server's self-signed certificate and key in the instance's tls/ directory.
bool makeCertificate(const sqlserver::InstanceConfig& config, std::string& error);
