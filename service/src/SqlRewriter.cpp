/*
 * Translates the SQL Server dialect into SQLite text in two stages. Tokenize splits the input into
 * typed tokens, keeping whitespace and turning comments into single spaces. A Rewriter then edits
 * that token vector in place: it drops "dbo." prefixes, moves TOP into a trailing LIMIT, reads the
 * declared types of the outer select list, and finally emits the SQLite text. During emission,
 * EmitCall rewrites casts and date functions and inlines the database's own F_ functions from
 * their embedded SQL sources, each through a nested Rewriter. Every rejected input raises
 * SqlRewriteError carrying a SQL Server error number.
 */
#include "SqlRewriter.h"

#include "Values.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <vector>

namespace kvs {

// Pairs of file name and file text for the F_*.sql sources; only the text is read below.
const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedFunctionFiles();

namespace {

// A function of the database written in SQL (service/procedures/F_*.sql): a call is replaced
// by its body in parentheses, each "@" parameter by the argument given. A body that selects
// rows serves as a table ("FROM F_X(...)"), one that selects one value as a scalar.
struct SqlFunction {
    // Matched against body tokens with Upper, so "@a" and "@A" in a body name the same parameter.
    std::vector<std::string> params; // upper case, with "@"
    // The source text without its comment lines, one newline after each kept line.
    std::string body;
};

// Built once on first use as a function-local static. It is keyed by the upper-case function name,
// so a later file with the same name replaces an earlier one through m[name].
const std::map<std::string, SqlFunction>& SqlFunctions()
{
    static const std::map<std::string, SqlFunction> functions = [] {
        std::map<std::string, SqlFunction> m;
        for (const auto& [file, text] : EmbeddedFunctionFiles()) {
            // First line: "-- F_NAME(@A, @B)"; the other comment lines are skipped.
            size_t eol = text.find('\n');
            std::string head(text.substr(0, eol));
            size_t open = head.find('('), close = head.rfind(')');
            size_t start = head.find("F_");
            // A file whose first line does not start with "-- ", or lacks "F_" or a "(" ... ")"
            // pair, is skipped and never becomes callable.
            if (head.rfind("-- ", 0) != 0 || start == std::string::npos || open == std::string::npos ||
                close == std::string::npos || close < open)
                continue;
            // The name runs from "F_" up to "(", upper-cased, with trailing spaces trimmed; "--
            // F_Get_X (@A)" gives "F_GET_X".
            std::string name = Upper(head.substr(start, open - start));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            SqlFunction f;
            std::string cur;
            // Appending "," flushes the last parameter, and spaces are dropped. Empty pieces are
            // ignored, so "()" gives zero parameters and "@a, @B" gives "@A", "@B".
            for (char c : head.substr(open + 1, close - open - 1) + ",") {
                if (c == ',') {
                    if (!cur.empty())
                        f.params.push_back(Upper(cur));
                    cur.clear();
                } else if (c != ' ')
                    cur += c;
            }
            size_t pos = eol == std::string_view::npos ? text.size() : eol + 1;
            while (pos < text.size()) {
                size_t e = text.find('\n', pos);
                std::string_view line = text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
                // Only lines that begin with "--" are dropped. A comment at the end of a code line
                // stays in the body, and Tokenize later turns it into a space.
                if (line.rfind("--", 0) != 0) {
                    f.body += line;
                    f.body += '\n';
                }
                pos = e == std::string_view::npos ? text.size() : e + 1;
            }
            m[name] = std::move(f);
        }
        return m;
    }();
    return functions;
}

// Raw is never produced by Tokenize. It holds text inserted by rewriting, such as the LIMIT clause
// or a substituted argument, and is emitted verbatim.
enum class K { Space, Str, Ident, QIdent, Num, Param, Punct, Raw };

struct Tok {
    K k;
    std::string text; // Str: the content with '' kept; QIdent: the name; others: as written
};

// "#" and bytes from 0x80 count as letters, so names like #T and multi-byte UTF-8 names stay one
// Ident token; "$" is allowed only after the first character.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c >= 0x80; }

// Every input character ends up in some token, and whitespace is kept as written, so Emit
// reproduces the layout. A comment becomes a single-space token.
std::vector<Tok> Tokenize(std::string_view s)
{
    std::vector<Tok> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            size_t b = i;
            while (i < n && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            out.push_back({K::Space, std::string(s.substr(b, i - b))});
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            // A "--" comment stops before the newline, so the newline becomes part of the next
            // whitespace token.
            while (i < n && s[i] != '\n')
                ++i;
            out.push_back({K::Space, " "});
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            if (e == std::string_view::npos)
                throw SqlRewriteError(113, "Missing end comment mark '*/'.");
            i = e + 2;
            out.push_back({K::Space, " "});
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
            if (c != '\'')
                ++i;
            size_t b = ++i;
            for (;;) {
                if (i >= n)
                    throw SqlRewriteError(105, "Unclosed quotation mark after the character string.");
                if (s[i] == '\'') {
                    if (i + 1 < n && s[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            out.push_back({K::Str, std::string(s.substr(b, i - b))});
            ++i;
        } else if (c == '[' || c == '"') {
            // A doubled closing character inside the quotes is unescaped, so [a]]b] becomes the
            // name a]b.
            char close = c == '[' ? ']' : '"';
            std::string name;
            ++i;
            for (;;) {
                if (i >= n)
                    throw SqlRewriteError(105, "Unclosed quoted identifier.");
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        name += close;
                        i += 2;
                        continue;
                    }
                    break;
                }
                name += s[i++];
            }
            ++i;
            out.push_back({K::QIdent, name});
        } else if (IdentStart(c)) {
            size_t b = i;
            while (i < n && IdentChar(static_cast<unsigned char>(s[i])))
                ++i;
            out.push_back({K::Ident, std::string(s.substr(b, i - b))});
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t b = i;
            while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (s[j] == '+' || s[j] == '-'))
                    ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
                        ++i;
                }
            }
            out.push_back({K::Num, std::string(s.substr(b, i - b))});
        } else if (c == '@') {
            size_t b = i++;
            if (i < n && s[i] == '@')
                ++i;
            while (i < n && IdentChar(static_cast<unsigned char>(s[i])))
                ++i;
            if (i - b < 2)
                throw SqlRewriteError(102, "Incorrect syntax near '@'.");
            out.push_back({K::Param, std::string(s.substr(b, i - b))});
        } else {
            // Two-character operators win over their first character. "!<" and "!>" are rewritten
            // to ">=" and "<=", and any character outside the list below, such as "?" or ":",
            // raises error 102.
            static const char* two[] = {"<>", "<=", ">=", "!=", "!<", "!>", "||"};
            std::string t(1, static_cast<char>(c));
            for (const char* op : two)
                if (i + 1 < n && s[i] == op[0] && s[i + 1] == op[1])
                    t = op;
            i += t.size();
            if (t == "!<")
                t = ">=";
            else if (t == "!>")
                t = "<=";
            if (t == ";" || t == "(" || t == ")" || t == "," || t == "." || t == "=" || t == "<" || t == ">" ||
                t == "+" || t == "-" || t == "*" || t == "/" || t == "%" || t == "<>" || t == "<=" || t == ">=" ||
                t == "!=" || t == "||" || t == "&" || t == "|" || t == "^" || t == "~")
                out.push_back({K::Punct, t});
            else
                throw SqlRewriteError(102, "Incorrect syntax near '" + t + "'.");
        }
    }
    return out;
}

