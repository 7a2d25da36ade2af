#include "Retention.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace {

// Marks the newest copy of each of the newest `count` periods (copies sorted newest first).
void KeepNewestPerPeriod(const QList<TBackupCopy>& sorted, int count,
                         const std::function<qint64(QDate)>& period, QSet<QString>& kept)
{
    qint64 last = -1;
    int taken = 0;
    for (const TBackupCopy& copy : sorted) {
        if (taken >= count)
            break;
        const qint64 p = period(copy.Time.date());
        if (p == last)
            continue;
        last = p;
        ++taken;
        kept.insert(copy.File);
    }
}

} // namespace

QStringList SelectForDeletion(const QList<TBackupCopy>& copies, const TRetention& keep)
{
    QList<TBackupCopy> good;
    for (const TBackupCopy& copy : copies)
        if (copy.Good)
            good.append(copy);
    std::stable_sort(good.begin(), good.end(),
                     [](const TBackupCopy& a, const TBackupCopy& b) { return a.Time > b.Time; });
    if (good.isEmpty())
        return {}; // nothing good: keep whatever there is
    const bool keepAll = keep.Daily <= 0 && keep.Weekly <= 0 && keep.Monthly <= 0;

    QSet<QString> kept{good.first().File};
    if (!keepAll) {
        KeepNewestPerPeriod(
            good, keep.Daily, [](QDate d) { return d.toJulianDay(); }, kept);
        // Weeks start on Monday: the Julian day of the week's Monday names it.
        KeepNewestPerPeriod(
            good, keep.Weekly, [](QDate d) { return d.toJulianDay() - (d.dayOfWeek() - 1); }, kept);
        KeepNewestPerPeriod(
            good, keep.Monthly, [](QDate d) { return qint64(d.year()) * 12 + d.month(); }, kept);
    }

    const QDateTime newestGood = good.first().Time;
    QStringList deleted;
    for (const TBackupCopy& copy : copies) {
        if (copy.Good ? (keepAll || kept.contains(copy.File)) : copy.Time > newestGood)
            continue;
        deleted.append(copy.File);
    }
    return deleted;
}
