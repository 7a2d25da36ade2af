// The types of expressions on exact numbers: arithmetic, comparison, conversion and aggregates on
// decimal and money, which SQLite holds as scaled integers and computes through the ruvir_d* functions;
// and type names as written (CAST ... AS type, DECLARE); and a date meeting a text or another kind of
// date in a comparison. The tables in scope and their columns' types are in TranslatorScope.cpp.
#include "sqlserver/sql/Translator.h"

#include "sqlserver/sql/types/CheckedArithmetic.h"
#include "sqlserver/sql/types/Decimal.h"
#include "sqlserver/sql/types/OffsetCollation.h"

namespace sqlserver {

namespace {

// A value of this type fits 64 bits, so SQLite holds it as an INTEGER and compares it natively.
bool narrow(const SqlType& t)
{
    return t.kind == SqlType::Money || t.kind == SqlType::SmallMoney || (t.isExact() && t.p() <= 18) ||
           t.isInteger();
}

} // namespace

std::string Translator::scaleArg(const Expr& e)
{
    if (e.type.isExact())
        return std::to_string(e.type.s());
    if (e.type.isInteger() || e.isInt)
        return "0";
    return "-1";
}

const char* Translator::kindArg(const SqlType& t)
{
    return t.kind == SqlType::Money ? "'m'" : t.kind == SqlType::SmallMoney ? "'s'" : "'d'";
}

Translator::Expr Translator::exactLiteral(const Token& t)
{
    if (t.money) {
        // $12.50: money, held scaled by 10^4 like a money column
        dec::Int v = 0;
        if (dec::parse(t.text, 4, v) != dec::Status::Ok || v > INT64_MAX)
            throw SqlError(errors::kArithmeticOverflow,
                           "Arithmetic overflow error converting expression to data type money.");
        Token scaled = t;
        scaled.text = dec::format(v, 0);
        Expr e = literal(scaled, Ty::Num, &t);
        e.isInt = false;
        e.type = SqlType::of(SqlType::Money);
        return e;
    }
    const SqlType type = literalType(t.text);
    if (type.kind != SqlType::Decimal) {
        Expr e = literal(t, Ty::Num);
        e.type = type;
        return e;
    }
    dec::Int v = 0;
    if (dec::parse(t.text, type.scale, v) != dec::Status::Ok || !dec::fits(v, 18)) {
        Expr e{"ruvir_dconv(" + quoteString(t.text) + ", -1, " + std::to_string(type.precision) + ", " +
                   std::to_string(type.scale) + ", 'd')",
               Ty::Num};
        e.type = type;
        return e;
    }
    Token scaled = t;
    scaled.text = dec::format(v, 0);
    Expr e = literal(scaled, Ty::Num, &t);
    e.isInt = false;
    e.type = type;
    return e;
}

std::optional<Translator::Expr> Translator::typedArithmetic(char op, const Expr& a, const Expr& b)
{
    // datetime plus or minus a number of days (fractions are parts of a day)
    auto isDateTime = [](const Expr& e) {
        return e.type.kind == SqlType::DateTime || e.type.kind == SqlType::SmallDateTime;
    };
    if ((op == '+' || op == '-') && isDateTime(a) && b.type.isNumber()) {
        const Expr days = b.type.isExact() ? convertTo(b, SqlType::of(SqlType::Float)) : b;
        return Expr{"ruvir_adddays(" + a.sql + ", " + (op == '-' ? "-(" + days.sql + ")" : days.sql) + ", '" +
                        a.type.name() + "')",
                    Ty::Str, -1, false, a.type};
    }
    if (op == '+' && isDateTime(b) && a.type.isNumber()) {
        const Expr days = a.type.isExact() ? convertTo(a, SqlType::of(SqlType::Float)) : a;
        return Expr{"ruvir_adddays(" + b.sql + ", " + days.sql + ", '" + b.type.name() + "')", Ty::Str, -1,
                    false, b.type};
    }
    // A text meeting a datetime is read as a datetime (datetime precedes the texts), and datetimes add and
    // subtract as their days since 1900-01-01.
    if ((op == '+' || op == '-') && (isDateTime(a) || isDateTime(b)) && (isDateTime(a) || isTextValue(a)) &&
        (isDateTime(b) || isTextValue(b))) {
        const SqlType t = a.type.kind == SqlType::DateTime || b.type.kind == SqlType::DateTime
                              ? SqlType::of(SqlType::DateTime)
                              : SqlType::of(SqlType::SmallDateTime);
        const Expr x = isDateTime(a) ? a : convertTo(a, t), y = isDateTime(b) ? b : convertTo(b, t);
        return Expr{"ruvir_adddays(" + x.sql + ", " + (op == '-' ? "-" : "") + "(julianday(" + y.sql +
                        ") - julianday('1900-01-01')), '" + t.name() + "')",
                    Ty::Str, -1, false, t};
    }
    // A text meeting an integer is read as the integer's type, which precedes the texts ('1.5' + 1 fails as
    // CAST('1.5' AS int) fails).
    if (isTextValue(a) != isTextValue(b)) {
        const Expr& number = isTextValue(a) ? b : a;
        if (number.type.isInteger() && number.type.kind != SqlType::Bit) {
            const SqlType t =
                SqlType::of(number.type.kind == SqlType::BigInt ? SqlType::BigInt : SqlType::Int);
            const Expr read = convertTo(isTextValue(a) ? a : b, t);
            return binaryOp(std::string(1, op), isTextValue(a) ? read : a, isTextValue(a) ? b : read);
        }
    }
    const bool exactA = a.type.isExact(), exactB = b.type.isExact();
    if (!exactA && !exactB)
        return std::nullopt;
    // An unknown operand is taken as a decimal of the other's scale; its value decides when run. An
    // integer constant meets a decimal as a decimal of its own digits, as SQL Server types constants.
    auto operandType = [this](const Expr& e, const Expr& other) {
        if (!e.type.known())
            return SqlType::decimal(38, other.type.s());
        if (e.type.kind == SqlType::Int && e.isInt && other.type.kind == SqlType::Decimal) {
            const std::string text = e.literal >= 0 ? m_literals[size_t(e.literal)].first : e.sql;
            if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
                const size_t first = text.find_first_not_of('0');
                return SqlType::decimal(first == std::string::npos ? 1 : int(text.size() - first), 0);
            }
        }
        return e.type;
    };
    const SqlType ta = operandType(a, b);
    const SqlType tb = operandType(b, a);
    const SqlType r = arithmeticType(op, ta, tb);
    if (r.isExact()) {
        Expr e{"ruvir_dop('" + std::string(1, op) + "', " + a.sql + ", " + scaleArg(a) + ", " + b.sql + ", " +
                   scaleArg(b) + ", " + std::to_string(r.p()) + ", " + std::to_string(r.s()) + ", " +
                   kindArg(r) + ")",
               Ty::Num};
        e.type = r;
        return e;
    }
    if (r.isApprox()) {
        auto asFloat = [](const Expr& x) {
            return x.type.isExact() ? "ruvir_dfloat(" + x.sql + ", " + std::to_string(x.type.s()) + ")"
                                    : x.sql;
        };
        // past the float's range: error 8115, not an infinity
        Expr e{op == '%' ? "ruvir_mod(" + asFloat(a) + ", " + asFloat(b) + ")"
                         : *checkedArithmetic(op, asFloat(a), asFloat(b), SqlType::of(SqlType::Float),
                                              SqlType::of(SqlType::Float), r),
               Ty::Num};
        e.type = r;
        return e;
    }
    return std::nullopt; // a text or a date meets an exact number: left to the value's own rules
}