bool IsKw(const Tok& t, const char* kw) { return t.k == K::Ident && IEquals(t.text, kw); }
bool IsP(const Tok& t, const char* p) { return t.k == K::Punct && t.text == p; }

// Owns the token vector and edits it in place. Token indexes held by one step are valid only until
// the next insertion or rebuild.
class Rewriter {
public:
    explicit Rewriter(std::vector<Tok> toks, int depth = 0) : t_(std::move(toks)), depth_(depth) {}

    // The edits run before ColumnTypes and Emit, so both read tokens without "dbo." prefixes and
    // with TOP already blanked out.
    RewrittenSql Run()
    {
        DropSchemaPrefixes();
        MoveTopToLimit();
        RewrittenSql r;
        r.columnTypes = ColumnTypes();
        Emit(0, t_.size(), r.sql);
        return r;
    }

private:
    std::vector<Tok> t_;
    int depth_; // nesting of SQL functions being expanded

    // Returns end when only whitespace remains before it.
    size_t NextSig(size_t i, size_t end) const
    {
        while (i < end && t_[i].k == K::Space)
            ++i;
        return i;
    }

    // t_[open] must be "(", because the depth count starts from it. Error 102 is thrown when no
    // matching ")" occurs before end.
    size_t Match(size_t open, size_t end) const // index of the ")" closing t_[open]
    {
        int depth = 0;
        for (size_t i = open; i < end; ++i) {
            if (IsP(t_[i], "("))
                ++depth;
            else if (IsP(t_[i], ")") && --depth == 0)
                return i;
        }
        throw SqlRewriteError(102, "Incorrect syntax: missing ')'.");
    }

