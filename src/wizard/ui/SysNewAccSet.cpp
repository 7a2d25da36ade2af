/*
 * Builds and runs the new account-set wizard as a fixed-size dialog laid out by hand: a white
 * title strip, a stack of four pages, a row of buttons and a status bar for hints. The constructor
 * builds every page before it installs event filters and calls FormCreate, because both use the
 * widgets that the page builders assign. Prior and Next move FStep by one and call ShowStep. Next
 * first runs CheckStep, which validates steps 2 and 3 and focuses the widget that failed. Create
 * gathers Params and passes them to FCreation.
 */
#include "SysNewAccSet.h"

#include "NewAccSetPictures.h"
#include "accounts/AccSetList.h"
#include "common/Dialogs.h"
#include "common/ui/Fonts.h"
#include "database/LinkData.h"
#include "database/RecordsetModel.h"
#include "wizard/NewAccSetCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>

#include <tuple>

namespace {

// These are client sizes in pixels. The page gets what the title, the button panel and the status
// bar leave: 389 − 57 − 50 − 22 = 260.
constexpr int ClientWidth = 573;
constexpr int ClientHeight = 389;
constexpr int TitleHeight = 57;
constexpr int ButtonPanelHeight = 50;
constexpr int StatusHeight = 22;
constexpr int PageHeight = ClientHeight - TitleHeight - ButtonPanelHeight - StatusHeight;

// Only rows with DelFlag 0 are listed. Each row gets a ListName made of its code, a space and its
// name, and that column fills the copy-from combo box.
const QString ListSql =
    QStringLiteral("select *, DBName+' '+AccName as ListName from AccList where DelFlag=0");

// The label sits 2 px below top so that its 20-px height lines up with a 22-px edit at the same
// top. The default width of 100 matches the offset AddEdit uses for the edit.
QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width = 100)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top + 2, width, 20);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

