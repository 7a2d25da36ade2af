#include "sqlserver/sql/types/Decimal.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sqlserver::dec {

namespace {

// An unsigned 256-bit integer, four 64-bit limbs, lowest first: wide enough for the product of two
// 38-digit numbers and for a 38-digit number scaled by 10^38.
struct U256
{
    std::array<uint64_t, 4> l{};

    static U256 of(UInt v)
    {
        U256 r;
        r.l[0] = static_cast<uint64_t>(v);
        r.l[1] = static_cast<uint64_t>(v >> 64);
        return r;
    }
    bool fitsU128() const { return l[2] == 0 && l[3] == 0; }
    UInt low() const { return (static_cast<UInt>(l[1]) << 64) | l[0]; }
    bool isZero() const { return (l[0] | l[1] | l[2] | l[3]) == 0; }
};

int cmp(const U256& a, const U256& b)
{
    for (int i = 3; i >= 0; --i)
        if (a.l[i] != b.l[i])
            return a.l[i] < b.l[i] ? -1 : 1;
    return 0;
}

// false on overflow past 256 bits
bool addTo(U256& a, const U256& b)
{
    UInt carry = 0;
    for (int i = 0; i < 4; ++i) {
        const UInt s = static_cast<UInt>(a.l[i]) + b.l[i] + carry;
        a.l[i] = static_cast<uint64_t>(s);
        carry = s >> 64;
    }
    return carry == 0;
}

void subFrom(U256& a, const U256& b) // a >= b
{
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t bi = b.l[i] + borrow;
        const bool under = bi < borrow || a.l[i] < bi;
        a.l[i] -= bi;
        borrow = under ? 1 : 0;
    }
}

bool mulSmall(U256& a, uint64_t m)
{
    UInt carry = 0;
    for (int i = 0; i < 4; ++i) {
        const UInt p = static_cast<UInt>(a.l[i]) * m + carry;
        a.l[i] = static_cast<uint64_t>(p);
        carry = p >> 64;
    }
    return carry == 0;
}

bool mulPow10(U256& a, int n)
{
    while (n > 0) {
        const int k = n > 19 ? 19 : n;
        uint64_t m = 1;
        for (int i = 0; i < k; ++i)
            m *= 10;
        if (!mulSmall(a, m))
            return false;
        n -= k;
    }
    return true;
}

U256 mul(UInt a, UInt b)
{
    U256 r = U256::of(a);
    U256 hi = U256::of(a);
    mulSmall(r, static_cast<uint64_t>(b));
    mulSmall(hi, static_cast<uint64_t>(b >> 64));
    // hi << 64
    U256 shifted;
    shifted.l[1] = hi.l[0];
    shifted.l[2] = hi.l[1];
    shifted.l[3] = hi.l[2];
    addTo(r, shifted);
    return r;
}

void shl1(U256& a)
{
    for (int i = 3; i > 0; --i)
        a.l[i] = (a.l[i] << 1) | (a.l[i - 1] >> 63);
    a.l[0] <<= 1;
}

// n / d rounded half away from zero (or truncated); false when the quotient passes 128 bits.
bool divide256(const U256& n, const U256& d, bool round, UInt& q)
{
    if (n.fitsU128() && d.fitsU128()) {
        const UInt nn = n.low(), dd = d.low();
        q = nn / dd;
        const UInt r = nn % dd;
        if (round && r >= dd - r)
            ++q;
        return true;
    }
    U256 quot, rem;
    for (int bit = 255; bit >= 0; --bit) {
        shl1(rem);
        rem.l[0] |= (n.l[bit / 64] >> (bit % 64)) & 1;
        shl1(quot);
        if (cmp(rem, d) >= 0) {
            subFrom(rem, d);
            quot.l[0] |= 1;
        }
    }
    if (round) {
        U256 half = d;
        subFrom(half, rem); // d - r
        if (cmp(rem, half) >= 0 && !addTo(quot, U256::of(1)))
            return false;
    }
    if (!quot.fitsU128())
        return false;
    q = quot.low();
    return true;
}

UInt magnitude(Int v)
{
    return v < 0 ? UInt(0) - static_cast<UInt>(v) : static_cast<UInt>(v);
}

// A magnitude and sign back to a value of at most 38 digits.
Status finish(UInt m, bool negative, Int& out)
{
    if (m >= pow10(kMaxPrecision))
        return Status::Overflow;
    out = negative ? -static_cast<Int>(m) : static_cast<Int>(m);
    return Status::Ok;
}

// n (a magnitude at scale from) to scale to, rounded.
Status toScale(const U256& n, int from, int to, bool negative, Int& out)
{
    UInt q;
    if (to >= from) {
        U256 m = n;
        if (!mulPow10(m, to - from) || !m.fitsU128())
            return Status::Overflow;
        q = m.low();
    } else {
        U256 d = U256::of(1);
        mulPow10(d, from - to);
        if (!divide256(n, d, true, q))
            return Status::Overflow;
    }
    return finish(q, negative, out);
}

} // namespace