    // "dbo." before an object name belongs to SQL Server's schemas: SQLite has none.
    void DropSchemaPrefixes()
    {
        std::vector<Tok> out;
        for (size_t i = 0; i < t_.size(); ++i) {
            const Tok& x = t_[i];
            // For "dbo" followed, ignoring spaces, by "." and a name, i jumps to k - 1 so the
            // loop's ++i lands on the name; the spaces between are dropped too. "dbo . T" becomes
            // "T", while a bare "dbo" is kept.
            if ((x.k == K::Ident || x.k == K::QIdent) && IEquals(x.text, "dbo")) {
                size_t j = NextSig(i + 1, t_.size());
                if (j < t_.size() && IsP(t_[j], ".")) {
                    size_t k = NextSig(j + 1, t_.size());
                    if (k < t_.size() && (t_[k].k == K::Ident || t_[k].k == K::QIdent)) {
                        i = k - 1;
                        continue;
                    }
                }
            }
            out.push_back(x);
        }
        t_ = std::move(out);
    }

    // SELECT [DISTINCT] TOP n ... becomes SELECT [DISTINCT] ... LIMIT n at the end of that SELECT.
    void MoveTopToLimit()
    {
        for (size_t i = 0; i < t_.size(); ++i) {
            if (!IsKw(t_[i], "TOP"))
                continue;
            size_t before = i;
            while (before > 0 && t_[before - 1].k == K::Space)
                --before;
            if (before == 0)
                continue;
            const Tok& prev = t_[before - 1];
            // TOP is rewritten only directly after SELECT, DISTINCT or ALL; an identifier named
            // TOP anywhere else is left alone.
            if (!IsKw(prev, "SELECT") && !IsKw(prev, "DISTINCT") && !IsKw(prev, "ALL"))
                continue;
            size_t a = NextSig(i + 1, t_.size());
            if (a >= t_.size())
                throw SqlRewriteError(102, "Incorrect syntax near 'TOP'.");
            std::string limit;
            size_t last;
            if (t_[a].k == K::Num) {
                limit = t_[a].text;
                last = a;
            } else if (IsP(t_[a], "(")) {
                // A parenthesized count is emitted through Emit, parentheses included, so calls
                // inside it are rewritten as well.
                last = Match(a, t_.size());
                Emit(a, last + 1, limit);
            } else
                throw SqlRewriteError(102, "Incorrect syntax near 'TOP'.");
            size_t p = NextSig(last + 1, t_.size());
            if (p < t_.size() && IsKw(t_[p], "PERCENT"))
                throw SqlRewriteError(102, "TOP ... PERCENT is not supported.");
            // The end of this SELECT: the ")" that closes its level, a ";" or the end.
            int depth = 0;
            // The scan starts after the count at depth 0. It stops at a ")" that closes the
            // enclosing level, or at a top-level ";", UNION, EXCEPT or INTERSECT. In "(SELECT TOP
            // 1 a FROM t) x", LIMIT 1 lands just before the ")".
            size_t end = last + 1;
            for (; end < t_.size(); ++end) {
                if (IsP(t_[end], "("))
                    ++depth;
                else if (IsP(t_[end], ")")) {
                    if (depth == 0)
                        break;
                    --depth;
                } else if (depth == 0 && (IsP(t_[end], ";") || IsKw(t_[end], "UNION") || IsKw(t_[end], "EXCEPT") ||
                                          IsKw(t_[end], "INTERSECT")))
                    break;
            }
            // The insertion point lies after last, so indexes i..last stay valid. Blanking those
            // tokens to spaces rather than erasing them keeps the loop index correct, and the
            // inserted Raw token is never taken for TOP again.
            t_.insert(t_.begin() + static_cast<long>(end), Tok{K::Raw, " LIMIT " + limit + " "});
            for (size_t k = i; k <= last; ++k)
                t_[k] = Tok{K::Space, " "};
        }
    }

