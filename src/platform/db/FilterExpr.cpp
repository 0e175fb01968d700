/*
 * Turns filter text into a tree of nodes and evaluates it against one row of a TDataStore.
 * Tokenize splits the whole text first. A recursive-descent Parser then binds loosest to tightest:
 * OR, AND, NOT, then one comparison, LIKE, IN or IS, then + and -, then * and /, unary minus, and
 * finally constants, names, functions and parentheses. Names become column indexes taken from the
 * store's Defs and are later used to index its Cols, so the tree must be evaluated against a store
 * with the same layout. Parsing also fills the expression's column list. Optimize gives "column op
 * constant" comparisons a typed fast path, and EvalBool and EvalValue call each other over the
 * tree, with Null operands making comparisons false and arithmetic Null.
 */
#include "FilterExpr.h"
#include "DataStore.h"
#include <QRegularExpression>
#include <cmath>

namespace {

// Ident covers field names, the keywords AND, OR, NOT, LIKE, IN, IS, NULL, TRUE and FALSE, and
// function names; the parser tells them apart by text, without regard to case.
enum class TokKind { End, Ident, String, Number, Op, LParen, RParen, Comma };

// Pos is the character offset of the token in the filter text; the closing End token gets the text
// length.
struct Token {
    TokKind Kind = TokKind::End;
    QString Text;
    int Pos = 0;
};

enum class NodeKind { Const, Column, Cmp, Like, IsNull, In, And, Or, Not, Arith, Func };
enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge };

// Matches the text [s, se) against the pattern [p, pe), where '%' matches any run of characters,
// including none, and '_' matches exactly one; ci compares case-folded characters. Example: "abc"
// against "a%c" matches 'a', then tries "bc", "c" and "" against "c", and succeeds on "c".
bool LikeMatch(const QChar* s, const QChar* se, const QChar* p, const QChar* pe, bool ci)
{
    while (p < pe) {
        if (*p == QLatin1Char('%')) {
            while (p < pe && *p == QLatin1Char('%')) ++p;
            // A trailing '%' accepts whatever text is left, including none.
            if (p == pe) return true;
            // t runs up to se itself, so the '%' can also stand for the whole rest of the text,
            // leaving nothing for the remaining pattern.
            for (const QChar* t = s; t <= se; ++t)
                if (LikeMatch(t, se, p, pe, ci)) return true;
            return false;
        }
        // Pattern characters are left but the text is used up, e.g. "ab" against "abc".
        if (s == se) return false;
        if (*p != QLatin1Char('_')) {
            if (ci ? (p->toCaseFolded() != s->toCaseFolded()) : (*p != *s)) return false;
        }
        ++p;
        ++s;
    }
    // Both ends must meet: "abcd" against "abc" fails here because text is left over.
    return s == se;
}

} // namespace

// Which members matter depends on Kind: Const for Const, Column (an index into the store's Cols)
// for Column, Op for Cmp, ArithOp for Arith and Func for Func. Negate applies to Like, In and
// IsNull. Kids hold two operands for Cmp, Like, Arith, And and Or, one for Not, Func and IsNull,
// and for In the tested value first, followed by the list items.
struct TFilterExpr::Node {
    NodeKind Kind = NodeKind::Const;
    Variant Const;
    int Column = -1;
    CmpOp Op = CmpOp::Eq;
    QChar ArithOp;
    QString Func;
    bool Negate = false;
    bool CaseIns = false;
    bool Partial = false;
    std::vector<std::unique_ptr<Node>> Kids;
    // Fast path of "column op constant".
    bool Fast = false;
    // Set only by Optimize. FastIsInt selects an integer comparison against FastInt, otherwise the
    // comparison uses FastNum; FastStr is used for text columns.
    double FastNum = 0;
    int64_t FastInt = 0;
    bool FastIsInt = false;
    QString FastStr;
};

