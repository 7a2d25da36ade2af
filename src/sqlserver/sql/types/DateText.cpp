#include "sqlserver/sql/types/DateText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace sqlserver {

namespace {

int monthOf(std::string_view word)
{
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    if (word.size() < 3)
        return 0;
    std::string w;
    for (char c : word)
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i) {
        const std::string_view n = names[i];
        if (w.size() <= n.size() && n.substr(0, w.size()) == w)
            return i + 1;
    }
    return 0;
}

// Two-digit years: up to 49 are 20xx, from 50 19xx (the "two digit year cutoff" of 2049).
int fullYear(int y, size_t digits)
{
    if (digits > 2)
        return y;
    return y < 50 ? 2000 + y : 1900 + y;
}

// The time after the date: "10:00AM", "10:00:05.123 pm", "14:30" to 24-hour "hh:mm[:ss[.mmm]]".
bool timeTo24(std::string_view rest, std::string& out)
{
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    std::string t(rest.substr(i));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    if (t.empty()) {
        out.clear();
        return true;
    }
    int shift = -1; // -1: 24-hour; 0: AM; 12: PM
    if (t.size() >= 2) {
        const std::string tail = {
            static_cast<char>(std::toupper(static_cast<unsigned char>(t[t.size() - 2]))),
            static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())))};
        if (tail == "AM" || tail == "PM") {
            shift = tail == "AM" ? 0 : 12;
            t.resize(t.size() - 2);
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
        }
    }
    const size_t colon = t.find(':');
    if (colon == std::string::npos) {
        if (shift < 0 || t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
            return false;
        t += ":00"; // "10AM"
    }
    int h = std::atoi(t.c_str());
    if (shift >= 0) {
        if (h < 1 || h > 12)
            return false;
        h = h % 12 + shift;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", h);
    out = buf + t.substr(t.find(':'));
    return true;
}

} // namespace

DateSettings& dateSettings()
{
    thread_local DateSettings settings;
    return settings;
}

bool& readingTextAsDateTime()
{
    thread_local bool reading = false;
    return reading;
}

namespace {

// sys.syslanguages: the language, its English alias, its dateformat and datefirst, and its LCID
struct Language
{
    const char* name;
    const char* alias;
    DateSettings settings;
    int lcid;
};

const Language* languageNamed(std::string_view name)
{
    static const Language languages[] = {
        {"us_english", "English", {{'m', 'd', 'y', 0}, 7, "us_english"}, 1033},
        {"British", "British English", {{'d', 'm', 'y', 0}, 1, "British"}, 2057},
        {"简体中文", "Simplified Chinese", {{'y', 'm', 'd', 0}, 7, "简体中文"}, 2052},
        {"繁體中文", "Traditional Chinese", {{'y', 'm', 'd', 0}, 7, "繁體中文"}, 1028},
        {"日本語", "Japanese", {{'y', 'm', 'd', 0}, 7, "日本語"}, 1041},
        {"한국어", "Korean", {{'y', 'm', 'd', 0}, 7, "한국어"}, 1042},
        {"Deutsch", "German", {{'d', 'm', 'y', 0}, 1, "Deutsch"}, 1031},
        {"Français", "French", {{'d', 'm', 'y', 0}, 1, "Français"}, 1036},
        {"Italiano", "Italian", {{'d', 'm', 'y', 0}, 1, "Italiano"}, 1040},
        {"Español", "Spanish", {{'d', 'm', 'y', 0}, 1, "Español"}, 3082},
    };
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const auto& l : languages)
        if (same(name, l.name) || same(name, l.alias))
            return &l;
    return nullptr;
}

} // namespace

const DateSettings* languageSettings(std::string_view name)
{
    const Language* l = languageNamed(name);
    return l ? &l->settings : nullptr;
}

int languageId(std::string_view name)
{
    const Language* l = languageNamed(name);
    return l ? l->lcid : 0;
}

bool usDateToIso(std::string_view text, std::string& out)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    auto number = [&](int& v, size_t& digits) {
        const size_t start = i;
        v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 4)
            v = v * 10 + (text[i++] - '0');
        digits = i - start;
        return digits > 0;
    };
    auto word = [&] {
        const size_t start = i;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
            ++i;
        return monthOf(text.substr(start, i - start));
    };
    auto skip = [&](const char* chars) {
        while (i < text.size() && std::string_view(chars).find(text[i]) != std::string_view::npos)
            ++i;
    };
    int y = 0, m = 0, d = 0;
    size_t yd = 0, dd = 0, md = 0;
    if (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        // "Jan 2 2012", "January 2, 2012"
        m = word();
        skip(" ");
        if (!m || !number(d, dd) || dd > 2)
            return false;
        skip(" ,");
        if (!number(y, yd))
            return false;
    } else {
        int first = 0;
        size_t firstDigits = 0;
        if (!number(first, firstDigits))
            return false;
        if (i < text.size() && (text[i] == '-' || text[i] == '/' || text[i] == '.')) {
            // Three numbers in the order of SET DATEFORMAT: "01-02-2012", "1/2/12" (mdy). A year of
            // four digits first is year, month, day (the ISO forms) unless the order is ydm and the
            // separator is no "-" (the instance's own form, "2012-01-02", keeps its meaning).
            const char sep = text[i++];
            int second = 0, third = 0;
            size_t secondDigits = 0, thirdDigits = 0;
            if (!number(second, secondDigits) || secondDigits > 2 || i >= text.size() || text[i] != sep)
                return false;
            ++i;
            if (!number(third, thirdDigits))
                return false;
            const std::string_view order = dateSettings().order;
            if (firstDigits == 4) {
                const bool dayBeforeMonth = order.find('d') < order.find('m');
                if (!(readingTextAsDateTime() && dayBeforeMonth && thirdDigits <= 2) &&
                    (order != "ydm" || sep == '-' || thirdDigits > 2))
                    return false;
                y = first, yd = 4, d = second, dd = secondDigits, m = third, md = thirdDigits;
            } else {
                if (firstDigits == 3 || thirdDigits == 3 || (firstDigits > 2 && thirdDigits > 2))
                    return false;
                const int values[] = {first, second, third};
                const size_t counts[] = {firstDigits, secondDigits, thirdDigits};
                // a year of four digits last with an order that puts it elsewhere: month and day keep
                // their order around it ("31/12/2008" under ymd is no date)
                std::string o(order);
                if (thirdDigits == 4 && o[2] != 'y') {
                    o.erase(o.find('y'), 1);
                    o += 'y';
                }
                for (int k = 0; k < 3; ++k) {
                    if (o[size_t(k)] == 'y')
                        y = values[k], yd = counts[k];
                    else if (o[size_t(k)] == 'm')
                        m = values[k], md = counts[k];
                    else
                        d = values[k], dd = counts[k];
                }
                if (md > 2 || dd > 2 || yd == 3)
                    return false;
            }
        } else {
            // "2 Jan 2012"
            if (firstDigits > 2)
                return false;
            d = first;
            skip(" ");
            m = word();
            skip(" ,");
            if (!m || !number(y, yd))
                return false;
        }
    }
    if (i < text.size() && text[i] != ' ')
        return false;
    std::string time;
    if (!timeTo24(text.substr(i), time))
        return false;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", fullYear(y, yd), m, d);
    out = buf;
    if (!time.empty())
        out += " " + time;
    return true;
}

} // namespace sqlserver
