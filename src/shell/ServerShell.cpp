#include "ServerShell.h"

#include "MainFormDatabase.h"
#include "Settings.h"
#include "VersionReport.h"
#include "client/AddressFilter.h"
#include "client/ClientService.h"
#include "client/ServerSocket.h"
#include "common/Dialogs.h"

TServerShell::TServerShell(TClientService& service, TMainFormDatabase& database, QObject* parent)
    : QObject(parent), FService(service), FDatabase(database)
{
    connect(&FService, &TClientService::StatusChanged, this, &TServerShell::StatusChanged);
}

TServerSocket& TServerShell::ServerSocket() const
{
    return *FService.ServerSocket();
}

bool TServerShell::Active() const
{
    return ServerSocket().Active();
}

void TServerShell::SetServerActive(bool wanted)
{
    if (wanted == Active())
        return;
    if (wanted) {
        if (!ApplyAddressFilter())
            return;
        if (!ServerSocket().SetActive(true)) {
            MsgError(QStringLiteral(
                         "无法在端口%1上启动服务：%2\r\n请关闭占用该端口的程序，或更改服务器端口号后再启动。")
                         .arg(QString::number(ServerSocket().Port()), ServerSocket().ErrorString()));
            return;
        }
    } else if (FService.ActiveCount() < 1) {
        ServerSocket().SetActive(false);
    } else {
        const QString question = QStringLiteral("当前服务器共有") + QString::number(FService.ActiveCount()) +
                                 QStringLiteral("活动连接，是否断开所有连接？");
        // Declined: the clients stay connected, so their log rows stay open and the count stays.
        if (MsgYesNo(question) != mrYes)
            return;
        ServerSocket().SetActive(false);
    }
    ServiceStateChanged();
}

void TServerShell::StopWithoutQuestion()
{
    if (!Active())
        return;
    ServerSocket().SetActive(false);
    ServiceStateChanged();
}

void TServerShell::ServiceStateChanged()
{
    FStateShown = true;
    // Every change of state starts from a log without open rows and a count of 0.
    FDatabase.CloseOpenLogRows();
    FService.SetActiveCount(0);
    emit StatusChanged();
}

bool TServerShell::ApplyAddressFilter()
{
    TAddressFilter filter;
    QString bad;
    if (!filter.Parse(Settings::ReadAllowedClients(), &bad)) {
        MsgError(QStringLiteral("服务器设置文件%1中AllowedClients的“%2”不是IP地址或网段（如192.168.1.0/24），"
                                "请改正后再启动服务。")
                     .arg(Settings::ServerSettingsPath(), bad));
        return false;
    }
    FService.SetLimits(Settings::ReadServiceLimits());
    if (filter.IsEmpty())
        ServerSocket().SetAddressFilter({});
    else
        ServerSocket().SetAddressFilter(
            [filter](const QHostAddress& address) { return filter.Allows(address); });
    return true;
}

TShellStatus TServerShell::Status() const
{
    TShellStatus status;
    const int count = FService.ActiveCount();
    const bool active = Active();
    if (active && count > 0) {
        status.CountText = QString::number(count);
        status.Hint = ShellTexts::HintBase + QStringLiteral("　共有") + QString::number(count) +
                      QStringLiteral("个活动连接");
    } else {
        status.CountText = QStringLiteral("0");
        status.Hint = ShellTexts::HintBase;
    }
    status.IconIndex = active ? 0 : 1;
    if (active) {
        status.StateText = QStringLiteral("已启动");
        status.StateColor = 0x008000;
        status.StateButton = QStringLiteral("停止(&R)");
    } else {
        // Before the first start the window still shows its initial text.
        status.StateText = FStateShown ? QStringLiteral("停止") : QStringLiteral("未启动");
        status.StateColor = FStateShown ? 0xFF0000 : 0x000000;
        status.StateButton = QStringLiteral("启动(&R)");
    }
    return status;
}

bool TServerShell::FormCloseQuery()
{
    const int count = FService.ActiveCount();
    if (count > 0) {
        MsgInfo(QStringLiteral("当前服务器共有") + QString::number(count) + QStringLiteral("个活动连接，") +
                QStringLiteral("请先断开所有用户连接后再退出。"));
        return false;
    }
    if (MsgYesNo(QStringLiteral("确定退出《") + ShellTexts::VersionKind + QStringLiteral("》吗？")) != mrYes)
        return false;
    SetServerActive(false);
    return true;
}

void TServerShell::btnStateClick()
{
    if (!FDatabase.IsSQLServerRunning()) {
        MsgInfo(QStringLiteral("微软SQL Server数据库系统尚未启动，不能启动本服务器。"));
        return;
    }
    SetServerActive(!Active());
}

void TServerShell::btnDisconnAllUserClick()
{
    if (!Active() || FService.ActiveCount() <= 0)
        return;
    if (MsgYesNo(QStringLiteral("是否确认断开与所有客户端的联接？")) == mrYes)
        FService.DisconnectAll();
}

void TServerShell::btnSQLVersionClick()
{
    const QString text = VersionReportText(FDatabase.GetSQLServerVersion());
    if (!text.isEmpty())
        MsgInfo(text);
}

bool TServerShell::CanOpenAccManager()
{
    if (!Active())
        return true;
    MsgInfo(QStringLiteral("请先停止服务后，再执行\"账套管理\"。"));
    return false;
}

bool TServerShell::CanChangePort()
{
    if (!Active())
        return true;
    MsgInfo(QStringLiteral("请先停止服务后，再执行\"更改端口号\"。"));
    return false;
}

bool TServerShell::ApplyNewPort(int port)
{
    if (MsgYesNo(QStringLiteral("服务器端口号更改后，客户端程序在登录时，相应的端口号都必须随着更改，"
                                "并且要与新的服务器端口号保持一致，是否继续更改服务器端口号？")) != mrYes)
        return false;
    SetPort(port);
    Settings::WriteServerPort(ServerSocket().Port());
    return true;
}

void TServerShell::SetPort(int port)
{
    ServerSocket().SetPort(port);
    emit PortChanged(ServerSocket().Port());
}
