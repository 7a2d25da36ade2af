#include "Mutation.h"

#include <algorithm>
#include <array>

namespace tds::test {

std::string randomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string mutate(std::mt19937& rng, std::string s)
{
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        if (s.empty()) {
            s.assign(1 + rng() % 16, static_cast<char>(rng()));
            continue;
        }
        const size_t at = rng() % s.size();
        switch (rng() % 6) {
        case 0:
            s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
            break;
        case 1:
            s[at] = static_cast<char>(std::array<int, 6>{0x00, 0xFF, 0x7F, 0x80, 0xFE, 0x01}[rng() % 6]);
            break;
        case 2:
            s.resize(at);
            break;
        case 3:
            s.insert(at, randomBytes(rng, rng() % 64));
            break;
        case 4:
            for (size_t k = at; k < std::min(s.size(), at + 2); ++k)
                s[k] = rng() % 2 ? '\xFF' : '\0';
            break;
        default:
            for (size_t k = at; k < std::min(s.size(), at + 4); ++k)
                s[k] = rng() % 2 ? '\xFF' : '\x7F';
        }
    }
    return s;
}

} // namespace tds::test