UInt pow10(int n)
{
    static const auto table = [] {
        std::array<UInt, kMaxPrecision + 1> t{};
        t[0] = 1;
        for (int i = 1; i <= kMaxPrecision; ++i)
            t[size_t(i)] = t[size_t(i - 1)] * 10;
        return t;
    }();
    return table[size_t(n < 0 ? 0 : n > kMaxPrecision ? kMaxPrecision : n)];
}

int digits(Int v)
{
    const UInt m = magnitude(v);
    int d = 1;
    while (d < kMaxPrecision + 1 && m >= pow10(d))
        ++d;
    return d;
}

bool fits(Int v, int precision)
{
    return magnitude(v) < pow10(precision);
}

Status parseText(std::string_view text, int scale, Int& out, bool currency)
{
    if (text.find_first_of("eE") != std::string_view::npos)
        return Status::Invalid;
    return parse(text, scale, out, currency);
}

Status parse(std::string_view s, int scale, Int& out, bool currency)
{
    size_t i = 0, end = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < end && blank(s[i]))
        ++i;
    while (end > i && blank(s[end - 1]))
        --end;
    bool negative = false;
    auto sign = [&] {
        if (i < end && (s[i] == '-' || s[i] == '+'))
            negative = s[i++] == '-';
    };
    sign();
    if (currency) {
        static const std::string_view symbols[] = {"$", "\xC2\xA5", "\xEF\xBF\xA5", "\xE2\x82\xAC",
                                                   "\xC2\xA3"};
        for (std::string_view sym : symbols)
            if (s.substr(i, sym.size()) == sym) {
                i += sym.size();
                while (i < end && blank(s[i]))
                    ++i;
                if (!negative)
                    sign();
                break;
            }
    }
    // Digits as a 256-bit mantissa with its own scale; digits beyond 77 only count for their place.
    U256 mant;
    int mantScale = 0, mantDigits = 0, dropped = 0;
    bool any = false, dot = false;
    for (; i < end; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (mantDigits < 76) {
                mulSmall(mant, 10);
                addTo(mant, U256::of(UInt(c - '0')));
                if (!mant.isZero())
                    ++mantDigits;
                if (dot)
                    ++mantScale;
            } else if (!dot) {
                ++dropped; // an integral digit past 76: the value overflows anyway
            }
        } else if (c == '.' && !dot) {
            dot = true;
        } else if (c == ',' && currency && !dot) {
            continue;
        } else {
            break;
        }
    }
    int exponent = 0;
    if (any && i < end && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        bool expNeg = false;
        if (j < end && (s[j] == '-' || s[j] == '+'))
            expNeg = s[j++] == '-';
        if (j >= end)
            return Status::Invalid;
        long e = 0;
        for (; j < end && s[j] >= '0' && s[j] <= '9'; ++j)
            e = e < 100000 ? e * 10 + (s[j] - '0') : e;
        exponent = static_cast<int>(expNeg ? -e : e);
        i = j;
    }
    if (!any || i != end)
        return Status::Invalid;
    if (dropped > 0)
        return Status::Overflow;
    int from = mantScale - exponent;
    if (from < -kMaxPrecision) {
        if (mant.isZero()) {
            out = 0;
            return Status::Ok;
        }
        return Status::Overflow;
    }
    if (from > 2 * kMaxPrecision + 40) { // far below the smallest unit of any scale
        out = 0;
        return Status::Ok;
    }
    if (from < 0) {
        if (!mulPow10(mant, -from))
            return Status::Overflow;
        from = 0;
    }
    if (from > 76) { // round away the digits no scale can keep, keeping the mantissa within 256 bits
        U256 d = U256::of(1);
        mulPow10(d, from - 76);
        UInt q;
        divide256(mant, d, true, q);
        mant = U256::of(q);
        from = 76;
    }
    return toScale(mant, from, scale, negative, out);
}

std::array<unsigned char, 16> storedBytes(Int v)
{
    std::array<unsigned char, 16> b{};
    auto u = static_cast<UInt>(v) ^ (UInt{1} << 127);
    for (int i = 15; i >= 0; --i) {
        b[size_t(i)] = static_cast<unsigned char>(u);
        u >>= 8;
    }
    return b;
}

