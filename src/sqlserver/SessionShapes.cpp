// Batches that differ from one run before only in literals the kept translations take as parameters
// (the same statement with another key, as clients send it) reuse its parse and translations.
#include "sqlserver/Session.h"
#include "sqlserver/sql/BatchShape.h"

#include <algorithm>

namespace sqlserver {

namespace {

// The tokens whose text is a parameter's value in a kept translation of the statements, and nothing more.
void collectBound(const std::vector<Stmt>& stmts, std::vector<size_t>& bound)
{
    for (const Stmt& s : stmts) {
        if (s.translation)
            for (const int at : s.translation->literalTokens)
                if (at >= 0)
                    bound.push_back(size_t(at));
        collectBound(s.body, bound);
    }
}

} // namespace

std::shared_ptr<const Session::ParsedBatch> Session::reuseShape(const std::string& shape,
                                                                std::vector<Token>& toks)
{
    const auto it = m_shapes.find(shape);
    if (it == m_shapes.end())
        return nullptr;
    for (const ShapedBatch& known : it->second) {
        const std::vector<Token>& before = known.parsed->toks;
        if (before.size() != toks.size())
            continue;
        if (!std::all_of(known.fixed.begin(), known.fixed.end(),
                         [&](size_t i) { return toks[i].text == before[i].text; }))
            continue;
        auto reused = std::make_shared<ParsedBatch>();
        reused->toks = std::move(toks);
        reused->stmts = known.parsed->stmts;
        return reused;
    }
    return nullptr;
}

void Session::keepShape(const std::string& shape, const std::shared_ptr<const ParsedBatch>& parsed)
{
    std::vector<size_t> bound;
    collectBound(*parsed->stmts, bound);
    std::sort(bound.begin(), bound.end());
    ShapedBatch kept{parsed, {}};
    for (size_t i = 0; i < parsed->toks.size(); ++i)
        if (isLiteral(parsed->toks[i]) && !std::binary_search(bound.begin(), bound.end(), i))
            kept.fixed.push_back(i);
    if (m_shapes.size() >= 64)
        m_shapes.clear();
    std::vector<ShapedBatch>& variants = m_shapes[shape];
    // A few variants of a shape (ORDER BY 1 and ORDER BY 2, TOP 10 and TOP 20) are kept side by side.
    if (variants.size() >= 4)
        variants.erase(variants.begin());
    variants.push_back(std::move(kept));
}

} // namespace sqlserver
