/*
 * Declares the wizard dialog with its widgets and handlers public, so outside code can drive it
 * step by step. Page building and the field-to-widget lookup stay private. Forward declarations
 * keep the widget headers out of files that include this one.
 */
#pragma once

#include "wizard/NewAccSetCreation.h"
#include "wizard/NewAccSetParams.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QWidget;
class TAccSetList;
class TLinkData;

// The new account-set wizard: four steps collect the answers, each checked when its step is left
// forwards; the last step creates the set. exec() returns Accepted exactly when a set was created.
class TSysNewAccSetForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSysNewAccSetForm(TLinkData& link, QWidget* parent = nullptr);

    // These widget pointers are set only in the constructor and the page builders, and Qt parents
    // own the widgets.
    QWidget* PanelTitle;
    QLabel* lblHint;
    QLabel* lblStep;
    QStackedWidget* pcNewAccWizard;
    QPushButton* btnPrior;
    QPushButton* btnNext;
    QPushButton* btnCreateAccSet;
    QPushButton* btnCancel;
    QStatusBar* StatusBarTip;

    // Step 2
    QLineEdit* EditDBName;
    QLineEdit* EditAccName;
    QLineEdit* EditPassword;
    QLineEdit* EditPassword2;
    QRadioButton* rbGeneralTaxpayer;
    QRadioButton* rbLittleTaxpayer;
    QLineEdit* EditTaxRate;
    // Step 3
    QLineEdit* EditCorpName;
    QLineEdit* EditLegalRep;
    QLineEdit* EditTaxNo;
    QLineEdit* EditLinkman;
    QLineEdit* EditTel;
    QLineEdit* EditFax;
    QLineEdit* EditZip;
    QLineEdit* EditAddress;
    QLineEdit* EditEMail;
    QLineEdit* EditURL;
    QLineEdit* EditOrganizationNo;
    QLineEdit* EditBankAccNo;
    // Step 4
    QLabel* LabelStartYear;
    QSpinBox* SpinEditYear;
    QSpinBox* SpinEditMonth;
    QCheckBox* ckbCopyList;
    QComboBox* DBLkupEmAccList;

    int Step() const { return FStep; }
    int StepCount() const { return FStepCount; }
    int DiagnosticCounter() const { return FDiagCounter; }
    // QStringList::value returns an empty string out of range, so PageCaption(0) or PageCaption(5)
    // gives "" and does not fail.
    QString PageCaption(int step) const { return FCaptions.value(step - 1); }
    // The answers as they stand.
    TNewAccSetParams Params() const;

    void ShowStep();
    // This returns true when the step's check passes or no check applies; otherwise it shows the
    // message and focuses the field.
    bool CheckStep();

    void btnPriorClick();
    void btnNextClick();
    void btnCancelClick();
    void btnCreateAccSetClick();
    void rbGeneralTaxpayerClick();
    void rbLittleTaxpayerClick();
    void ckbCopyListClick();
    void LabelStartYearDblClick();
    void EditDBNameEnter();
    void EditDBNameExit();
    void EditPasswordEnter();
    void EditPasswordExit();
    void EditPassword2Enter();
    void EditPassword2Exit();
    void EditCorpNameEnter();
    void EditCorpNameExit();

    // Closes with Cancel, except while a set is being made.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    QWidget* CreateWelcomePage();
    QWidget* CreateParamsPage();
    QWidget* CreateCorpPage();
    QWidget* CreateStartPage();
    QLineEdit* AddEdit(QWidget* page, const QString& label, TWizardField field, int left, int top, int width);
    QWidget* FieldWidget(TWizardField field) const;

    // Because this is a reference, the link passed in must outlive the dialog.
    TLinkData& FLink;
    // FCreation is built from the same link and does the actual creation when Create is clicked.
    TNewAccSetCreation FCreation;
    TAccSetList* FAccSetList = nullptr; // read on first use
    QStringList FCaptions;
    // FStep is 1-based and runs from 1 to FStepCount. Stack index and caption index are both FStep
    // − 1.
    int FStep = 1;
    int FStepCount = 4;
    // FDiagCounter is raised by double-clicks on LabelStartYear and reset in FormCreate.
    int FDiagCounter = 0;
    // FCreating is true only while btnCreateAccSetClick waits on FCreation.Create.
    bool FCreating = false;
};