TSysNewAccSetForm::TSysNewAccSetForm(TLinkData& link, QWidget* parent)
    : QDialog(parent), FLink(link), FCreation(link)
{
    setWindowTitle(QStringLiteral("新建账套"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(SongTiFont(12));

    PanelTitle = new QWidget(this);
    PanelTitle->setGeometry(0, 0, ClientWidth, TitleHeight);
    PanelTitle->setAutoFillBackground(true);
    QPalette white = PanelTitle->palette();
    white.setColor(QPalette::Window, Qt::white);
    PanelTitle->setPalette(white);
    QFont titleFont = SongTiFont(20, true);
    titleFont.setItalic(true);
    lblHint = new QLabel(PanelTitle);
    lblHint->setGeometry(16, 0, 200, TitleHeight);
    lblStep = new QLabel(PanelTitle);
    lblStep->setGeometry(230, 0, 200, TitleHeight);
    // Both title labels use the same bold italic font, green text and vertical centring. lblHint
    // carries the page caption and lblStep the step count.
    for (QLabel* label : {lblHint, lblStep}) {
        label->setFont(titleFont);
        label->setStyleSheet(QStringLiteral("color: green;"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    auto* titlePicture = new QLabel(PanelTitle);
    // 573 − 60 puts the 48-px picture at 513, which leaves a 12-px margin on the right.
    titlePicture->setGeometry(ClientWidth - 60, 5, 48, 48);
    titlePicture->setPixmap(TitlePicture(QSize(48, 48)));

    pcNewAccWizard = new QStackedWidget(this);
    pcNewAccWizard->setGeometry(0, TitleHeight, ClientWidth, PageHeight);
    pcNewAccWizard->setFrameShape(QFrame::Box);
    // Stack index n−1 is step n, and FCaptions lists the captions in the same order. ShowStep and
    // PageCaption both rely on this order.
    pcNewAccWizard->addWidget(CreateWelcomePage());
    pcNewAccWizard->addWidget(CreateParamsPage());
    pcNewAccWizard->addWidget(CreateCorpPage());
    pcNewAccWizard->addWidget(CreateStartPage());
    FCaptions = {QStringLiteral("欢迎"), QStringLiteral("账套参数"), QStringLiteral("企业信息"),
                 QStringLiteral("创建账套")};

    // 57 + 260 + 13 = 330, which places the buttons 13 px into the button panel.
    const int buttonTop = TitleHeight + PageHeight + 13;
    auto addButton = [this, buttonTop](const QString& caption, int left,
                                       void (TSysNewAccSetForm::*handler)()) {
        auto* button = new QPushButton(caption, this);
        button->setGeometry(left, buttonTop, 100, 25);
        // This keeps a focused button from becoming the dialog's default, so Enter does not press
        // it.
        button->setAutoDefault(false);
        // The handlers are plain member functions, not slots. The functor form of connect accepts
        // them.
        connect(button, &QPushButton::clicked, this, handler);
        return button;
    };
    btnPrior = addButton(QStringLiteral("< 上一步(&P)"), 58, &TSysNewAccSetForm::btnPriorClick);
    btnNext = addButton(QStringLiteral("下一步(&N) >"), 164, &TSysNewAccSetForm::btnNextClick);
    btnCreateAccSet =
        addButton(QStringLiteral("创建账套(&B)"), 290, &TSysNewAccSetForm::btnCreateAccSetClick);
    btnCancel = addButton(QStringLiteral("取消退出(&X)"), 416, &TSysNewAccSetForm::btnCancelClick);

    StatusBarTip = new QStatusBar(this);
    StatusBarTip->setGeometry(0, ClientHeight - StatusHeight, ClientWidth, StatusHeight);
    StatusBarTip->setSizeGripEnabled(false);
    StatusBarTip->setAutoFillBackground(true);
    QPalette tip = StatusBarTip->palette();
    tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
    StatusBarTip->setPalette(tip);

    // This must follow the page builders, because they set these pointers. Focus on these four
    // edits shows and clears the status-bar hints, and a double-click on LabelStartYear is
    // counted.
    for (QLineEdit* edit : {EditDBName, EditPassword, EditPassword2, EditCorpName})
        edit->installEventFilter(this);
    LabelStartYear->installEventFilter(this);

    // FormCreate comes last, because ShowStep touches the labels, buttons and edits created above.
    FormCreate();
}

QWidget* TSysNewAccSetForm::CreateWelcomePage()
{
    auto* page = new QWidget;
    auto* picture = new QLabel(page);
    picture->setGeometry(24, 20, 140, PageHeight - 40);
    // The label is sized first, so the picture is drawn at 140 by 220 (260 − 40).
    picture->setPixmap(WelcomePicture(picture->size()));
    auto* text = new QLabel(QStringLiteral("欢迎使用新建账套向导!"), page);
    text->setGeometry(170, 0, ClientWidth - 180, PageHeight);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(SongTiFont(26, true));
    return page;
}

// The edit is placed 100 px right of its label, at the same top. A positive FieldLimit caps how
// much can be typed; zero or less leaves QLineEdit's default maximum.
QLineEdit* TSysNewAccSetForm::AddEdit(QWidget* page, const QString& label, TWizardField field, int left,
                                      int top, int width)
{
    AddLabel(page, label, left, top);
    auto* edit = new QLineEdit(page);
    edit->setGeometry(left + 100, top, width, 22);
    if (FieldLimit(field) > 0)
        edit->setMaxLength(FieldLimit(field));
    return edit;
}

QWidget* TSysNewAccSetForm::CreateParamsPage()
{
    auto* page = new QWidget;
    EditDBName = AddEdit(page, QStringLiteral("账套代号："), TWizardField::DBName, 20, 30, 200);
    EditAccName = AddEdit(page, QStringLiteral("账套名称："), TWizardField::AccName, 20, 70, 200);
    EditPassword = AddEdit(page, QStringLiteral("管理员口令："), TWizardField::Password, 20, 110, 200);
    EditPassword2 = AddEdit(page, QStringLiteral("确认口令："), TWizardField::Password2, 20, 150, 200);
    for (QLineEdit* edit : {EditPassword, EditPassword2})
        edit->setEchoMode(QLineEdit::Password);

    auto* group = new QGroupBox(QStringLiteral("纳税性质"), page);
    group->setGeometry(360, 24, 180, 90);
    rbGeneralTaxpayer = new QRadioButton(QStringLiteral("一般纳税人"), group);
    rbGeneralTaxpayer->setGeometry(24, 28, 140, 20);
    // The default is the general taxpayer, and EditTaxRate starts with GeneralTaxRate to match.
    // The click handlers keep the rate in step with whichever button the user clicks.
    rbGeneralTaxpayer->setChecked(true);
    rbLittleTaxpayer = new QRadioButton(QStringLiteral("小规模纳税人"), group);
    rbLittleTaxpayer->setGeometry(24, 56, 140, 20);
    connect(rbGeneralTaxpayer, &QRadioButton::clicked, this, &TSysNewAccSetForm::rbGeneralTaxpayerClick);
    connect(rbLittleTaxpayer, &QRadioButton::clicked, this, &TSysNewAccSetForm::rbLittleTaxpayerClick);

    AddLabel(page, QStringLiteral("增值税税率："), 340, 150);
    // The rate is a plain edit with no length limit or validator here. Params copies its text
    // unparsed.
    EditTaxRate = new QLineEdit(QString::number(GeneralTaxRate), page);
    EditTaxRate->setGeometry(440, 150, 80, 22);
    auto* percent = new QLabel(QStringLiteral("%"), page);
    percent->setGeometry(524, 152, 16, 20);
    return page;
}

QWidget* TSysNewAccSetForm::CreateCorpPage()
{
    auto* page = new QWidget;
    // Created in tab order.
    constexpr int left = 0, right = 270, narrow = 150, wide = 420;
    // Left-column edits span 100 to 250 and right-column edits span 370 to 520. A wide edit runs
    // from 100 to 520, across both columns.
    EditCorpName = AddEdit(page, QStringLiteral("单位名称："), TWizardField::CorpName, left, 12, wide);
    EditLegalRep = AddEdit(page, QStringLiteral("法人代表："), TWizardField::LegalRep, left, 44, narrow);
    EditTaxNo = AddEdit(page, QStringLiteral("纳税账号："), TWizardField::TaxNo, right, 44, narrow);
    EditLinkman = AddEdit(page, QStringLiteral("联系人："), TWizardField::Linkman, left, 76, narrow);
    EditTel = AddEdit(page, QStringLiteral("电话："), TWizardField::Tel, right, 76, narrow);
    EditFax = AddEdit(page, QStringLiteral("传真号码："), TWizardField::Fax, left, 108, narrow);
    EditZip = AddEdit(page, QStringLiteral("邮编："), TWizardField::Zip, right, 108, narrow);
    EditAddress = AddEdit(page, QStringLiteral("通信地址："), TWizardField::Address, left, 140, wide);
    EditEMail = AddEdit(page, QStringLiteral("电子邮箱："), TWizardField::EMail, left, 172, narrow);
    EditURL = AddEdit(page, QStringLiteral("单位网址："), TWizardField::URL, right, 172, narrow);
    EditOrganizationNo =
        AddEdit(page, QStringLiteral("组织机构代码："), TWizardField::OrganizationNo, left, 204, narrow);
    EditBankAccNo = AddEdit(page, QStringLiteral("银行账号："), TWizardField::BankAccNo, right, 204, narrow);
    return page;
}

QWidget* TSysNewAccSetForm::CreateStartPage()
{
    auto* page = new QWidget;
    auto* text = new QLabel(page);
    text->setGeometry(30, 8, 520, 84);
    text->setStyleSheet(QStringLiteral("color: navy;"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(
        QStringLiteral("\n    您已经完成了创建新账套所需的初始参数的设置，点击\"创建账套\"按钮后\n\n"
                       "    即可创建新账套，创建完成后，即可以进行新账套的数据初始化工作。"));

    LabelStartYear = AddLabel(page, QStringLiteral("账套开始年度："), 60, 104, 110);
    SpinEditYear = new QSpinBox(page);
    SpinEditYear->setGeometry(174, 104, 80, 22);
    // FormCreate sets the current year. QSpinBox clamps that value to this range if the year falls
    // outside it.
    SpinEditYear->setRange(MinStartYear, MaxStartYear);
    AddLabel(page, QStringLiteral("账套开始月份："), 60, 136, 110);
    SpinEditMonth = new QSpinBox(page);
    SpinEditMonth->setGeometry(174, 136, 80, 22);
    SpinEditMonth->setRange(1, 12);

    ckbCopyList = new QCheckBox(QStringLiteral("从现有账套复制所有基础资料数据(含所有操作员)"), page);
    ckbCopyList->setGeometry(80, 174, 440, 22);
    connect(ckbCopyList, &QCheckBox::clicked, this, &TSysNewAccSetForm::ckbCopyListClick);
    DBLkupEmAccList = new QComboBox(page);
    DBLkupEmAccList->setGeometry(100, 204, 300, 24);
    // The combo stays hidden and empty until ckbCopyList is ticked. ckbCopyListClick fills it the
    // first time.
    DBLkupEmAccList->setVisible(false);
    // This keeps FAccSetList's current row equal to the combo index, so Params can read the chosen
    // code from the list. The guard skips index −1, which means no selection, and any change made
    // before the list exists.
    connect(DBLkupEmAccList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FAccSetList && index >= 0)
            FAccSetList->SetCurrentRow(index);
    });
    return page;
}

void TSysNewAccSetForm::FormCreate()
{
    // This resets the state, so the wizard always opens on the welcome step with a zero counter.
    FDiagCounter = 0;
    FStep = 1;
    FStepCount = 4;
    ShowStep();
    const QDate today = QDate::currentDate();
    // The start year and month default to today's.
    SpinEditYear->setValue(today.year());
    SpinEditMonth->setValue(today.month());
}

void TSysNewAccSetForm::ShowStep()
{
    pcNewAccWizard->setCurrentIndex(FStep - 1);
    // This focus is set before the step-2 and step-3 focus below. Only one of the three branches
    // can run for a given step.
    if (FStep == 4)
        SpinEditYear->setFocus();
    lblHint->setText(PageCaption(FStep));
    lblStep->setText(
        QStringLiteral("第%1步/共%2步").arg(QString::number(FStep), QString::number(FStepCount)));
    btnPrior->setEnabled(FStep != 1);
    // On the last step Next is disabled and Create appears. On the first step only Prior is
    // disabled.
    btnCreateAccSet->setVisible(FStep == FStepCount);
    btnNext->setEnabled(FStep != FStepCount);
    if (FStep == 2)
        EditDBName->setFocus();
    else if (FStep == 3)
        EditCorpName->setFocus();
}

TNewAccSetParams TSysNewAccSetForm::Params() const
{
    TNewAccSetParams p;
    // Every value is read straight from its widget, untrimmed, so Params reflects the form at the
    // moment of the call.
    p.Code = EditDBName->text();
    p.AccName = EditAccName->text();
    p.Password = EditPassword->text();
    p.Password2 = EditPassword2->text();
    p.GeneralTaxpayer = rbGeneralTaxpayer->isChecked();
    p.TaxRate = EditTaxRate->text();
    p.CorpName = EditCorpName->text();
    p.LegalRep = EditLegalRep->text();
    p.TaxNo = EditTaxNo->text();
    p.Linkman = EditLinkman->text();
    p.Tel = EditTel->text();
    p.Fax = EditFax->text();
    p.Zip = EditZip->text();
    p.Address = EditAddress->text();
    p.EMail = EditEMail->text();
    p.URL = EditURL->text();
    p.OrganizationNo = EditOrganizationNo->text();
    p.BankAccNo = EditBankAccNo->text();
    p.StartYear = SpinEditYear->value();
    p.StartMonth = SpinEditMonth->value();
    p.CopyBaseData = ckbCopyList->isChecked();
    // CopyFrom stays empty unless copying is ticked, the list was loaded and the combo has a
    // selection. btnCreateAccSetClick uses that empty value to send focus back to the combo.
    if (p.CopyBaseData && FAccSetList && DBLkupEmAccList->currentIndex() >= 0)
        p.CopyFrom = FAccSetList->CurrentCode();
    return p;
}

QWidget* TSysNewAccSetForm::FieldWidget(TWizardField field) const
{
    // This maps each field a check can name to its widget. None gives nullptr, so CheckStep then
    // sets no focus.
    switch (field) {
    case TWizardField::DBName:
        return EditDBName;
    case TWizardField::AccName:
        return EditAccName;
    case TWizardField::Password:
        return EditPassword;
    case TWizardField::Password2:
        return EditPassword2;
    case TWizardField::TaxRate:
        return EditTaxRate;
    case TWizardField::CorpName:
        return EditCorpName;
    case TWizardField::LegalRep:
        return EditLegalRep;
    case TWizardField::TaxNo:
        return EditTaxNo;
    case TWizardField::Linkman:
        return EditLinkman;
    case TWizardField::Tel:
        return EditTel;
    case TWizardField::Fax:
        return EditFax;
    case TWizardField::Zip:
        return EditZip;
    case TWizardField::Address:
        return EditAddress;
    case TWizardField::EMail:
        return EditEMail;
    case TWizardField::URL:
        return EditURL;
    case TWizardField::OrganizationNo:
        return EditOrganizationNo;
    case TWizardField::BankAccNo:
        return EditBankAccNo;
    case TWizardField::AccList:
        return DBLkupEmAccList;
    case TWizardField::None:
        break;
    }
    return nullptr;
}

bool TSysNewAccSetForm::CheckStep()
{
    TNewAccSetCheck check(FLink.AccListDB());
    // Only steps 2 and 3 run a check. On any other step, result keeps its default-constructed
    // value.
    TCheckResult result;
    if (FStep == 2)
        result = check.CheckAccSetParams(Params(), FCreation.Replaceable());
    else if (FStep == 3)
        result = check.CheckCorpInfo(Params());
    if (result.Ok())
        return true;
    MsgInfo(result.Message);
    // The message is shown first, and the named field is focused afterwards.
    if (QWidget* field = FieldWidget(result.Focus))
        field->setFocus();
    return false;
}

void TSysNewAccSetForm::btnPriorClick()
{
    // The button is disabled on step 1, but this method is public and can be called directly, so
    // the guard still holds.
    if (FStep <= 1)
        return;
    --FStep;
    ShowStep();
}

void TSysNewAccSetForm::btnNextClick()
{
    // The check runs only when going forward, so Prior never validates. A failed check leaves the
    // step unchanged.
    if (FStep >= FStepCount || !CheckStep())
        return;
    ++FStep;
    ShowStep();
}

void TSysNewAccSetForm::btnCancelClick()
{
    reject();
}

void TSysNewAccSetForm::btnCreateAccSetClick()
{
    // The window's events go on while the set is made: nothing in it may start again or close it.
    if (FCreating)
        return;
    // FCreating blocks a second click and makes reject ignore Cancel, Escape and the close button.
    // Disabling the window stops input to every child widget.
    FCreating = true;
    setEnabled(false);
    const TNewAccSetParams params = Params();
    // FDiagCounter is the count of double-clicks on the start-year label.
    const bool created = FCreation.Create(params, FDiagCounter);
    setEnabled(true);
    FCreating = false;
    // On success the dialog closes as Accepted. On failure it stays open on the last step, with
    // the answers kept.
    if (created) {
        accept();
        return;
    }
    if (params.CopyBaseData && params.CopyFrom.isEmpty())
        DBLkupEmAccList->setFocus();
    else
        btnCreateAccSet->setFocus();
}

void TSysNewAccSetForm::reject()
{
    // QDialog routes Escape and the window's close button through reject, so all of them are
    // ignored while a set is being made.
    if (!FCreating)
        QDialog::reject();
}

void TSysNewAccSetForm::rbGeneralTaxpayerClick()
{
    // This runs only on the clicked signal, so a programmatic setChecked leaves the rate
    // unchanged.
    EditTaxRate->setText(QString::number(GeneralTaxRate));
}

void TSysNewAccSetForm::rbLittleTaxpayerClick()
{
    EditTaxRate->setText(QString::number(LittleTaxRate));
}

void TSysNewAccSetForm::ckbCopyListClick()
{
    // The list is loaded only on the first tick. Unticking just hides the combo and keeps the
    // loaded rows.
    if (ckbCopyList->isChecked() && !FAccSetList) {
        FAccSetList = new TAccSetList(FLink.AccListDB(), ListSql, false, this);
        QString error;
        FAccSetList->Open(error);
        const TRecordsetModel* model = FAccSetList->Model();
        for (int row = 0; row < model->rowCount(); ++row)
            DBLkupEmAccList->addItem(model->Text(row, QStringLiteral("ListName")));
        // The first row is selected, or −1 when there are no rows, in which case Params leaves
        // CopyFrom empty.
        DBLkupEmAccList->setCurrentIndex(model->rowCount() > 0 ? 0 : -1);
    }
    DBLkupEmAccList->setVisible(ckbCopyList->isChecked());
}

void TSysNewAccSetForm::LabelStartYearDblClick()
{
    // DiagnosticCounter reads this count, and btnCreateAccSetClick passes it to Create.
    ++FDiagCounter;
}

bool TSysNewAccSetForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LabelStartYear && event->type() == QEvent::MouseButtonDblClick) {
        LabelStartYearDblClick();
        // Returning true consumes the double-click, so the label never sees it.
        return true;
    }
    const bool enter = event->type() == QEvent::FocusIn;
    // Focus in shows an edit's hint and focus out clears it. The table pairs each watched edit
    // with its enter and exit handlers.
    if (enter || event->type() == QEvent::FocusOut) {
        const std::tuple<QObject*, void (TSysNewAccSetForm::*)(), void (TSysNewAccSetForm::*)()> fields[] = {
            {EditDBName, &TSysNewAccSetForm::EditDBNameEnter, &TSysNewAccSetForm::EditDBNameExit},
            {EditPassword, &TSysNewAccSetForm::EditPasswordEnter, &TSysNewAccSetForm::EditPasswordExit},
            {EditPassword2, &TSysNewAccSetForm::EditPassword2Enter, &TSysNewAccSetForm::EditPassword2Exit},
            {EditCorpName, &TSysNewAccSetForm::EditCorpNameEnter, &TSysNewAccSetForm::EditCorpNameExit},
        };
        for (const auto& [field, onEnter, onExit] : fields)
            if (watched == field)
                (this->*(enter ? onEnter : onExit))();
    }
    // Everything else, including the handled focus events, goes on to the base filter, so the
    // edits still receive their focus.
    return QDialog::eventFilter(watched, event);
}

void TSysNewAccSetForm::EditDBNameEnter()
{
    // showMessage without a timeout keeps the hint until the edit's exit handler clears it.
    StatusBarTip->showMessage(QStringLiteral(
        "提示：账套代号将作为创建数据库文件的一部分，在文件命名中不能使用的字符在此也都不能使用。"));
}

void TSysNewAccSetForm::EditPasswordEnter()
{
    StatusBarTip->showMessage(
        QStringLiteral("提示：每个新建账套都预设有一名管理员，在此可输入新建账套的管理员的口令。"));
}

void TSysNewAccSetForm::EditPassword2Enter()
{
    StatusBarTip->showMessage(
        QStringLiteral("提示：\"确认口令\"应当与\"管理员口令\"保持一致，否则您所输入的口令无效。"));
}

void TSysNewAccSetForm::EditCorpNameEnter()
{
    StatusBarTip->showMessage(
        QStringLiteral("提示：\"单位名称\"就是您单位的名称，将会在单据，报表等需要打印单位名称的地方使用。"));
}

void TSysNewAccSetForm::EditDBNameExit()
{
    // The four exit handlers all clear the status bar, whichever hint was showing.
    StatusBarTip->clearMessage();
}

void TSysNewAccSetForm::EditPasswordExit()
{
    StatusBarTip->clearMessage();
}

void TSysNewAccSetForm::EditPassword2Exit()
{
    StatusBarTip->clearMessage();
}

void TSysNewAccSetForm::EditCorpNameExit()
{
    StatusBarTip->clearMessage();
}
