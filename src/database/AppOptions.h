#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace sqlserver {
class Connection;
}

// The name/value options of a database (table T_Options). Edits of existing options collect in the
// store and are written together by SaveOptions, in one transaction; a new option is inserted at once,
// with the largest key plus one. Names are compared without regard to case.
class TAppOptions
{
public:
    explicit TAppOptions(sqlserver::Connection& connection);
    // Saves pending edits.
    virtual ~TAppOptions();
    TAppOptions(const TAppOptions&) = delete;
    TAppOptions& operator=(const TAppOptions&) = delete;

    // The value, or the default when no option has that name. False in *ok when the table cannot be
    // read (the default is returned then).
    QString ReadOption(const QString& name, const QString& defaultValue, bool* ok = nullptr);
    // False when the table cannot be read, or a new option's key cannot be found or its row inserted.
    bool WriteOption(const QString& name, const QString& value);
    bool WriteIntOption(const QString& name, int value);
    bool WriteDateOption(const QString& name, const QDate& date);

    // Writes pending edits; on failure they are dropped, "保存账套选项数据失败。" is shown and false
    // returned.
    bool SaveOptions();
    // The same without a message: false with the database's message in error (for work off the window
    // thread, which shows its messages itself).
    bool SaveOptions(QString& error);
    // Forgets the rows read and the edits not saved; the next access reads the table again.
    void CloseOptions();

    bool Modified() const { return FOptModified; }

    // Dates are written as the short date "yyyy-MM-dd".
    static QString DateText(const QDate& date);

private:
    struct TRow
    {
        qint64 KeyID = 0;
        QString Name;
        QString TxtValue;
        QString Original; // the value as read, for cancelling
        bool Edited = false;
    };

    bool Open();
    TRow* Find(const QString& name);

    bool FOptModified = false;
    sqlserver::Connection& FOptConnection;
    bool FOpen = false;
    QList<TRow> FRows;
};

class TOptions : public TAppOptions
{
public:
    using TAppOptions::TAppOptions;
};