    // Splits at top-level commas. The result always has at least one range; "()" gives a single
    // empty range.
    std::vector<std::pair<size_t, size_t>> SplitArgs(size_t b, size_t e) const
    {
        std::vector<std::pair<size_t, size_t>> args;
        int depth = 0;
        size_t start = b;
        for (size_t i = b; i < e; ++i) {
            if (IsP(t_[i], "("))
                ++depth;
            else if (IsP(t_[i], ")"))
                --depth;
            else if (depth == 0 && IsP(t_[i], ",")) {
                args.push_back({start, i});
                start = i + 1;
            }
        }
        args.push_back({start, e});
        return args;
    }

    // Emits with full rewriting, so nested calls inside an argument are translated too.
    std::string Text(size_t b, size_t e)
    {
        std::string s;
        Emit(b, e, s);
        return s;
    }

    // Joins the non-space tokens and upper-cases them, so "nvarchar ( 50 )" becomes "NVARCHAR(50)"
    // for ParseSqlType.
    std::string TypeText(size_t b, size_t e) const
    {
        std::string s;
        for (size_t i = b; i < e; ++i)
            if (t_[i].k != K::Space)
                s += t_[i].k == K::QIdent ? t_[i].text : t_[i].text;
        return Upper(s);
    }

    std::string DatePart(size_t b, size_t e) const
    {
        size_t i = NextSig(b, e);
        // The date part may be written bare, quoted or as a string. Only the first significant
        // token is read, and it is returned as an upper-case SQL string: dd gives 'DD'.
        if (i >= e || (t_[i].k != K::Ident && t_[i].k != K::Str && t_[i].k != K::QIdent))
            throw SqlRewriteError(155, "Invalid date part.");
        static const std::set<std::string> parts = {"YEAR", "YY", "YYYY", "QUARTER", "QQ", "Q", "MONTH", "MM", "M",
                                                    "DAYOFYEAR", "DY", "Y", "DAY", "DD", "D", "WEEK", "WK", "WW",
                                                    "WEEKDAY", "DW", "HOUR", "HH", "MINUTE", "MI", "N", "SECOND",
                                                    "SS", "S", "MILLISECOND", "MS"};
        std::string p = Upper(t_[i].text);
        if (!parts.count(p))
            throw SqlRewriteError(155, "'" + t_[i].text + "' is not a recognized datepart option.");
        return "'" + p + "'";
    }

    // CAST(e AS T) and CONVERT(T, e[, style]) as SQLite expressions.
    std::string Convert(const std::string& expr, const std::string& type, const std::string& style)
    {
        ColumnType ct = ParseSqlType(type);
        if (!ct.known)
            throw SqlRewriteError(243, "Type " + type + " is not a defined system type.");
        std::string st = style.empty() ? "" : ", " + style;
        switch (ct.code) {
        case tcBit:
            return "KV_TO_BIT(" + expr + ")";
        case tcTinyInt:
        case tcSmallInt:
        case tcInt:
        case tcBigInt:
            return "KV_TO_INT(" + expr + ")";
        case tcFloat:
        case tcReal:
        case tcDecimal:
        case tcSmallMoney:
        case tcMoney:
            return "KV_TO_REAL(" + expr + ")";
        case tcDate:
            return "KV_TO_DATE(" + expr + st + ")";
        case tcSmallDateTime:
        case tcDateTime:
        case tcDateTime2:
            return "KV_TO_DATETIME(" + expr + st + ")";
        case tcTime:
            return "KV_TO_TIME(" + expr + st + ")";
        case tcUniqueIdentifier:
            return "KV_TO_GUID(" + expr + ")";
        case tcBinary:
        case tcVarBinary:
        case tcImage:
            return "CAST(" + expr + " AS BLOB)";
        default:
            return "KV_TO_TEXT(" + expr + st + ")";
        }
    }