namespace {

// Keeps a token index FPos into FTokens and appends every referenced column to the caller's vector
// as it resolves names.
class Parser {
public:
    Parser(const QString& text, const TDataStore& store, TFilterOptions options, std::vector<int>& columns)
        : FText(text), FStore(store), FOptions(options), FColumns(columns)
    {
        // The whole text is tokenized up front, so lexical errors are raised before any parsing.
        Tokenize();
    }

    std::unique_ptr<TFilterExpr::Node> ParseAll()
    {
        auto n = ParseOr();
        // Leftover tokens after a complete expression are an error, e.g. "A = 1 B" stops at B.
        if (Cur().Kind != TokKind::End) Error(QStringLiteral("unexpected '%1'").arg(Cur().Text));
        return n;
    }

private:
    using NodeP = std::unique_ptr<TFilterExpr::Node>;

    [[noreturn]] void Error(const QString& what) const
    {
        // Every syntax error is an EDatabaseError quoting the complete filter text.
        throw EDatabaseError(QStringLiteral("Invalid filter expression \"%1\": %2").arg(FText, what));
    }

    void Tokenize()
    {
        int i = 0;
        const int n = FText.size();
        while (i < n) {
            QChar c = FText[i];
            if (c.isSpace()) { ++i; continue; }
            Token t;
            t.Pos = i;
            // Text may be quoted with either quote sign, and only the same sign closes it; a
            // doubled quote stands for one quote sign, so 'It''s' gives It's. Double-quoted text
            // is a string constant, not a name.
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                QChar q = c;
                ++i;
                QString s;
                bool closed = false;
                while (i < n) {
                    if (FText[i] == q) {
                        if (i + 1 < n && FText[i + 1] == q) { s += q; i += 2; continue; }
                        ++i;
                        closed = true;
                        break;
                    }
                    s += FText[i++];
                }
                if (!closed) Error(QStringLiteral("unterminated text"));
                t.Kind = TokKind::String;
                t.Text = s;
            } else if (c == QLatin1Char('[')) {
                // A bracketed name takes everything up to the first ']', spaces included, and
                // becomes an Ident token like a bare name.
                int j = FText.indexOf(QLatin1Char(']'), i);
                if (j < 0) Error(QStringLiteral("unterminated name"));
                t.Kind = TokKind::Ident;
                t.Text = FText.mid(i + 1, j - i - 1);
                i = j + 1;
            } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && FText[i + 1].isDigit())) {
                int j = i;
                while (j < n && (FText[j].isDigit() || FText[j] == QLatin1Char('.'))) ++j;
                // The exponent is taken only when digits follow it: "1.5e-3" is one number, while
                // in "2e" the 'e' starts the next token.
                if (j < n && (FText[j] == QLatin1Char('e') || FText[j] == QLatin1Char('E'))) {
                    int k = j + 1;
                    if (k < n && (FText[k] == QLatin1Char('+') || FText[k] == QLatin1Char('-'))) ++k;
                    if (k < n && FText[k].isDigit()) {
                        j = k;
                        while (j < n && FText[j].isDigit()) ++j;
                    }
                }
                t.Kind = TokKind::Number;
                t.Text = FText.mid(i, j - i);
                i = j;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                int j = i;
                while (j < n && (FText[j].isLetterOrNumber() || FText[j] == QLatin1Char('_') || FText[j] == QLatin1Char('.'))) ++j;
                t.Kind = TokKind::Ident;
                t.Text = FText.mid(i, j - i);
                i = j;
            } else if (c == QLatin1Char('(')) { t.Kind = TokKind::LParen; t.Text = c; ++i; }
            else if (c == QLatin1Char(')')) { t.Kind = TokKind::RParen; t.Text = c; ++i; }
            else if (c == QLatin1Char(',')) { t.Kind = TokKind::Comma; t.Text = c; ++i; }
            else {
                // Two-character operators come first so that "<=" is not read as "<" followed by
                // "=".
                static const char* const ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">", "+", "-", "*", "/"};
                bool found = false;
                for (const char* op : ops) {
                    QLatin1String o(op);
                    if (QStringView(FText).mid(i).startsWith(o)) {
                        t.Kind = TokKind::Op;
                        t.Text = QString(o);
                        i += int(o.size());
                        found = true;
                        break;
                    }
                }
                if (!found) Error(QStringLiteral("unexpected character '%1'").arg(c));
            }
            FTokens.push_back(t);
        }
        // The End token marks the end of input; no rule consumes it, which keeps Cur() inside
        // FTokens.
        Token end;
        end.Pos = n;
        FTokens.push_back(end);
    }

    const Token& Cur() const { return FTokens[FPos]; }
    bool IsKeyword(const char* kw) const
    {
        return Cur().Kind == TokKind::Ident && Cur().Text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    // One-token lookahead with a bounds check, used to recognise NOT LIKE and NOT IN.
    bool IsKeywordAt(size_t pos, const char* kw) const
    {
        return pos < FTokens.size() && FTokens[pos].Kind == TokKind::Ident &&
               FTokens[pos].Text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool IsOp(const char* op) const { return Cur().Kind == TokKind::Op && Cur().Text == QLatin1String(op); }
    void Expect(TokKind k, const char* what)
    {
        if (Cur().Kind != k) Error(QStringLiteral("%1 expected").arg(QLatin1String(what)));
        ++FPos;
    }

    static NodeP Make(NodeKind k)
    {
        auto n = std::make_unique<TFilterExpr::Node>();
        n->Kind = k;
        return n;
    }

    // Left-associative, and OR binds loosest, so "A OR B AND C" parses as A OR (B AND C).
    NodeP ParseOr()
    {
        NodeP left = ParseAnd();
        while (IsKeyword("OR")) {
            ++FPos;
            NodeP n = Make(NodeKind::Or);
            n->Kids.push_back(std::move(left));
            n->Kids.push_back(ParseAnd());
            left = std::move(n);
        }
        return left;
    }

    NodeP ParseAnd()
    {
        NodeP left = ParseNot();
        while (IsKeyword("AND")) {
            ++FPos;
            NodeP n = Make(NodeKind::And);
            n->Kids.push_back(std::move(left));
            n->Kids.push_back(ParseNot());
            left = std::move(n);
        }
        return left;
    }

    // NOT covers a whole comparison: "NOT A = 1" is NOT (A = 1), and "NOT NOT X" nests.
    NodeP ParseNot()
    {
        if (IsKeyword("NOT")) {
            ++FPos;
            NodeP n = Make(NodeKind::Not);
            n->Kids.push_back(ParseNot());
            return n;
        }
        return ParseCmp();
    }

    // Parses at most one comparison per operand, so in "A = 1 = 2" the second '=' is left over and
    // ParseAll raises an error.
    NodeP ParseCmp()
    {
        NodeP left = ParseAdd();
        bool negate = false;
        // NOT after an operand is consumed only when LIKE or IN follows it.
        if (IsKeyword("NOT") && (IsKeywordAt(FPos + 1, "LIKE") || IsKeywordAt(FPos + 1, "IN"))) {
            negate = true;
            ++FPos;
        }
        if (IsKeyword("LIKE")) {
            ++FPos;
            NodeP n = Make(NodeKind::Like);
            n->Negate = negate;
            // The case option is copied into the node when parsing, so later changes to the
            // options do not affect this tree.
            n->CaseIns = (FOptions & foCaseInsensitive) != 0;
            n->Kids.push_back(std::move(left));
            n->Kids.push_back(ParseAdd());
            return n;
        }
        if (IsKeyword("IN")) {
            ++FPos;
            NodeP n = Make(NodeKind::In);
            n->Negate = negate;
            n->CaseIns = (FOptions & foCaseInsensitive) != 0;
            n->Kids.push_back(std::move(left));
            // An empty list "()" is accepted; nothing is found in it, so IN () is false and NOT IN
            // () is true for a non-Null value.
            Expect(TokKind::LParen, "(");
            if (Cur().Kind != TokKind::RParen) {
                n->Kids.push_back(ParseAdd());
                while (Cur().Kind == TokKind::Comma) {
                    ++FPos;
                    n->Kids.push_back(ParseAdd());
                }
            }
            Expect(TokKind::RParen, ")");
            return n;
        }
        if (negate) Error(QStringLiteral("LIKE or IN expected after NOT"));
        if (IsKeyword("IS")) {
            ++FPos;
            NodeP n = Make(NodeKind::IsNull);
            // Accepts both IS NULL and IS NOT NULL.
            if (IsKeyword("NOT")) { n->Negate = true; ++FPos; }
            if (!IsKeyword("NULL")) Error(QStringLiteral("NULL expected after IS"));
            ++FPos;
            n->Kids.push_back(std::move(left));
            return n;
        }
        if (Cur().Kind == TokKind::Op) {
            // Operator tokens are already complete, so each is matched by exact text; "!=" means
            // the same as "<>".
            static const std::pair<const char*, CmpOp> ops[] = {{"=", CmpOp::Eq}, {"<>", CmpOp::Ne}, {"!=", CmpOp::Ne},
                                                                {"<", CmpOp::Lt}, {"<=", CmpOp::Le}, {">", CmpOp::Gt},
                                                                {">=", CmpOp::Ge}};
            for (const auto& [text, op] : ops) {
                if (Cur().Text != QLatin1String(text)) continue;
                ++FPos;
                NodeP right = ParseAdd();
                // "X = NULL" and "X <> NULL" test for Null.
                if (right->Kind == NodeKind::Const && right->Const.IsNull() && (op == CmpOp::Eq || op == CmpOp::Ne)) {
                    NodeP n = Make(NodeKind::IsNull);
                    n->Negate = op == CmpOp::Ne;
                    n->Kids.push_back(std::move(left));
                    return n;
                }
                NodeP n = Make(NodeKind::Cmp);
                n->Op = op;
                n->CaseIns = (FOptions & foCaseInsensitive) != 0;
                // Partial compare is on unless foNoPartialCompare is set; it makes "=" with a
                // trailing '*' a prefix test.
                n->Partial = (FOptions & foNoPartialCompare) == 0;
                n->Kids.push_back(std::move(left));
                n->Kids.push_back(std::move(right));
                // Optimize is applied only to comparisons, after both operands are parsed.
                Optimize(*n);
                return n;
            }
        }
        return left;
    }

    // Left-associative: "A - B - C" is (A - B) - C.
    NodeP ParseAdd()
    {
        NodeP left = ParseMul();
        while (IsOp("+") || IsOp("-")) {
            NodeP n = Make(NodeKind::Arith);
            n->ArithOp = Cur().Text[0];
            ++FPos;
            n->Kids.push_back(std::move(left));
            n->Kids.push_back(ParseMul());
            left = std::move(n);
        }
        return left;
    }

    NodeP ParseMul()
    {
        NodeP left = ParseUnary();
        while (IsOp("*") || IsOp("/")) {
            NodeP n = Make(NodeKind::Arith);
            n->ArithOp = Cur().Text[0];
            ++FPos;
            n->Kids.push_back(std::move(left));
            n->Kids.push_back(ParseUnary());
            left = std::move(n);
        }
        return left;
    }

    NodeP ParseUnary()
    {
        // A minus in front of a numeric constant is folded into it, so "A = -5" still has a
        // constant on the right and gets the fast path; any other operand becomes 0 minus it.
        if (IsOp("-")) {
            ++FPos;
            NodeP inner = ParseUnary();
            if (inner->Kind == NodeKind::Const && inner->Const.IsNumeric()) {
                inner->Const = inner->Const.VarType() == TVarType::varDouble ? Variant(-inner->Const.AsDouble())
                                                                             : Variant(static_cast<long long>(-inner->Const.AsInt64()));
                return inner;
            }
            NodeP n = Make(NodeKind::Arith);
            n->ArithOp = QLatin1Char('-');
            NodeP zero = Make(NodeKind::Const);
            zero->Const = Variant(0);
            n->Kids.push_back(std::move(zero));
            n->Kids.push_back(std::move(inner));
            return n;
        }
        return ParsePrimary();
    }

    NodeP ParsePrimary()
    {
        // A copy, because the cases below advance FPos before they read the token's text.
        const Token t = Cur();
        switch (t.Kind) {
        case TokKind::LParen: {
            ++FPos;
            NodeP n = ParseOr();
            Expect(TokKind::RParen, ")");
            return n;
        }
        case TokKind::String: {
            ++FPos;
            NodeP n = Make(NodeKind::Const);
            n->Const = Variant(t.Text);
            return n;
        }
        case TokKind::Number: {
            ++FPos;
            NodeP n = Make(NodeKind::Const);
            bool ok = false;
            // Only text without a dot or exponent is tried as a 64-bit integer; too many digits
            // for that falls back to a double.
            if (!t.Text.contains(QLatin1Char('.')) && !t.Text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
                qlonglong v = t.Text.toLongLong(&ok);
                if (ok) n->Const = Variant(v);
            }
            if (!ok) {
                double d = t.Text.toDouble(&ok);
                if (!ok) Error(QStringLiteral("invalid number '%1'").arg(t.Text));
                n->Const = Variant(d);
            }
            return n;
        }
        case TokKind::Ident: {
            ++FPos;
            if (t.Text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
                NodeP n = Make(NodeKind::Const);
                n->Const = Variant::Null();
                return n;
            }
            if (t.Text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
                t.Text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
                NodeP n = Make(NodeKind::Const);
                n->Const = Variant(t.Text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
                return n;
            }
            // A name followed by '(' is a function call; only UPPER, LOWER and TRIM are known, and
            // each takes exactly one argument.
            if (Cur().Kind == TokKind::LParen) {
                QString fn = t.Text.toUpper();
                if (fn != QLatin1String("UPPER") && fn != QLatin1String("LOWER") && fn != QLatin1String("TRIM"))
                    Error(QStringLiteral("unknown function '%1'").arg(t.Text));
                ++FPos;
                NodeP n = Make(NodeKind::Func);
                n->Func = fn;
                // The argument may be any full expression, comparisons included.
                n->Kids.push_back(ParseOr());
                Expect(TokKind::RParen, ")");
                return n;
            }
            int col = -1;
            // Names match Defs without regard to case and the first match wins; its position
            // serves both as the index into Cols and as the column number recorded.
            for (size_t i = 0; i < FStore.Defs.size(); ++i)
                if (FStore.Defs[i].Name.compare(t.Text, Qt::CaseInsensitive) == 0) { col = int(i); break; }
            // An unknown name raises a "Field not found" error rather than a syntax error.
            if (col < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(t.Text));
            // Each column is recorded once, in the order in which it first appears.
            if (std::find(FColumns.begin(), FColumns.end(), col) == FColumns.end()) FColumns.push_back(col);
            NodeP n = Make(NodeKind::Column);
            n->Column = col;
            return n;
        }
        default:
            Error(t.Kind == TokKind::End ? QStringLiteral("unexpected end") : QStringLiteral("unexpected '%1'").arg(t.Text));
        }
    }

    // "column op constant" (either way round) compares the typed column directly.
    void Optimize(TFilterExpr::Node& n)
    {
        // A constant on the left is swapped to the right and the operator mirrored: "5 < A"
        // becomes "A > 5". The flipped table follows the CmpOp order Eq, Ne, Lt, Le, Gt, Ge.
        auto* a = n.Kids[0].get();
        auto* b = n.Kids[1].get();
        if (a->Kind == NodeKind::Const && b->Kind == NodeKind::Column) {
            std::swap(n.Kids[0], n.Kids[1]);
            static const CmpOp flipped[] = {CmpOp::Eq, CmpOp::Ne, CmpOp::Gt, CmpOp::Ge, CmpOp::Lt, CmpOp::Le};
            n.Op = flipped[int(n.Op)];
            a = n.Kids[0].get();
            b = n.Kids[1].get();
        }
        // Only a column against a non-Null constant qualifies; anything else is evaluated through
        // EvalValue.
        if (a->Kind != NodeKind::Column || b->Kind != NodeKind::Const || b->Const.IsNullOrEmpty()) return;
        const TColumn& col = FStore.Cols[size_t(a->Column)];
        const Variant& c = b->Const;
        switch (col.Kind) {
        case TColKind::Int:
        case TColKind::Bool:
            // Integer and boolean constants compare as integers; a double constant goes through
            // FastNum, so "A > 2.5" compares double(A) with 2.5.
            if (c.IsNumeric() || c.VarType() == TVarType::varBoolean) {
                n.FastIsInt = c.VarType() == TVarType::varInteger || c.VarType() == TVarType::varInt64 ||
                              c.VarType() == TVarType::varBoolean;
                n.FastInt = n.FastIsInt ? c.AsInt64() : 0;
                n.FastNum = c.AsDouble();
                n.Fast = true;
            }
            break;
        case TColKind::Curr:
            if (c.IsNumeric()) {
                n.FastIsInt = true;
                // Currency columns keep their scaled raw integer in I, so the constant is reduced
                // to its raw value too and compared as an integer.
                n.FastInt = c.AsCurrency().Raw();
                n.Fast = true;
            }
            break;
        case TColKind::Float:
            if (c.IsNumeric()) { n.FastNum = c.AsDouble(); n.Fast = true; }
            else if (c.IsString() && (col.Type == ftDate || col.Type == ftDateTime || col.Type == ftTime || col.Type == ftTimeStamp)) {
                try {
                    n.FastNum = c.AsDateTime().Value();
                    n.Fast = true;
                } catch (const Exception&) {
                    Error(QStringLiteral("'%1' is not a date").arg(c.AsString()));
                }
            }
            break;
        case TColKind::Str:
            if (c.IsString()) {
                n.FastStr = c.AsString();
                // Guid text is always compared without regard to case, whatever the options.
                if (col.Type == ftGuid) n.CaseIns = true;
                n.Fast = true;
            }
            break;
        default:
            break;
        }
    }

    const QString& FText;
    const TDataStore& FStore;
    TFilterOptions FOptions;
    std::vector<int>& FColumns;
    std::vector<Token> FTokens;
    size_t FPos = 0;
};

// Turns a three-way result (negative, zero, positive) into the outcome of the operator.
inline bool ApplyOp(CmpOp op, int c)
{
    switch (op) {
    case CmpOp::Eq: return c == 0;
    case CmpOp::Ne: return c != 0;
    case CmpOp::Lt: return c < 0;
    case CmpOp::Le: return c <= 0;
    case CmpOp::Gt: return c > 0;
    case CmpOp::Ge: return c >= 0;
    }
    return false;
}

template <class T> inline int Cmp3(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

Variant EvalValue(const TFilterExpr::Node& n, const TDataStore& s, int32_t row);
bool EvalBool(const TFilterExpr::Node& n, const TDataStore& s, int32_t row);

// Null, Empty and values that cannot convert to a boolean all count as false.
bool TruthOf(const Variant& v)
{
    if (v.IsNullOrEmpty()) return false;
    try {
        return v.AsBoolean();
    } catch (const Exception&) {
        return false;
    }
}

int CompareValues(const Variant& a, const Variant& b, bool caseIns)
{
    return Variant::Compare(a, b, caseIns);
}

// The fast path reads the typed arrays directly; a row whose state is not csValue gives false,
// matching the slow path, where a Null operand also gives false.
bool EvalCmp(const TFilterExpr::Node& n, const TDataStore& s, int32_t row)
{
    if (n.Fast) {
        const TColumn& col = s.Cols[size_t(n.Kids[0]->Column)];
        const size_t r = size_t(row);
        if (col.State[r] != csValue) return false;
        switch (col.Kind) {
        case TColKind::Int:
        case TColKind::Bool:
        case TColKind::Curr:
            if (n.FastIsInt) return ApplyOp(n.Op, Cmp3(col.I[r], n.FastInt));
            return ApplyOp(n.Op, Cmp3(double(col.I[r]), n.FastNum));
        case TColKind::Float:
            return ApplyOp(n.Op, Cmp3(col.D[r], n.FastNum));
        case TColKind::Str: {
            const QString& v = col.S[r];
            // Partial compare: "Name = 'Sm*'" matches any value starting with "Sm". This applies
            // only to '=' and a trailing '*'; a '*' anywhere else is an ordinary character.
            if (n.Partial && n.Op == CmpOp::Eq && n.FastStr.endsWith(QLatin1Char('*')))
                return v.startsWith(QStringView(n.FastStr).chopped(1), n.CaseIns ? Qt::CaseInsensitive : Qt::CaseSensitive);
            int c = QString::compare(v, n.FastStr, n.CaseIns ? Qt::CaseInsensitive : Qt::CaseSensitive);
            // The result of QString::compare is reduced to -1, 0 or 1 before the operator is
            // applied.
            return ApplyOp(n.Op, c < 0 ? -1 : (c > 0 ? 1 : 0));
        }
        default:
            break;
        }
    }
    // The general path, used by expressions and by comparisons that Optimize did not mark Fast.
    Variant a = EvalValue(*n.Kids[0], s, row);
    Variant b = EvalValue(*n.Kids[1], s, row);
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty()) return false;
    // The same trailing-'*' prefix rule, applied when both values are text.
    if (n.Partial && n.Op == CmpOp::Eq && b.IsString() && a.IsString() && b.AsString().endsWith(QLatin1Char('*')))
        return a.AsString().startsWith(b.AsString().chopped(1), n.CaseIns ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return ApplyOp(n.Op, CompareValues(a, b, n.CaseIns));
}

// AND and OR short-circuit. Because a Null comparison is false, its negation is true: "NOT (A =
// 1)" holds for a row where A is Null.
bool EvalBool(const TFilterExpr::Node& n, const TDataStore& s, int32_t row)
{
    switch (n.Kind) {
    case NodeKind::Cmp: return EvalCmp(n, s, row);
    case NodeKind::And: return EvalBool(*n.Kids[0], s, row) && EvalBool(*n.Kids[1], s, row);
    case NodeKind::Or: return EvalBool(*n.Kids[0], s, row) || EvalBool(*n.Kids[1], s, row);
    case NodeKind::Not: return !EvalBool(*n.Kids[0], s, row);
    case NodeKind::IsNull: {
        bool isNull;
        // A plain column is tested through its own Null state, without building a Variant.
        if (n.Kids[0]->Kind == NodeKind::Column) isNull = s.Cols[size_t(n.Kids[0]->Column)].IsNull(row);
        else isNull = EvalValue(*n.Kids[0], s, row).IsNullOrEmpty();
        return n.Negate ? !isNull : isNull;
    }
    case NodeKind::Like: {
        Variant a = EvalValue(*n.Kids[0], s, row);
        Variant p = EvalValue(*n.Kids[1], s, row);
        // A Null text or pattern gives false, even under NOT LIKE. Other values are matched as
        // text, so 123 LIKE '12%' is true.
        if (a.IsNullOrEmpty() || p.IsNullOrEmpty()) return false;
        const QString text = a.AsString();
        const QString pat = p.AsString();
        bool m = LikeMatch(text.constData(), text.constData() + text.size(), pat.constData(), pat.constData() + pat.size(),
                           n.CaseIns);
        return n.Negate ? !m : m;
    }
    case NodeKind::In: {
        Variant a = EvalValue(*n.Kids[0], s, row);
        // A Null tested value gives false, even under NOT IN.
        if (a.IsNullOrEmpty()) return false;
        bool found = false;
        // Guid columns compare case-insensitively even when the option is off.
        const bool ci = n.CaseIns || (n.Kids[0]->Kind == NodeKind::Column && s.Cols[size_t(n.Kids[0]->Column)].Type == ftGuid);
        for (size_t i = 1; i < n.Kids.size() && !found; ++i) {
            Variant b = EvalValue(*n.Kids[i], s, row);
            // Null list items never match.
            if (!b.IsNullOrEmpty() && CompareValues(a, b, ci) == 0) found = true;
        }
        return n.Negate ? !found : found;
    }
    default:
        // Any other node counts by its truth, so a bare boolean column such as "Active" works as a
        // condition.
        return TruthOf(EvalValue(n, s, row));
    }
}

Variant EvalValue(const TFilterExpr::Node& n, const TDataStore& s, int32_t row)
{
    switch (n.Kind) {
    case NodeKind::Const: return n.Const;
    case NodeKind::Column: {
        Variant v = s.Cols[size_t(n.Column)].Get(row);
        // Empty is returned as Null, so later steps only need IsNullOrEmpty.
        return v.IsEmpty() ? Variant::Null() : v;
    }
    case NodeKind::Arith: {
        Variant a = EvalValue(*n.Kids[0], s, row);
        Variant b = EvalValue(*n.Kids[1], s, row);
        // Null propagates: any Null operand makes the result Null.
        if (a.IsNullOrEmpty() || b.IsNullOrEmpty()) return Variant::Null();
        const char op = char(n.ArithOp.unicode());
        // '+' joins as text when either side is text, unless both are numeric: 'A' + 1 gives "A1".
        if (op == '+' && (a.IsString() || b.IsString()) && !(a.IsNumeric() && b.IsNumeric()))
            return Variant(a.AsString() + b.AsString());
        auto isInt = [](const Variant& v) { return v.VarType() == TVarType::varInteger || v.VarType() == TVarType::varInt64; };
        auto isCurr = [&](const Variant& v) { return v.VarType() == TVarType::varCurrency || isInt(v); };
        // Two integers give a 64-bit integer for +, - and *; division always takes the double
        // branch.
        if (isInt(a) && isInt(b) && op != '/') {
            int64_t x = a.AsInt64(), y = b.AsInt64();
            return Variant(static_cast<long long>(op == '+' ? x + y : op == '-' ? x - y : x * y));
        }
        // Integer pairs were handled above, so this branch means at least one side is currency;
        // the result is currency.
        if (isCurr(a) && isCurr(b) && op != '/') {
            Currency x = a.AsCurrency(), y = b.AsCurrency();
            return Variant(op == '+' ? x + y : op == '-' ? x - y : x * y);
        }
        double x = a.AsDouble(), y = b.AsDouble();
        if (op == '/') {
            // Division by zero gives Null rather than an exception or an infinite value.
            if (y == 0.0) return Variant::Null();
            return Variant(x / y);
        }
        return Variant(op == '+' ? x + y : op == '-' ? x - y : x * y);
    }
    case NodeKind::Func: {
        Variant a = EvalValue(*n.Kids[0], s, row);
        if (a.IsNullOrEmpty()) return Variant::Null();
        if (n.Func == QLatin1String("UPPER")) return Variant(a.AsString().toUpper());
        if (n.Func == QLatin1String("LOWER")) return Variant(a.AsString().toLower());
        // The parser admits only three functions, so what reaches here is TRIM.
        return Variant(a.AsString().trimmed());
    }
    default:
        // Boolean nodes used as values become boolean Variants, so "(A > 1) = TRUE" compares
        // booleans.
        return Variant(EvalBool(n, s, row));
    }
}

} // namespace

// Defined here, where Node is a complete type, so the unique_ptr that owns the tree can delete it.
TFilterExpr::~TFilterExpr() = default;

// The Parser writes the referenced columns straight into e->FColumns. If parsing throws, the
// exception propagates and the unique_ptr frees the partly built expression.
std::unique_ptr<TFilterExpr> TFilterExpr::Parse(const QString& text, const TDataStore& store, TFilterOptions options)
{
    std::unique_ptr<TFilterExpr> e(new TFilterExpr());
    Parser p(text, store, options, e->FColumns);
    e->FRoot = p.ParseAll();
    return e;
}

// row indexes the store's column arrays; the result is the truth of the root node.
bool TFilterExpr::Evaluate(const TDataStore& store, int32_t row) const
{
    return EvalBool(*FRoot, store, row);
}

// The root's value rather than its truth, e.g. the number produced by an arithmetic expression.
Variant TFilterExpr::Value(const TDataStore& store, int32_t row) const
{
    return EvalValue(*FRoot, store, row);
}
