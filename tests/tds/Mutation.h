// Random bad input for the fuzzers, from a seeded generator so that a failure can be run again.
#pragma once

#include <random>
#include <string>

namespace tds::test {

std::string randomBytes(std::mt19937& rng, size_t n);
// A well-formed message made bad: bits flipped, boundary bytes written, cut, bytes inserted, and 16- and
// 32-bit fields (lengths, counts) made huge or zero.
std::string mutate(std::mt19937& rng, std::string s);

} // namespace tds::test
