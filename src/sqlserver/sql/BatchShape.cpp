#include "sqlserver/sql/BatchShape.h"

#include "sqlserver/text/TextCodec.h"

namespace sqlserver {

bool isLiteral(const Token& t)
{
    return t.kind == TokKind::String || t.kind == TokKind::Number;
}

bool slashedDateForm(const std::string& text)
{
    if (text.size() < 8 || (text[4] != '/' && text[4] != '.'))
        return false;
    for (int i = 0; i < 4; ++i)
        if (text[size_t(i)] < '0' || text[size_t(i)] > '9')
            return false;
    return true;
}

namespace {

void appendNumber(size_t n, std::string& key)
{
    char digits[20];
    size_t i = sizeof digits;
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    key.append(digits + i, sizeof digits - i);
}

// A number by what its type is made of: the digits before the point (leading zeros kept, as they do not
// count), the decimal places, an exponent, a ten-digit whole number past int's range.
void numberShape(const std::string& text, std::string& key)
{
    bool leading = true, fraction = false;
    for (const char c : text) {
        if (c >= '1' && c <= '9') {
            key += 'd';
            leading = false;
        } else if (c == '0') {
            key += leading && !fraction ? '0' : 'd';
        } else {
            fraction = fraction || c == '.';
            key += c;
        }
    }
    if (text.size() == 10 && text.find_first_not_of("0123456789") == std::string::npos && text > "2147483647")
        key += '+';
}

} // namespace

void appendShape(const std::vector<Token>& toks, std::string& key)
{
    int line = 1;
    size_t length = key.size();
    for (const Token& t : toks)
        length += t.text.size() + 4;
    key.reserve(length);
    for (const Token& t : toks) {
        if (t.line != line) {
            line = t.line;
            key += '\n';
            appendNumber(size_t(line), key);
        }
        key += char('a' + int(t.kind));
        if (t.kind == TokKind::String) {
            key += t.national ? 'N' : '\'';
            appendNumber(t.national ? utf16Length(t.text) : gbkByteLength(t.text), key);
            if (slashedDateForm(t.text))
                key += '/';
        } else if (t.kind == TokKind::Number) {
            if (t.money)
                key += '$';
            numberShape(t.text, key);
        } else {
            key += t.text;
        }
        key += '\x1f';
    }
}

} // namespace sqlserver