std::optional<std::string> Translator::typedComparison(Expr& a, const std::string& op, Expr& b)
{
    if (!a.type.isExact() && !b.type.isExact())
        return std::nullopt;
    if (a.type.isExact() && b.type.isExact() && a.type.s() == b.type.s() && narrow(a.type) && narrow(b.type))
        return std::nullopt;
    // A literal against a stored exact value: the literal at the value's scale keeps the index usable.
    auto rescaleLiteral = [&](const Expr& exact, Expr& lit) {
        if (!narrow(exact.type) || lit.literal < 0 ||
            !(lit.type.isInteger() || lit.type.kind == SqlType::Decimal))
            return false;
        if (lit.type.s() > exact.type.s())
            return false;
        dec::Int v;
        std::string& text = m_literals[size_t(lit.literal)].first;
        if (dec::parse(text, 0, v) != dec::Status::Ok ||
            dec::rescale(v, lit.type.s(), exact.type.s(), v) != dec::Status::Ok || !dec::fits(v, 18))
            return false;
        text = dec::format(v, 0);
        lit.type = exact.type;
        return true;
    };
    if ((a.type.isExact() && rescaleLiteral(a, b)) || (b.type.isExact() && rescaleLiteral(b, a)))
        return std::nullopt;
    if ((a.type.isApprox() || b.type.isApprox())) {
        auto asFloat = [](const Expr& x) {
            return x.type.isExact() ? "ruvir_dfloat(" + x.sql + ", " + std::to_string(x.type.s()) + ")"
                                    : x.sql;
        };
        return asFloat(a) + " " + op + " " + asFloat(b);
    }
    return "ruvir_dcmp(" + a.sql + ", " + scaleArg(a) + ", " + b.sql + ", " + scaleArg(b) + ") " + op + " 0";
}

