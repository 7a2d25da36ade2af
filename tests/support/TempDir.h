#pragma once

#include "common/AppPaths.h"

#include <QTemporaryDir>

// A fresh program directory for one test: the program's files go there, never beside the test binary.
class TTempProgramDir
{
public:
    TTempProgramDir() { SetAppDirOverride(FDir.path()); }
    ~TTempProgramDir() { SetAppDirOverride(QString()); }
    QString Path() const { return FDir.path() + u'/'; }
    QString File(const QString& name) const { return Path() + name; }

private:
    QTemporaryDir FDir;
};