    // A function call at name (an identifier followed by "("); returns the index after ")".
    size_t EmitCall(size_t name, size_t open, size_t end, std::string& out)
    {
        size_t close = Match(open, end);
        std::string fn = Upper(t_[name].text);
        auto args = SplitArgs(open + 1, close);
        auto arg = [&](size_t k) { return "(" + Text(args[k].first, args[k].second) + ")"; };
        // Throws error 174 when the argument count falls outside lo..hi.
        auto need = [&](size_t lo, size_t hi) {
            if (args.size() < lo || args.size() > hi)
                throw SqlRewriteError(174, "The " + fn + " function requires " + std::to_string(lo) +
                                               " argument(s).");
        };
        if (fn == "CAST" || fn == "TRY_CAST") {
            need(1, 1);
            size_t as = std::string::npos;
            int depth = 0;
            // The last top-level AS is the one that separates the expression from the type.
            for (size_t i = open + 1; i < close; ++i) {
                if (IsP(t_[i], "("))
                    ++depth;
                else if (IsP(t_[i], ")"))
                    --depth;
                else if (depth == 0 && IsKw(t_[i], "AS"))
                    as = i;
            }
            if (as == std::string::npos)
                throw SqlRewriteError(1035, "Incorrect syntax near 'CAST', expected 'AS'.");
            out += Convert("(" + Text(open + 1, as) + ")", TypeText(as + 1, close), "");
        } else if (fn == "CONVERT" || fn == "TRY_CONVERT") {
            need(2, 3);
            // CONVERT takes the type first: args[0] is the type text, arg(1) the value, and arg(2)
            // the optional style.
            out += Convert(arg(1), TypeText(args[0].first, args[0].second), args.size() == 3 ? arg(2) : "");
        } else if (fn == "DATEADD") {
            need(3, 3);
            out += "KV_DATEADD(" + DatePart(args[0].first, args[0].second) + ", " + arg(1) + ", " + arg(2) + ")";
        } else if (fn == "DATEDIFF") {
            need(3, 3);
            out += "KV_DATEDIFF(" + DatePart(args[0].first, args[0].second) + ", " + arg(1) + ", " + arg(2) + ")";
        } else if (fn == "DATEPART") {
            need(2, 2);
            out += "KV_DATEPART(" + DatePart(args[0].first, args[0].second) + ", " + arg(1) + ")";
        } else if (auto f = SqlFunctions().find(fn); f != SqlFunctions().end()) {
            const SqlFunction& def = f->second;
            // "F_X()" splits into one blank argument, which counts as zero. The given count must
            // equal the declared count exactly.
            size_t given = args.size() == 1 && NextSig(args[0].first, args[0].second) >= args[0].second ? 0 : args.size();
            if (given != def.params.size())
                throw SqlRewriteError(313, "An insufficient number of arguments were supplied for the procedure or function " + fn + ".");
            // depth_ rises by one with each nested expansion, so a body that calls itself directly
            // or indirectly stops with error 217 instead of expanding without end.
            if (depth_ > 16)
                throw SqlRewriteError(217, "Maximum function nesting level exceeded (" + fn + ").");
            std::vector<std::string> values;
            for (size_t k = 0; k < def.params.size(); ++k)
                values.push_back(arg(k));
            std::vector<Tok> body;
            // The body is tokenized afresh on every call. Each parameter that matches a declared
            // one, case-insensitively, becomes a Raw token holding the already-rewritten argument;
            // any other @name is kept.
            for (Tok& x : Tokenize(def.body)) {
                if (x.k == K::Param) {
                    auto p = std::find(def.params.begin(), def.params.end(), Upper(x.text));
                    if (p != def.params.end()) {
                        body.push_back({K::Raw, values[static_cast<size_t>(p - def.params.begin())]});
                        continue;
                    }
                }
                body.push_back(std::move(x));
            }
            std::string expanded;
            // Only Emit runs on the body, so calls inside it are rewritten but the "dbo." and TOP
            // passes of Run are not applied. SIZE_MAX is clamped to the body's size by Emit.
            Rewriter(std::move(body), depth_ + 1).Emit(0, SIZE_MAX, expanded);
            out += "(" + expanded + ")";
        } else {
            // Other calls keep their name, except that ISNULL becomes IFNULL. A quoted name is
            // emitted unquoted, and only when every character is an identifier character;
            // otherwise error 195 is raised.
            if (fn == "ISNULL")
                out += "IFNULL";
            else if (t_[name].k == K::QIdent) {
                for (char c : t_[name].text)
                    if (!IdentChar(static_cast<unsigned char>(c)))
                        throw SqlRewriteError(195, "'" + t_[name].text + "' is not a recognized function name.");
                out += t_[name].text;
            } else
                out += t_[name].text;
            out += "(";
            Emit(open + 1, close, out);
            out += ")";
        }
        return close + 1;
    }

