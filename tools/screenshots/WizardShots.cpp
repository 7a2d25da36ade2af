#include "WizardShots.h"

#include "ShotInstance.h"
#include "wizard/ui/SysNewAccSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

void SaveWizardWindows(const std::function<void(QWidget*, const QString&)>& save)
{
    TShotInstance instance;
    const QString sql = QStringLiteral(
        "create database VEVOREraVudo\r\n"
        "create table VEVOREraVudo..AccList (KeyID int not null primary key, DBName varchar(32), "
        "AccName varchar(255), DelFlag tinyint not null default 0, ShareCount int not null default 0, "
        "LockFlag tinyint not null default 0)\r\n"
        "insert into VEVOREraVudo..AccList (KeyID, DBName, AccName) values (1, 'Sample', N'财务例子账')\r\n"
        "insert into VEVOREraVudo..AccList (KeyID, DBName, AccName) values (2, '001', "
        "N'东方示范商贸有限公司')\r\n");
    if (!instance.Ok() || !instance.Exec(sql) ||
        !instance.Link.ConnectAccListDB(QStringLiteral("."), QStringLiteral("VEVOREraVudo"),
                                        instance.Link.FLinkPassword))
        return;
    TSysNewAccSetForm form(instance.Link);
    save(&form, QStringLiteral("TSysNewAccSetForm-1"));

    form.EditDBName->setText(QStringLiteral("002"));
    form.EditAccName->setText(QStringLiteral("南城五金批发部"));
    form.EditPassword->setText(QStringLiteral("secret"));
    form.EditPassword2->setText(QStringLiteral("secret"));
    form.btnNextClick();
    form.EditDBNameEnter(); // the hint, as when the code field has the focus
    save(&form, QStringLiteral("TSysNewAccSetForm-2"));

    form.EditCorpName->setText(QStringLiteral("南城五金批发部"));
    form.btnNextClick();
    form.EditLegalRep->setText(QStringLiteral("王建国"));
    form.EditTaxNo->setText(QStringLiteral("110101600123456"));
    form.EditLinkman->setText(QStringLiteral("李芳"));
    form.EditTel->setText(QStringLiteral("010-84561234"));
    form.EditZip->setText(QStringLiteral("100010"));
    form.EditAddress->setText(QStringLiteral("北京市东城区南城路18号"));
    form.EditEMail->setText(QStringLiteral("nc@example.com"));
    form.EditCorpNameEnter();
    save(&form, QStringLiteral("TSysNewAccSetForm-3"));

    form.EditCorpNameExit(); // the focus leaves the company name for the start year
    form.btnNextClick();
    form.SpinEditYear->setValue(2014);
    form.SpinEditMonth->setValue(1);
    form.ckbCopyList->setChecked(true);
    form.ckbCopyListClick();
    save(&form, QStringLiteral("TSysNewAccSetForm-4"));
}
