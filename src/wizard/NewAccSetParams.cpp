#include "NewAccSetParams.h"

namespace {

struct TFieldInfo
{
    TWizardField Field;
    const char16_t* Label;
    int Limit;
};

const TFieldInfo Fields[] = {
    {TWizardField::DBName, u"账套代号", 24},     {TWizardField::AccName, u"账套名称", 40},
    {TWizardField::Password, u"管理员口令", 60}, {TWizardField::Password2, u"确认口令", 60},
    {TWizardField::TaxRate, u"增值税税率", 0},   {TWizardField::CorpName, u"单位名称", 40},
    {TWizardField::LegalRep, u"法人代表", 20},   {TWizardField::TaxNo, u"纳税账号", 20},
    {TWizardField::Linkman, u"联系人", 0},       {TWizardField::Tel, u"电话", 0},
    {TWizardField::Fax, u"传真号码", 0},         {TWizardField::Zip, u"邮编", 6},
    {TWizardField::Address, u"通信地址", 64},    {TWizardField::EMail, u"电子邮箱", 0},
    {TWizardField::URL, u"单位网址", 0},         {TWizardField::OrganizationNo, u"组织机构代码", 20},
    {TWizardField::BankAccNo, u"银行账号", 20},
};

const TFieldInfo* Find(TWizardField field)
{
    for (const TFieldInfo& info : Fields)
        if (info.Field == field)
            return &info;
    return nullptr;
}

} // namespace

int FieldLimit(TWizardField field)
{
    const TFieldInfo* info = Find(field);
    return info ? info->Limit : 0;
}

QString FieldLabel(TWizardField field)
{
    const TFieldInfo* info = Find(field);
    return info ? QString::fromUtf16(info->Label) : QString();
}