    // Clamps e to the token count. A name followed by "(" is treated as a call unless it is a
    // reserved word. Strings are re-quoted, @params are upper-cased, and @@ variables are rejected
    // with error 137.
    void Emit(size_t b, size_t e, std::string& out)
    {
        e = std::min(e, t_.size());
        for (size_t i = b; i < e;) {
            const Tok& x = t_[i];
            switch (x.k) {
            case K::Space:
            case K::Raw:
            case K::Num:
            case K::Punct:
                out += x.text;
                ++i;
                break;
            case K::Str:
                out += "'" + x.text + "'";
                ++i;
                break;
            case K::Param:
                if (x.text.size() > 1 && x.text[1] == '@')
                    throw SqlRewriteError(137, "Must declare the scalar variable \"" + x.text + "\".");
                out += Upper(x.text);
                ++i;
                break;
            case K::Ident:
            case K::QIdent: {
                size_t j = NextSig(i + 1, e);
                // The reserved-word check keeps forms such as "IN (", "AS (" or "VALUES (" from
                // being read as function calls.
                if (j < e && IsP(t_[j], "(") && !(x.k == K::Ident && IsReservedBeforeParen(x.text))) {
                    i = EmitCall(i, j, e, out);
                    break;
                }
                // Quoted names go out in double quotes with any embedded quote doubled: [a"b]
                // becomes "a""b".
                if (x.k == K::QIdent) {
                    out += '"';
                    for (char c : x.text) {
                        if (c == '"')
                            out += '"';
                        out += c;
                    }
                    out += '"';
                } else
                    out += x.text;
                ++i;
                break;
            }
            }
        }
    }

    static bool IsReservedBeforeParen(const std::string& w)
    {
        static const std::set<std::string> kw = {"IN",  "EXISTS", "AS",    "ON",     "AND",    "OR",   "NOT",
                                                 "FROM", "JOIN",  "WHERE", "SELECT", "VALUES", "INTO", "UNION",
                                                 "ALL",  "WHEN",  "THEN",  "ELSE",   "BY",     "IS",   "LIKE",
                                                 "BETWEEN", "SET", "HAVING", "CASE", "RETURN", "ANY", "SOME",
                                                 "OVER", "APPLY"};
        return kw.count(Upper(w)) > 0;
    }

