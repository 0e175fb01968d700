#pragma once
// Filter and aggregate expressions over the columns of a data store.
//
// Forms: comparisons (=, <>, !=, <, <=, >, >=), AND, OR, NOT, parentheses, LIKE and NOT LIKE
// with "%" (any text) and "_" (one character), IS NULL, IS NOT NULL, "= NULL" and "<> NULL",
// IN (v1, v2, ...), TRUE and FALSE, quoted text ('it''s' or "text"), numbers, field names
// (plain or [bracketed]), + - * / and UPPER(), LOWER(), TRIM().
// A comparison with a Null operand is false. Text is compared with regard to case unless the
// filter option foCaseInsensitive is given; GUID columns compare without regard to case. With
// "=", a text constant ending in "*" matches every text that starts with the rest, unless
// foNoPartialCompare is given.
#include "DB.h"
#include <memory>

class TDataStore;

class TFilterExpr {
public:
    struct Node;
    ~TFilterExpr();
    // Raises EDatabaseError for a syntax error or an unknown field name.
    static std::unique_ptr<TFilterExpr> Parse(const QString& text, const TDataStore& store, TFilterOptions options);
    bool Evaluate(const TDataStore& store, int32_t row) const;
    Variant Value(const TDataStore& store, int32_t row) const;
    // The columns the expression reads.
    const std::vector<int>& Columns() const { return FColumns; }

private:
    TFilterExpr() = default;
    std::unique_ptr<Node> FRoot;
    std::vector<int> FColumns;
};