void Translator::textLiteralAsInteger(const Expr& integer, Expr& literal)
{
    // An integer compared with a text literal reads the text as CAST does: '1.5' is refused, not 1.5.
    if (integer.type.known() && integer.type.isInteger() && integer.type.kind != SqlType::Bit &&
        literal.literal >= 0 && m_literals[size_t(literal.literal)].second)
        literal = convertTo(literal, integer.type);
}

Translator::Expr Translator::plain(const Expr& e)
{
    if (!e.type.isExact())
        return e;
    // money and smallmoney read as text with two decimals, as CONVERT's default style writes them
    if (e.type.kind != SqlType::Decimal)
        return {"ruvir_dtext(" + e.sql + ", " + std::to_string(e.type.s()) + ", 0)", Ty::Str, -1, false,
                SqlType{SqlType::VarChar, 0, 0, 30}};
    return fullText(e);
}

Translator::Expr Translator::fullText(const Expr& e)
{
    if (!e.type.isExact())
        return e;
    return {"ruvir_dtext(" + e.sql + ", " + std::to_string(e.type.s()) + ")", Ty::Str, -1, false,
            SqlType{SqlType::VarChar, 0, 0, e.type.p() + 2}};
}

bool Translator::isTextValue(const Expr& e) const
{
    return e.type.known()   ? e.type.isText()
           : e.literal >= 0 ? m_literals[size_t(e.literal)].second
                            : !e.sql.empty() && e.sql[0] == '\'';
}