    // The types that casts and date functions give the items of the outermost select list.
    std::map<std::string, std::string> ColumnTypes() const
    {
        std::map<std::string, std::string> types;
        size_t n = t_.size();
        // Parenthesized groups before the first SELECT are skipped whole, so a SELECT nested
        // inside them is not taken as the outermost one.
        size_t i = NextSig(0, n);
        while (i < n && !IsKw(t_[i], "SELECT")) { // skip leading statements' noise up to the first SELECT
            if (IsP(t_[i], "("))
                i = Match(i, n);
            i = NextSig(i + 1, n);
        }
        if (i >= n)
            return types;
        size_t b = i + 1;
        int depth = 0;
        // The select list ends at FROM, INTO, ";", UNION, WHERE or ORDER at depth 0.
        size_t end = b;
        for (; end < n; ++end) {
            if (IsP(t_[end], "("))
                ++depth;
            else if (IsP(t_[end], ")"))
                --depth;
            else if (depth == 0 && (IsKw(t_[end], "FROM") || IsKw(t_[end], "INTO") || IsP(t_[end], ";") ||
                                    IsKw(t_[end], "UNION") || IsKw(t_[end], "WHERE") || IsKw(t_[end], "ORDER")))
                break;
        }
        for (auto [ab, ae] : SplitArgs(b, end)) {
            std::vector<size_t> sig;
            for (size_t k = ab; k < ae; ++k)
                if (t_[k].k != K::Space && t_[k].k != K::Raw)
                    sig.push_back(k);
            // The Raw LIMIT token is ignored. An item needs at least a name, "(" and ")" before
            // any alias can be considered.
            if (sig.size() < 3)
                continue;
            size_t exprEnd;
            std::string alias;
            const Tok& last = t_[sig.back()];
            // Two alias forms are recognized: "... AS alias", where the alias may also be a
            // string, and "...) alias" directly after the closing parenthesis.
            if ((last.k == K::Ident || last.k == K::QIdent || last.k == K::Str) && IsKw(t_[sig[sig.size() - 2]], "AS")) {
                alias = last.text;
                exprEnd = sig.size() - 2;
            } else if ((last.k == K::Ident || last.k == K::QIdent) && IsP(t_[sig[sig.size() - 2]], ")")) {
                alias = last.text;
                exprEnd = sig.size() - 1;
            } else
                continue;
            // exprEnd is the position in sig of the first alias-related token. The call's ")" must
            // sit right before it, so in "CAST(x AS INT) + 1 AS n" the item is skipped. "CAST(x AS
            // INT) AS n" yields types["N"] = "INT".
            if (exprEnd < 3 || !IsP(t_[sig[1]], "(") || t_[sig[0]].k != K::Ident)
                continue;
            size_t close = Match(sig[1], n);
            if (close != sig[exprEnd - 1])
                continue;
            std::string fn = Upper(t_[sig[0]].text);
            std::string type;
            if (fn == "CAST" || fn == "TRY_CAST") {
                int d = 0;
                size_t as = 0;
                for (size_t k = sig[1] + 1; k < close; ++k) {
                    if (IsP(t_[k], "("))
                        ++d;
                    else if (IsP(t_[k], ")"))
                        --d;
                    else if (d == 0 && IsKw(t_[k], "AS"))
                        as = k;
                }
                // Index 0 can never lie inside the parentheses, so as == 0 means no AS was found.
                if (as)
                    type = TypeText(as + 1, close);
            } else if (fn == "CONVERT" || fn == "TRY_CONVERT") {
                auto args = SplitArgs(sig[1] + 1, close);
                type = TypeText(args[0].first, args[0].second);
            } else if (fn == "F_GET_DATE" || fn == "GETDATE" || fn == "DATEADD")
                type = "DATETIME";
            else if (fn == "DATEDIFF" || fn == "DATEPART" || fn == "LEN" || fn == "DATALENGTH")
                type = "INT";
            else if (fn == "F_GET_SYS_PARAM_VALUE")
                type = "NVARCHAR(4000)";
            if (!type.empty())
                types[Upper(alias)] = type;
        }
        return types;
    }
};

} // namespace

RewrittenSql RewriteSql(std::string_view tsql)
{
    // Each call tokenizes and rewrites independently; nothing is kept between calls apart from the
    // function table.
    return Rewriter(Tokenize(tsql)).Run();
}

} // namespace kvs