std::string format(Int v, int scale)
{
    UInt m = magnitude(v);
    std::string digitsText;
    do {
        digitsText.insert(digitsText.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    if (scale > 0) {
        if (digitsText.size() <= size_t(scale))
            digitsText.insert(0, size_t(scale) + 1 - digitsText.size(), '0');
        digitsText.insert(digitsText.size() - size_t(scale), ".");
    }
    return v < 0 ? "-" + digitsText : digitsText;
}

Status rescale(Int v, int from, int to, Int& out)
{
    if (from == to) {
        out = v;
        return Status::Ok;
    }
    return toScale(U256::of(magnitude(v)), from, to, v < 0, out);
}

Int toInteger(Int v, int scale, bool round)
{
    if (scale <= 0)
        return v;
    const UInt d = pow10(scale);
    UInt m = magnitude(v);
    const UInt r = m % d;
    m /= d;
    if (round && r >= d - r)
        ++m;
    return v < 0 ? -static_cast<Int>(m) : static_cast<Int>(m);
}

double toDouble(Int v, int scale)
{
    // Through the text form, so that 0.1 becomes the double nearest to 0.1.
    return std::strtod(format(v, scale).c_str(), nullptr);
}

Status fromDouble(double d, int scale, Int& out)
{
    if (!std::isfinite(d))
        return Status::Overflow;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // 17 significant digits can show the binary error (0.1 -> 0.10000000000000001): the shortest
    // form that reads back as the same double is what SQL Server converts.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d)
            break;
    }
    return parse(buf, scale, out);
}

Status add(Int a, int sa, Int b, int sb, int s, Int& out)
{
    const int m = sa > sb ? sa : sb;
    U256 x = U256::of(magnitude(a)), y = U256::of(magnitude(b));
    mulPow10(x, m - sa);
    mulPow10(y, m - sb);
    const bool na = a < 0, nb = b < 0;
    if (na == nb) {
        addTo(x, y);
        return toScale(x, m, s, na, out);
    }
    if (cmp(x, y) >= 0) {
        subFrom(x, y);
        return toScale(x, m, s, na, out);
    }
    subFrom(y, x);
    return toScale(y, m, s, nb, out);
}

Status subtract(Int a, int sa, Int b, int sb, int s, Int& out)
{
    return add(a, sa, -b, sb, s, out);
}

Status multiply(Int a, int sa, Int b, int sb, int s, Int& out)
{
    return toScale(mul(magnitude(a), magnitude(b)), sa + sb, s, (a < 0) != (b < 0), out);
}

Status divide(Int a, int sa, Int b, int sb, int s, Int& out)
{
    if (b == 0)
        return Status::DivideByZero;
    // q = a * 10^(sb + s - sa) / b
    const int e = sb + s - sa;
    const bool negative = (a < 0) != (b < 0);
    U256 n = U256::of(magnitude(a)), d = U256::of(magnitude(b));
    UInt q;
    if (e < 0) {
        mulPow10(d, -e);
        divide256(n, d, true, q);
        return finish(q, negative, out);
    }
    if (e <= kMaxPrecision) {
        mulPow10(n, e);
        if (!divide256(n, d, true, q))
            return Status::Overflow;
        return finish(q, negative, out);
    }
    // Two steps, so that no intermediate passes 256 bits: a * 10^38 / b, then the rest of the scale.
    mulPow10(n, kMaxPrecision);
    UInt q0;
    if (!divide256(n, d, false, q0))
        return Status::Overflow;
    U256 back = mul(q0, magnitude(b));
    U256 rem = n;
    subFrom(rem, back);
    const int more = e - kMaxPrecision;
    U256 head = U256::of(q0);
    if (!mulPow10(head, more) || !head.fitsU128())
        return Status::Overflow;
    mulPow10(rem, more);
    UInt tail;
    divide256(rem, d, true, tail);
    q = head.low() + tail;
    return finish(q, negative, out);
}

Status modulo(Int a, int sa, Int b, int sb, int s, Int& out)
{
    if (b == 0)
        return Status::DivideByZero;
    const int m = sa > sb ? sa : sb;
    U256 x = U256::of(magnitude(a)), y = U256::of(magnitude(b));
    mulPow10(x, m - sa);
    mulPow10(y, m - sb);
    // x mod y by long division
    U256 rem;
    for (int bit = 255; bit >= 0; --bit) {
        shl1(rem);
        rem.l[0] |= (x.l[bit / 64] >> (bit % 64)) & 1;
        if (cmp(rem, y) >= 0)
            subFrom(rem, y);
    }
    return toScale(rem, m, s, a < 0, out);
}

int compare(Int a, int sa, Int b, int sb)
{
    if ((a < 0) != (b < 0))
        return a < 0 ? -1 : 1;
    const int m = sa > sb ? sa : sb;
    U256 x = U256::of(magnitude(a)), y = U256::of(magnitude(b));
    mulPow10(x, m - sa);
    mulPow10(y, m - sb);
    const int c = cmp(x, y);
    return a < 0 ? -c : c;
}

} // namespace sqlserver::dec