Translator::Expr Translator::convertTo(const Expr& e, const SqlType& t)
{
    // A text stored in or assigned to a datetime or smalldatetime is read by SET DATEFORMAT, as CAST reads
    // it; what is already a date keeps its value.
    if ((t.kind == SqlType::DateTime || t.kind == SqlType::SmallDateTime) && isTextValue(e))
        return {"ruvir_datetime(" + e.sql + ", '" + t.name() + "', 1)", Ty::Str, -1, false, t};
    // a number is days after 1900-01-01 (an exact one read as a float first)
    if ((t.kind == SqlType::DateTime || t.kind == SqlType::SmallDateTime) &&
        (e.type.isInteger() || e.type.isApprox() || e.type.isExact()))
        return {"ruvir_datetime(" +
                    (e.type.isExact() ? "ruvir_dfloat(" + e.sql + ", " + std::to_string(e.type.s()) + ")"
                                      : e.sql) +
                    ", '" + t.name() + "')",
                Ty::Str, -1, false, t};
    // and one stored in an integer is read as CAST reads it ('1.9' is no int)
    if (t.isInteger() && t.kind != SqlType::Bit && isTextValue(e))
        return {"ruvir_int(" + e.sql + ", '" + t.name() + "')", Ty::Num, -1, t.kind != SqlType::BigInt, t};
    // bit takes 'TRUE' and 'FALSE', and any number but zero is 1
    if (t.kind == SqlType::Bit && e.type.kind != SqlType::Bit && !e.type.isExact())
        return {"ruvir_int(" + e.sql + ", 'bit')", Ty::Num, -1, true, t};
    if (t.kind == SqlType::Binary && t.length > 0 &&
        (e.type.kind == SqlType::Binary ||
         e.type.kind == SqlType::VarBinary)) // binary(n) is padded with zeros
        return toBinary(e, t, "0");
    if ((t.kind == SqlType::Char || t.kind == SqlType::NChar) && t.length > 0) {
        // char(n) and nchar(n) hold their values padded with blanks to n
        return {"ruvir_pad(" + plain(e).sql + ", " + std::to_string(t.length) + ", " +
                    (t.kind == SqlType::NChar ? "1" : "0") + ")",
                Ty::Str, -1, false, t};
    }
    if (!t.isExact()) {
        // An exact value leaving for another type: a float, an integer (truncated, money rounded), or
        // its text.
        if (!e.type.isExact() || !t.known())
            return e;
        const std::string s = std::to_string(e.type.s());
        if (t.isApprox())
            return {"ruvir_dfloat(" + e.sql + ", " + s + ")", Ty::Num, -1, false, t};
        if (t.isInteger())
            return {"ruvir_dint(" + e.sql + ", " + s + ", '" + t.name() + "', " +
                        (e.type.kind == SqlType::Decimal ? "0" : "1") + ")",
                    Ty::Num, -1, t.kind != SqlType::BigInt, t};
        return plain(e);
    }
    // A decimal beyond 18 digits is converted even to its own type: its values are all BLOBs, which
    // SQLite's sum and an integer of a narrower type are not.
    if (e.type.kind == t.kind && e.type.p() == t.p() && e.type.s() == t.s() && narrow(t))
        return e;
    Expr r{"ruvir_dconv(" + e.sql + ", " + scaleArg(e) + ", " + std::to_string(t.p()) + ", " +
               std::to_string(t.s()) + ", " + kindArg(t) + ")",
           Ty::Num};
    r.type = t;
    return r;
}

Translator::Expr Translator::typedAggregate(const std::string& name, const Expr& e, bool distinct)
{
    const std::string d = distinct ? "DISTINCT " : "";
    const std::string s = std::to_string(e.type.s());
    const std::string over = m_over; // " OVER (...)" of a windowed aggregate
    // Narrow values are scaled integers at one scale: their total is exact past 64 bits too. Wider ones
    // are summed with their scale, or, DISTINCT, each in its type's one form (equal values alike) as the
    // scaled integers they are.
    const std::string distinctValue = distinct && !narrow(e.type) ? convertTo(e, e.type).sql : e.sql;
    auto total = [&](bool money) {
        return (narrow(e.type)           ? (money ? "ruvir_msum(" : "ruvir_xsum(") + d + e.sql + ")"
                : distinctValue != e.sql ? "ruvir_xsum(DISTINCT " + distinctValue + ")"
                                         : "ruvir_dsum(" + e.sql + ", " + s + ")") +
               over;
    };
    if (name == "sum") {
        Expr r{total(sumType(e.type).kind != SqlType::Decimal), Ty::Num};
        r.type = sumType(e.type);
        return r;
    }
    // avg: the exact sum over the count, at the scale avg gives
    const SqlType t = avgType(e.type);
    const std::string sum = total(false);
    Expr r{"ruvir_dop('/', " + sum + ", " + s + ", count(" + d + distinctValue + ")" + over + ", 0, " +
               std::to_string(t.p()) + ", " + std::to_string(t.s()) + ", " + kindArg(t) + ")",
           Ty::Num};
    r.type = t;
    return r;
}

Translator::TypeSpec Translator::typeSpec()
{
    TypeSpec spec;
    spec.written = nameToken();
    spec.name = toLower(spec.written);
    if (spec.name == "dec") // the standard's synonyms
        spec.name = "decimal";
    else if (spec.name == "double" && accept("precision"))
        spec.name = "float";
    if (acceptPunct("(")) {
        do {
            const Token& a = next();
            if (a.kind != TokKind::Number && !a.is("max"))
                syntaxError();
            spec.args.push_back(toLower(a.text));
        } while (acceptPunct(","));
        expectPunct(")");
    }
    return spec;
}

