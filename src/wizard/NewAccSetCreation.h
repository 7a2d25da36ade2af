#pragma once

#include "NewAccSetParams.h"

#include <QString>

class TLinkData;

// Making an account set from checked answers, as the wizard's create button and the command line do it:
// on the window thread it shows what is asked for (the diagnostic displays, the please-wait window
// naming the step under way, the outcome), while the work runs on a thread of its own with connections
// of its own. On success the account-set connection is on the new set and the set is registered last.
class TNewAccSetCreation
{
public:
    explicit TNewAccSetCreation(TLinkData& link);

    // True when the set was made and registered. On failure the user has been told which step failed and
    // why, nothing is registered, and a database this creation made part-way may be replaced by the next
    // call. diagnosticCounter above 3 shows the data directory and the restore script first.
    bool Create(const TNewAccSetParams& params, int diagnosticCounter = 0);

    // The database that a failed creation left behind (empty when none).
    const QString& Replaceable() const { return FReplaceable; }
    // Lets the next creation replace this database, which exists without a catalogue row (one a failed
    // creation left behind earlier).
    void SetReplaceable(const QString& database) { FReplaceable = database; }

    // The please-wait text while a step of the creation runs.
    static QString WaitingText(const QString& step);

private:
    bool Fail(const QString& step, const QString& error, const QString& database);

    TLinkData& FLink;
    QString FReplaceable;
};
