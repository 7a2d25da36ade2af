#pragma once

#include "database/LinkData.h"

#include <QTemporaryDir>

// A throw-away local instance for windows that read a catalogue, named by RUVIR_SQL_CONFIG while it
// lives; Link is connected to master. Nothing of the user's own instance is touched.
class TShotInstance
{
public:
    TShotInstance();
    ~TShotInstance();
    bool Ok() const { return FOk; }
    // Runs a batch on master's connection; false (and said on stderr) when it fails.
    bool Exec(const QString& sql);

    TLinkData Link;

private:
    QTemporaryDir FDir;
    bool FOk = false;
};