Ty Translator::dataType()
{
    const TypeSpec spec = typeSpec();
    if (auto mapped = mapColumnType(spec.name, spec.args))
        return mapped->ty;
    if (m_ctx.userType) {
        const std::string base = m_ctx.userType(m_ctx.currentDb, spec.name);
        if (!base.empty()) {
            std::vector<Token> toks;
            std::optional<SqlError> err;
            if (tokenize(base, toks, err)) {
                Translator inner(toks, 0, m_ctx);
                return inner.dataType();
            }
        }
        throw SqlError(errors::kUnknownType, "Cannot find data type " + spec.written + ".");
    }
    return Ty::Unknown;
}

namespace {

// The order in which T-SQL converts one kind of date to another when two meet: the higher wins.
int datePrecedence(SqlType::Kind kind)
{
    switch (kind) {
    case SqlType::DateTimeOffset:
        return 6;
    case SqlType::DateTime2:
        return 5;
    case SqlType::DateTime:
        return 4;
    case SqlType::SmallDateTime:
        return 3;
    case SqlType::Date:
        return 2;
    case SqlType::Time:
        return 1;
    default:
        return 0;
    }
}

} // namespace

void Translator::meetAsDates(Expr& a, Expr& b)
{
    // A date meeting a text is compared as a date, the text read as the date's type (so '2020-01-02'
    // finds the datetime 2020-01-02 00:00:00.000), and two kinds of date meet in the higher one, each
    // written in one form: compared as text, 2020-01-02 and 2020-01-02 00:00:00.000 would differ.
    // A uniqueidentifier meeting a text likewise reads the text as a GUID: '{...}' and lower case find it.
    auto isText = [](const Expr& x) { return x.type.known() ? x.type.isText() : x.ty == Ty::Str; };
    auto isGuid = [](const Expr& x) { return x.type.known() && x.type.kind == SqlType::UniqueIdentifier; };
    if (isGuid(a) != isGuid(b)) {
        Expr& text = isGuid(a) ? b : a;
        if (isText(text))
            text = {"ruvir_guid(" + text.sql + ")",         Ty::Str,      -1, false,
                    SqlType::of(SqlType::UniqueIdentifier), text.collated};
        return;
    }
    const int pa = a.type.known() ? datePrecedence(a.type.kind) : 0;
    const int pb = b.type.known() ? datePrecedence(b.type.kind) : 0;
    if (pa == 0 && pb == 0)
        return;
    auto asDate = [this](Expr& x, const SqlType& t) {
        // a text read as a datetime or smalldatetime follows SET DATEFORMAT, as CAST reads it
        const bool byOrder =
            isTextValue(x) && (t.kind == SqlType::DateTime || t.kind == SqlType::SmallDateTime);
        x = {"ruvir_datetime(" + x.sql + ", '" + t.name() + "'" + (byOrder ? ", 1)" : ")"),
             Ty::Str,
             -1,
             false,
             t,
             x.collated};
        if (t.kind == SqlType::DateTimeOffset) { // by the instant, as every other such value
            x.sql = "(" + x.sql + " COLLATE " + kOffsetCollation + ")";
            x.collated = true;
        }
    };
    if (pa > 0 && pb > 0) {
        // date and time do not meet (T-SQL refuses them); the same type needs nothing
        if (pa + pb == 3 || (pa == pb && a.type.scale == b.type.scale))
            return;
        if (pa > pb || (pa == pb && a.type.scale > b.type.scale))
            asDate(b, a.type);
        else
            asDate(a, b.type);
    } else if (pa > 0 && isText(b)) {
        asDate(b, a.type);
    } else if (pb > 0 && isText(a)) {
        asDate(a, b.type);
    } else {
        // a datetime meeting a number: the number as days after 1900-01-01
        auto isNumber = [](const Expr& x) {
            return x.type.isInteger() || x.type.isApprox() || x.type.isExact();
        };
        auto isDateTime = [](const Expr& x) {
            return x.type.kind == SqlType::DateTime || x.type.kind == SqlType::SmallDateTime;
        };
        if (isDateTime(a) && isNumber(b))
            b = convertTo(b, a.type);
        else if (isDateTime(b) && isNumber(a))
            a = convertTo(a, b.type);
    }
}

} // namespace sqlserver
