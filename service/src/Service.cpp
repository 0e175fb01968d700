/*
 * Serves the HTTP API with cpp-httplib: a password-grant token endpoint, token-checked routes that
 * run SQL text or stored procedures against a per-tenant SQLite database, and password change and
 * reset. Bind must run before Run, because it opens the identity store, seeds any demo tenants,
 * builds the plain or TLS server, installs the routes and binds the port. Each request's JSON
 * becomes Param lists of typed Cells, which run under a lease on the tenant's database; the rows
 * and output parameters go back as JSON shaped by their type codes. Tenant databases open on first
 * use and stay in one map, which all worker threads share under tenantsMutex_.
 */
#include "Service.h"

#include "Procedures.h"
#include "Values.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace kvs {

// Pairs of a name and an SQL text; MakeDemoTenant runs each text in list order on a newly created
// demo database and ignores the name.
const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedDemoFiles();

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// ---- answers -------------------------------------------------------------------------------

void Json(httplib::Response& res, int status, const rapidjson::StringBuffer& buf)
{
    res.status = status;
    // The buffer's length is taken from GetSize, so the body is copied whole instead of up to a
    // first null byte.
    res.set_content(std::string(buf.GetString(), buf.GetSize()), "application/json; charset=utf-8");
}

void Message(httplib::Response& res, int status, const std::string& message)
{
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key("message");
    w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
    w.EndObject();
    Json(res, status, buf);
}

void Refused(httplib::Response& res, int number, const std::string& message)
{
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key("number");
    w.Int(number);
    w.Key("message");
    w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
    w.EndObject();
    // Used for SqlError: the answer is 409 and carries the error number, so a client can tell a
    // database refusal from a bad request (400) or a fault (500).
    Json(res, 409, buf);
}

void Challenge(httplib::Response& res, const std::string& why)
{
    // The reason goes verbatim inside a quoted header parameter; every caller passes one of the
    // fixed texts in the pre-routing handler.
    res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\", error_description=\"" + why + "\"");
    Message(res, 401, why);
}

// Runs a handler body, turning the failures into their answers.
template <class F>
void Guard(httplib::Response& res, F&& body)
{
    // BadRequest becomes 400, SqlError becomes 409 with its number, and any other std::exception
    // becomes 500. An exception not caught here reaches the server's exception handler set in
    // Routes.
    try {
        body();
    } catch (const BadRequest& e) {
        Message(res, 400, e.what());
    } catch (const SqlError& e) {
        Refused(res, e.Number(), e.what());
    } catch (const std::exception& e) {
        Message(res, 500, e.what());
    }
}

// The requests nest a few levels; a body nested deeper is refused before parsing, which
// (like freeing the parsed tree) recurses once per level.
void CheckNesting(const std::string& body)
{
    // Counts brackets and braces outside strings only. Inside a string, a backslash skips the next
    // character, so an escaped quote does not end the string. For example, {"a":"[[\"["} reaches
    // depth 1. Closing brackets only decrement, and unbalanced input is left for the parse that
    // follows to report.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > 64)
                throw BadRequest("Invalid JSON body: nested more than 64 levels.");
        } else if (c == ']' || c == '}')
            --depth;
    }
}

rapidjson::Document ParseBody(const httplib::Request& req)
{
    // The depth check runs before Parse so that a deeply nested body is refused without building
    // the tree.
    CheckNesting(req.body);
    rapidjson::Document d;
    d.Parse(req.body.c_str(), req.body.size());
    if (d.HasParseError())
        throw BadRequest(std::string("Invalid JSON body at offset ") + std::to_string(d.GetErrorOffset()) + ": " +
                         rapidjson::GetParseError_En(d.GetParseError()));
    return d;
}

// ---- values --------------------------------------------------------------------------------

Cell NumberCell(const rapidjson::Value& v)
{
    // An integer that fits int64 stays exact. One above INT64_MAX, such as 18446744073709551615,
    // is only representable as a double.
    if (v.IsInt64())
        return Cell::FromInt(v.GetInt64());
    if (v.IsUint64())
        return Cell::FromReal(static_cast<double>(v.GetUint64()));
    return Cell::FromReal(v.GetDouble());
}

Cell ParamValue(const rapidjson::Value& v, int type, const std::string& name)
{
    // A JSON null is a Null cell whatever the declared type.
    if (v.IsNull())
        return {};
    // Returns the exception instead of throwing it, so that each branch can write throw bad(...)
    // and the message names the parameter.
    auto bad = [&](const char* what) { return BadRequest("Parameter " + name + ": " + what + "."); };
    // Throws when the JSON value is not a string, so the date, binary and GUID branches accept
    // only text.
    auto text = [&]() {
        if (!v.IsString())
            throw bad("a text value is expected");
        return std::string(v.GetString(), v.GetStringLength());
    };
    if (type == tcBit) {
        if (v.IsBool())
            return Cell::FromInt(v.GetBool() ? 1 : 0);
        if (v.IsNumber())
            return Cell::FromInt(v.GetDouble() != 0 ? 1 : 0);
        std::string s = Upper(text());
        // Text is compared upper-cased, so "true", "True" and "1" all give 1; any other text, such
        // as "yes", is refused.
        if (s == "TRUE" || s == "1")
            return Cell::FromInt(1);
        if (s == "FALSE" || s == "0")
            return Cell::FromInt(0);
        throw bad("a Boolean value is expected");
    }
    if (IsIntegerCode(type)) {
        if (v.IsInt64())
            return Cell::FromInt(v.GetInt64());
        // A whole double below 9.2e18 in magnitude keeps the cast to int64 in range: 3.0 gives 3,
        // while 3.5 and 1e19 are refused.
        if (v.IsNumber() && std::trunc(v.GetDouble()) == v.GetDouble() && std::fabs(v.GetDouble()) < 9.2e18)
            return Cell::FromInt(static_cast<int64_t>(v.GetDouble()));
        if (v.IsBool())
            return Cell::FromInt(v.GetBool());
        throw bad("an integer is expected");
    }
    if (IsFloatCode(type)) {
        if (v.IsNumber())
            return Cell::FromReal(v.GetDouble());
        throw bad("a number is expected");
    }
    if (IsDateTimeCode(type)) {
        DateTimeParts p;
        if (!ParseDateTime(text(), p))
            throw bad("a date or date-time text is expected");
        if (type == tcDate)
            return Cell::FromText(StoreDate(p));
        // Time-only values are stored with the fixed date 1899-12-30, so that only the time of day
        // differs between them.
        if (type == tcTime) {
            p.year = 1899;
            p.month = 12;
            p.day = 30;
        }
        return Cell::FromText(StoreDateTime(p));
    }
    if (IsBinaryCode(type)) {
        auto bytes = Base64Decode(text());
        if (!bytes)
            throw bad("base64 text is expected");
        return Cell::FromBlob(std::move(*bytes));
    }
    if (type == tcUniqueIdentifier) {
        auto g = NormalizeGuid(text());
        if (!g)
            throw bad("a GUID text is expected");
        return Cell::FromText(*g);
    }
    // For the other type codes, text is kept as sent, a Boolean becomes 0 or 1, and a number goes
    // through NumberCell.
    if (v.IsString())
        return Cell::FromText(std::string(v.GetString(), v.GetStringLength()));
    if (v.IsBool())
        return Cell::FromInt(v.GetBool());
    if (v.IsNumber())
        return NumberCell(v);
    throw bad("arrays and objects are not values");
}

int IntMember(const rapidjson::Value& o, const char* key, int def)
{
    auto it = o.FindMember(key);
    // A missing or null member gives the default. Otherwise the value must be a JSON integer that
    // fits int, so 1.0 (a double) or "1" is refused.
    if (it == o.MemberEnd() || it->value.IsNull())
        return def;
    if (!it->value.IsInt())
        throw BadRequest(std::string("\"") + key + "\" must be an integer.");
    return it->value.GetInt();
}

// A missing or null "parameters" gives an empty list. Each parameter's type is read before its
// value because ParamValue converts by that type. A parameter without "value" keeps the Param's
// default value. Type, size and precision default to 0, and direction defaults to 1.
std::vector<Param> ReadParams(const rapidjson::Value& o)
{
    std::vector<Param> params;
    auto it = o.FindMember("parameters");
    if (it == o.MemberEnd() || it->value.IsNull())
        return params;
    if (!it->value.IsArray())
        throw BadRequest("\"parameters\" must be an array.");
    for (const auto& p : it->value.GetArray()) {
        if (!p.IsObject())
            throw BadRequest("Each parameter must be an object.");
        auto n = p.FindMember("name");
        if (n == p.MemberEnd() || !n->value.IsString() || n->value.GetStringLength() == 0)
            throw BadRequest("Each parameter needs a \"name\".");
        Param prm;
        prm.name.assign(n->value.GetString(), n->value.GetStringLength());
        prm.type = IntMember(p, "type", 0);
        prm.direction = IntMember(p, "direction", 1);
        prm.size = IntMember(p, "size", 0);
        prm.precision = IntMember(p, "precision", 0);
        auto v = p.FindMember("value");
        if (v != p.MemberEnd())
            prm.value = ParamValue(v->value, prm.type, prm.name);
        params.push_back(std::move(prm));
    }
    return params;
}

int Timeout(const rapidjson::Value& o) { return IntMember(o, "commandTimeout", 30); }

std::string StringMember(const rapidjson::Value& o, const char* key)
{
    auto it = o.FindMember(key);
    // A missing or non-text member is refused; an empty string is accepted.
    if (it == o.MemberEnd() || !it->value.IsString())
        throw BadRequest(std::string("\"") + key + "\" (text) is missing.");
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// A value in a row or an output parameter, in the form of its type code.
void WriteValue(Writer& w, const Cell& v, int code)
{
    // Null is written as JSON null whatever the type code.
    if (v.kind == Cell::Null) {
        w.Null();
        return;
    }
    auto asText = [&]() -> std::string {
        switch (v.kind) {
        case Cell::Int: return std::to_string(v.i);
        case Cell::Real: {
            char buf[64];
            // %.17g prints enough digits for the text to read back as the same double.
            std::snprintf(buf, sizeof buf, "%.17g", v.d);
            return buf;
        }
        default: return v.s;
        }
    };
    // Text goes through strtod, so text that is not a number counts as 0.
    auto asDouble = [&]() { return v.kind == Cell::Int ? static_cast<double>(v.i) : v.kind == Cell::Real ? v.d : std::strtod(v.s.c_str(), nullptr); };
    if (code == tcBit) {
        // Text is true when it equals "true" in any case or reads as a nonzero number. Other kinds
        // are true when nonzero, so 0.0 is false and 2 is true.
        w.Bool(v.kind == Cell::Text ? (IEquals(v.s, "true") || std::strtod(v.s.c_str(), nullptr) != 0) : asDouble() != 0);
    } else if (IsIntegerCode(code)) {
        // Non-integer values are truncated toward zero, for example 2.9 gives 2 and -2.9 gives -2.
        w.Int64(v.kind == Cell::Int ? v.i : static_cast<int64_t>(std::trunc(asDouble())));
    } else if (IsFloatCode(code)) {
        double d = asDouble();
        // JSON has no NaN or infinity, so those values are written as null.
        if (std::isfinite(d))
            w.Double(d);
        else
            w.Null();
    } else if (IsDateTimeCode(code)) {
        DateTimeParts p;
        std::string s = asText();
        // Only text that parses as a date or date-time is reshaped: date types as StoreDate,
        // others as WireDateTime, with the time types moved onto 1899-12-30. Anything else is
        // written as its text unchanged.
        if (v.kind == Cell::Text && ParseDateTime(s, p)) {
            if (code == tcDate)
                s = StoreDate(p);
            else {
                if (code == tcTime) {
                    p.year = 1899;
                    p.month = 12;
                    p.day = 30;
                }
                s = WireDateTime(p);
            }
        }
        w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    } else if (IsBinaryCode(code)) {
        // Blob and Text cells are encoded from their bytes; numbers are encoded from their decimal
        // text.
        std::string s = Base64Encode(v.kind == Cell::Blob || v.kind == Cell::Text ? v.s : asText(), true);
        w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    } else if (v.kind == Cell::Text || v.kind == Cell::Blob) {
        w.String(v.s.data(), static_cast<rapidjson::SizeType>(v.s.size()));
    } else {
        std::string s = asText();
        w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    }
}

// Writes "cols" with each column's metadata and then "rows" as arrays of cells. Each cell is
// formatted by its column's type code, so every row must have no more cells than rs.cols has
// entries.
void WriteResult(Writer& w, const ResultSet& rs)
{
    w.Key("cols");
    w.StartArray();
    for (const ResultColumn& c : rs.cols) {
        w.StartObject();
        w.Key("name");
        w.String(c.name.c_str(), static_cast<rapidjson::SizeType>(c.name.size()));
        w.Key("type");
        w.Int(c.type.code);
        w.Key("nullable");
        w.Bool(c.nullable);
        w.Key("size");
        w.Int(c.type.size);
        w.Key("numPrecision");
        w.Int(c.type.precision);
        w.Key("numScale");
        w.Int(c.type.scale);
        w.Key("isLong");
        w.Bool(c.type.isLong);
        w.Key("isKey");
        w.Bool(c.isKey);
        w.EndObject();
    }
    w.EndArray();
    w.Key("rows");
    w.StartArray();
    for (const auto& row : rs.rows) {
        w.StartArray();
        for (size_t c = 0; c < row.size(); ++c)
            WriteValue(w, row[c], rs.cols[c].type.code);
        w.EndArray();
    }
    w.EndArray();
}

void WriteOutParams(Writer& w, const std::vector<Param>& params)
{
    w.Key("outParams");
    w.StartArray();
    for (const Param& p : params) {
        // Only directions 2 to 4 are written; input parameters (1) are left out, and RunProcedure
        // fills the return value under direction 4.
        if (p.direction < 2 || p.direction > 4)
            continue;
        w.StartObject();
        w.Key("name");
        w.String(p.name.c_str(), static_cast<rapidjson::SizeType>(p.name.size()));
        w.Key("value");
        int code = p.type;
        // An integer held by a parameter sent with the unknown type code, such as a return value,
        // is written as a JSON number and not as text.
        if (code == tcUnknown && p.value.kind == Cell::Int)
            code = tcBigInt;
        WriteValue(w, p.value, code);
        w.EndObject();
    }
    w.EndArray();
}

// ---- forms and tokens ----------------------------------------------------------------------

std::string FormDecode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // '+' decodes to a space and %XX with two hex digits decodes to one byte. A '%' without
        // two hex digits after it is kept literally, so "%zz" stays "%zz".
        if (c == '+')
            out += ' ';
        else if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::map<std::string, std::string> ParseForm(const std::string& body)
{
    std::map<std::string, std::string> f;
    size_t i = 0;
    // Using <= also reads the pair after the last '&'. Empty pairs, as in "a&&b", are skipped, a
    // name without '=' gets "", and a repeated name keeps its last value: "a=1&b&a=2" gives a="2"
    // and b="". An empty body gives an empty map.
    while (i <= body.size()) {
        size_t amp = body.find('&', i);
        if (amp == std::string::npos)
            amp = body.size();
        std::string_view pair(body.data() + i, amp - i);
        size_t eq = pair.find('=');
        if (!pair.empty())
            f[FormDecode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : FormDecode(pair.substr(eq + 1));
        i = amp + 1;
    }
    return f;
}

std::string BearerToken(const httplib::Request& req)
{
    std::string h = req.get_header_value("Authorization");
    // The scheme is matched without regard to case, and extra spaces before the token are skipped.
    // No header, another scheme or a blank token gives "", which the pre-routing handler reports
    // as a missing token.
    if (h.size() < 7 || !IEquals(h.substr(0, 7), "Bearer "))
        return {};
    size_t b = h.find_first_not_of(' ', 7);
    return b == std::string::npos ? std::string() : h.substr(b);
}

bool LoopbackHost(const std::string& h) { return h == "127.0.0.1" || h == "localhost" || h == "::1"; }

} // namespace

// ---- command line --------------------------------------------------------------------------

ServiceOptions ParseCommandLine(int argc, char** argv)
{
    ServiceOptions o;
    bool demoGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument as this option's value and advances i past it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--data")
            o.dataDir = value();
        else if (a == "--listen") {
            std::string v = value();
            // Splitting at the last colon lets an IPv6 host keep its colons. For example,
            // "[::1]:8443" gives the host "[::1]", stripped to "::1", and the port 8443. Port 0 is
            // accepted, and Bind then picks a free port.
            size_t colon = v.rfind(':');
            if (colon == std::string::npos)
                throw std::invalid_argument("--listen expects HOST:PORT");
            o.host = v.substr(0, colon);
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
                o.host = o.host.substr(1, o.host.size() - 2);
            std::string port = v.substr(colon + 1);
            char* end = nullptr;
            long p = std::strtol(port.c_str(), &end, 10);
            if (port.empty() || *end || p < 0 || p > 65535)
                throw std::invalid_argument("--listen: invalid port " + port);
            o.port = static_cast<int>(p);
        } else if (a == "--cert")
            o.certFile = value();
        else if (a == "--key")
            o.keyFile = value();
        else if (a == "--token-lifetime") {
            std::string v = value();
            char* end = nullptr;
            long long s = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end || s <= 0)
                throw std::invalid_argument("--token-lifetime expects a number of seconds above 0");
            o.tokenLifetime = s;
        } else if (a == "--demo") {
            // The first --demo replaces any codes already in the options, and each later --demo
            // adds one more code. The codes are stored upper case.
            if (!demoGiven)
                o.demoCustomers.clear();
            demoGiven = true;
            std::string c = value();
            if (!Identity::ValidCustomerCode(c))
                throw std::invalid_argument("--demo: invalid customer code " + c);
            o.demoCustomers.push_back(Upper(c));
        } else if (a == "--latest-version")
            o.latestVersion = value();
        else if (a == "--setup-url")
            o.setupDownloadUrl = value();
        else
            throw std::invalid_argument("unknown argument " + a);
    }
    if (o.dataDir.empty())
        throw std::invalid_argument("--data DIR is required");
    if (o.certFile.empty() != o.keyFile.empty())
        throw std::invalid_argument("--cert and --key go together");
    // Without a certificate, the host must be one of the loopback names.
    if (o.certFile.empty() && !LoopbackHost(o.host))
        throw std::invalid_argument("plain HTTP is served on the loopback address only; give --cert and --key");
    return o;
}

// ---- service -------------------------------------------------------------------------------

Service::Service(ServiceOptions options) : opt_(std::move(options)) {}

Service::~Service() = default;

TenantDatabase* Service::Tenant(const std::string& code)
{
    // An invalid code is refused before the lock is taken.
    if (!Identity::ValidCustomerCode(code))
        return nullptr;
    std::string key = Upper(code);
    // The lock is held through both the lookup and the insertion, so concurrent first requests for
    // one tenant open a single TenantDatabase. The map owns each database through unique_ptr, so
    // the returned pointer survives later insertions.
    std::lock_guard<std::mutex> lock(tenantsMutex_);
    auto it = tenants_.find(key);
    if (it != tenants_.end())
        return it->second.get();
    // Only tenants known to the identity store get a database, in DIR/CODE.db; whether the tenant
    // is active is not checked here.
    auto t = identity_->Tenant(key);
    if (!t)
        return nullptr;
    auto db = std::make_unique<TenantDatabase>(key, (std::filesystem::path(opt_.dataDir) / (key + ".db")).string());
    TenantDatabase* p = db.get();
    tenants_[key] = std::move(db);
    return p;
}

void Service::MakeDemoTenant(const std::string& code)
{
    // AddTenant returns false when the tenant already exists. Its code passed ValidCustomerCode in
    // ParseCommandLine, and the tenant now exists in identity, so Tenant returns a database.
    bool created = identity_->AddTenant({code, "Fiduciaire Démo SA", "Lausanne", true, false});
    TenantDatabase* tdb = Tenant(code);
    if (created) {
        if (tdb->Created()) { // a database left without its identity keeps its rows
            auto lease = tdb->Acquire();
            InWriteTransaction(*tdb, lease.get(), [&] {
                for (const auto& [name, text] : EmbeddedDemoFiles())
                    ExecSql(lease.get(), std::string(text));
            });
        }
        // Passwords are set only for a newly added tenant; an existing tenant keeps its accounts,
        // which is why its note lists no passwords.
        identity_->SetPassword(code, "admin", "Admin-2024", true);
        identity_->SetPassword(code, "jdupont", "Dupont-2024", false);
        identity_->SetPassword(code, "mmartin", "Martin-2024", false);
        notes_.push_back("demo customer " + code + " created: users SU\\admin (super user) password Admin-2024, "
                         "jdupont password Dupont-2024, mmartin password Martin-2024");
    } else
        notes_.push_back("demo customer " + code + ": users admin (super user), jdupont, mmartin");
}

int Service::Bind()
{
    // The order matters: the identity store needs the directory, the demo tenants need the
    // identity store, and the routes must be installed on the server before it binds.
    std::filesystem::create_directories(opt_.dataDir);
    identity_ = std::make_unique<Identity>((std::filesystem::path(opt_.dataDir) / "identity.db").string(),
                                           opt_.tokenLifetime);
    for (const std::string& c : opt_.demoCustomers)
        MakeDemoTenant(c);
    if (!opt_.certFile.empty())
        server_ = std::make_unique<httplib::SSLServer>(opt_.certFile.c_str(), opt_.keyFile.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    if (!server_->is_valid())
        throw std::runtime_error("cannot start the server (certificate or key unreadable?)");
    Routes();
    int port = opt_.port;
    if (port == 0)
        port = server_->bind_to_any_port(opt_.host.c_str());
    else if (!server_->bind_to_port(opt_.host.c_str(), port))
        port = -1;
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + opt_.host + ":" + std::to_string(opt_.port));
    return port;
}

// Blocks serving requests until Stop; it needs the server that Bind created and bound.
void Service::Run() { server_->listen_after_bind(); }

void Service::Stop()
{
    // Does nothing before Bind has created the server.
    if (server_)
        server_->stop();
}

void Service::Routes()
{
    httplib::Server& s = *server_;
    // hardware_concurrency may return 0, and then the floor of 32 threads applies.
    unsigned threads = std::max(32u, std::thread::hardware_concurrency() * 4);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    s.set_tcp_nodelay(true); // headers and body go in separate writes: no Nagle delay between them
    s.set_payload_max_length(256u * 1024u * 1024u);
    s.set_keep_alive_max_count(100000);
    s.set_keep_alive_timeout(30);
    s.set_read_timeout(330, 0);
    s.set_write_timeout(330, 0);
    // Catches what escapes the routes' own handling, for example from the token endpoint or the
    // pre-routing check, and answers 500 with a message body.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            Message(res, 500, e.what());
        } catch (...) {
            Message(res, 500, "internal error");
        }
    });

    // Every request of the API and of the password service carries a valid token.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Only /v1/ and /password/ paths need a token, so /connect/token is routed without one.
        // Returning Unhandled after the checks lets normal routing run.
        if (req.path.rfind("/v1/", 0) != 0 && req.path.rfind("/password/", 0) != 0)
            return httplib::Server::HandlerResponse::Unhandled;
        std::string token = BearerToken(req);
        if (token.empty()) {
            Challenge(res, "The access token is missing.");
            return httplib::Server::HandlerResponse::Handled;
        }
        auto claims = identity_->Verify(token);
        if (!claims) {
            Challenge(res, "The access token is invalid or expired.");
            return httplib::Server::HandlerResponse::Handled;
        }
        auto tenant = identity_->Tenant(claims->tenant);
        // A tenant removed or deactivated after its token was issued is refused here even though
        // its token is still valid.
        if (!tenant || !tenant->active) {
            Challenge(res, "The customer account is not active.");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The claims are not passed from the pre-routing handler to the routes, so each handler
    // verifies the token again.
    auto claimsOf = [this](const httplib::Request& req) {
        auto c = identity_->Verify(BearerToken(req));
        if (!c) // checked before routing: the token expired in between
            throw BadRequest("The access token expired during the request.");
        return *c;
    };
    // A tenant that cannot be opened becomes a runtime_error, which Guard answers with 500.
    auto tenantOf = [this, claimsOf](const httplib::Request& req) {
        TenantDatabase* t = Tenant(claimsOf(req).tenant);
        if (!t)
            throw std::runtime_error("The customer database is not available.");
        return t;
    };

    s.Post("/connect/token", [this](const httplib::Request& req, httplib::Response& res) {
        auto form = ParseForm(req.body);
        auto answer = [&](int status, const char* error, int code, const std::string& description) {
            rapidjson::StringBuffer buf;
            Writer w(buf);
            w.StartObject();
            w.Key("error");
            w.String(error);
            if (code) {
                w.Key("error_code");
                w.Int(code);
            }
            w.Key("error_description");
            w.String(description.c_str());
            w.EndObject();
            Json(res, status, buf);
        };
        // operator[] adds an empty grant_type when it is absent, which then fails the comparison.
        // The presence test below accepts empty user names and passwords, and Login judges them.
        if (form["grant_type"] != "password")
            return answer(400, "unsupported_grant_type", 0, "Only the password grant is served.");
        if (!form.count("username") || !form.count("password"))
            return answer(400, "invalid_request", 0, "The user name and the password are required.");
        std::string token;
        LoginResult r = identity_->Login(form["username"], form["password"], token);
        // Each failure keeps its LoginResult number as error_code: 1 to 4, and 99 for maintenance.
        switch (r) {
        case LoginResult::Ok: {
            rapidjson::StringBuffer buf;
            Writer w(buf);
            w.StartObject();
            w.Key("access_token");
            w.String(token.c_str());
            w.Key("token_type");
            w.String("Bearer");
            w.Key("expires_in");
            w.Int64(identity_->TokenLifetime());
            w.Key("scope");
            w.String(form.count("scope") ? form["scope"].c_str() : "");
            w.EndObject();
            return Json(res, 200, buf);
        }
        case LoginResult::BadCustomer:
            return answer(400, "invalid_grant", 1, "Unknown or inactive customer code.");
        case LoginResult::UnknownUser:
            return answer(400, "invalid_grant", 2, "Unknown user.");
        case LoginResult::BadPassword:
            return answer(400, "invalid_grant", 3, "Invalid password.");
        case LoginResult::Denied:
            return answer(400, "invalid_grant", 4, "Access denied.");
        case LoginResult::Maintenance:
            return answer(400, "temporarily_unavailable", 99, "The service is under maintenance.");
        }
    });

    s.Get("/v1/tenant", [this, claimsOf](const httplib::Request& req, httplib::Response& res) {
        Guard(res, [&] {
            // The tenant can vanish between the pre-routing check and this lookup; its fields are
            // then sent as empty strings.
            auto t = identity_->Tenant(claimsOf(req).tenant);
            rapidjson::StringBuffer buf;
            Writer w(buf);
            w.StartObject();
            w.Key("code");
            w.String(t ? t->code.c_str() : "");
            w.Key("name");
            w.String(t ? t->name.c_str() : "");
            w.Key("city");
            w.String(t ? t->city.c_str() : "");
            w.EndObject();
            Json(res, 200, buf);
        });
    });

    // The path lies under /v1/, so this answer also needs a valid token; windowsStoreUrl is always
    // empty.
    s.Get("/v1/tenant/applications/kavoro.desktop/versions/latest", [this](const httplib::Request&, httplib::Response& res) {
        rapidjson::StringBuffer buf;
        Writer w(buf);
        w.StartObject();
        w.Key("version");
        w.String(opt_.latestVersion.c_str());
        w.Key("setupDownloadUrl");
        w.String(opt_.setupDownloadUrl.c_str());
        w.Key("windowsStoreUrl");
        w.String("");
        w.EndObject();
        Json(res, 200, buf);
    });

    // The two open requests differ only in the member that names what runs and in how it runs.
    auto answerOpen = [tenantOf, claimsOf](const httplib::Request& req, httplib::Response& res, const char* nameKey,
                                           const char* shape, bool procedure) {
        // The body is parsed and checked before a lease is taken, so a bad request never holds a
        // database connection. Procedures run inside a write transaction, while SQL text runs
        // without one here. The answer has "cols", "rows" and "outParams".
        Guard(res, [&] {
            rapidjson::Document d = ParseBody(req);
            if (!d.IsObject())
                throw BadRequest(shape);
            std::string text = StringMember(d, nameKey);
            std::vector<Param> params = ReadParams(d);
            int timeout = Timeout(d);
            TenantDatabase* tdb = tenantOf(req);
            auto lease = tdb->Acquire();
            lease.SetTimeout(timeout);
            lease.SetUser(claimsOf(req).user);
            ResultSet rs;
            if (procedure)
                InWriteTransaction(*tdb, lease.get(), [&] { RunProcedure(lease.get(), text, params, &rs); });
            else
                RunClientSql(lease.get(), text, params, &rs);
            // Reserves an estimate of the answer's size: 100 rows of 5 columns reserve 256 + 100 ×
            // (5 × 24 + 4) = 12656 bytes.
            rapidjson::StringBuffer buf(nullptr, 256 + rs.rows.size() * (rs.cols.size() * 24 + 4));
            Writer w(buf);
            w.StartObject();
            WriteResult(w, rs);
            WriteOutParams(w, params);
            w.EndObject();
            Json(res, 200, buf);
        });
    };

    s.Post("/v1/sql/openquery", [answerOpen](const httplib::Request& req, httplib::Response& res) {
        answerOpen(req, res, "sqlQuery", "The open-query request is a JSON object.", false);
    });

    s.Post("/v1/sql/openstoredproc", [answerOpen](const httplib::Request& req, httplib::Response& res) {
        answerOpen(req, res, "procedureName", "The open-procedure request is a JSON object.", true);
    });

    // Every command is read and converted before the lease is taken, so a bad command refuses the
    // whole request without running any of them. All commands then run in list order inside one
    // InWriteTransaction call. An exception from any command leaves the loop and reaches Guard, so
    // no results are written.
    s.Post("/v1/sql/executecommands", [tenantOf, claimsOf](const httplib::Request& req, httplib::Response& res) {
        Guard(res, [&] {
            rapidjson::Document d = ParseBody(req);
            if (!d.IsArray())
                throw BadRequest("The execute request is a JSON array of commands.");
            struct Command {
                std::string text;
                int type = 0;
                std::vector<Param> params;
                int timeout = 30;
                int64_t rowCount = -1;
            };
            std::vector<Command> cmds;
            for (const auto& c : d.GetArray()) {
                if (!c.IsObject())
                    throw BadRequest("Each command is a JSON object.");
                Command cmd;
                cmd.text = StringMember(c, "commandText");
                cmd.type = IntMember(c, "commandType", 0);
                // 0 runs the text as SQL and 1 runs it as a stored procedure.
                if (cmd.type != 0 && cmd.type != 1)
                    throw BadRequest("\"commandType\" is 0 (SQL text) or 1 (stored procedure).");
                cmd.params = ReadParams(c);
                cmd.timeout = Timeout(c);
                cmds.push_back(std::move(cmd));
            }
            TenantDatabase* tdb = tenantOf(req);
            auto lease = tdb->Acquire();
            lease.SetUser(claimsOf(req).user);
            InWriteTransaction(*tdb, lease.get(), [&] {
                for (Command& cmd : cmds) {
                    // Each command uses its own timeout on the shared lease.
                    lease.SetTimeout(cmd.timeout);
                    cmd.rowCount = cmd.type == 0 ? RunClientSql(lease.get(), cmd.text, cmd.params, nullptr)
                                                 : RunProcedure(lease.get(), cmd.text, cmd.params, nullptr);
                }
            });
            rapidjson::StringBuffer buf;
            Writer w(buf);
            w.StartObject();
            w.Key("results");
            w.StartArray();
            for (const Command& cmd : cmds) {
                w.StartObject();
                w.Key("rowCount");
                w.Int64(cmd.rowCount);
                WriteOutParams(w, cmd.params);
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
            Json(res, 200, buf);
        });
    });

    s.Post("/password/change", [this, claimsOf](const httplib::Request& req, httplib::Response& res) {
        Guard(res, [&] {
            rapidjson::Document d = ParseBody(req);
            if (!d.IsObject())
                throw BadRequest("The password change is a JSON object.");
            std::string oldPassword = StringMember(d, "oldPassword");
            std::string newPassword = StringMember(d, "newPassword");
            TokenClaims c = claimsOf(req);
            // A wrong old password gets 400 with number 15151, written here instead of through
            // Guard.
            if (!identity_->CheckPassword(c.tenant, c.user, oldPassword)) {
                rapidjson::StringBuffer buf;
                Writer w(buf);
                w.StartObject();
                w.Key("number");
                w.Int(15151);
                w.Key("message");
                w.String("Ancien mot de passe invalide.");
                w.EndObject();
                return Json(res, 400, buf);
            }
            // An empty new password is refused only after the old password has been checked.
            if (newPassword.empty())
                throw BadRequest("Le nouveau mot de passe est vide.");
            identity_->SetPassword(c.tenant, c.user, newPassword);
            TenantDatabase* tdb = Tenant(c.tenant);
            auto lease = tdb->Acquire();
            InWriteTransaction(*tdb, lease.get(), [&] {
                // Stamps the local date of the change on the caller's employee row, matching the
                // login without regard to case; a login without a row updates nothing.
                ExecBound(lease.get(),
                          "UPDATE T_EMPLOYEES SET PASSWORD_UPDATE_DATE = date('now', 'localtime') "
                          "WHERE LOGIN_NAME = ?1 COLLATE NOCASE",
                          {Cell::FromText(c.user)});
            });
            Message(res, 200, "Le mot de passe a été changé.");
        });
    });

    s.Post("/password/reset", [this, claimsOf](const httplib::Request& req, httplib::Response& res) {
        Guard(res, [&] {
            rapidjson::Document d = ParseBody(req);
            if (!d.IsObject())
                throw BadRequest("The password reset is a JSON object.");
            std::string user = StringMember(d, "username");
            std::string newPassword = StringMember(d, "newPassword");
            TokenClaims c = claimsOf(req);
            TenantDatabase* tdb = Tenant(c.tenant);
            auto lease = tdb->Acquire();
            // Only a super user (the "SU\" sign-in, or an employee without profile) resets passwords.
            bool allowed = c.superUser ||
                           !QueryRows(lease.get(),
                                      "SELECT 1 FROM T_EMPLOYEES WHERE LOGIN_NAME = ?1 COLLATE NOCASE "
                                      "AND PRS_NR IS NULL AND STATUS <> 2",
                                      {Cell::FromText(c.user)})
                                .rows.empty();
            // The permission is checked before the new password is looked at, so a caller who is
            // not a super user gets 403 even with an empty password.
            if (!allowed)
                return Message(res, 403, "Seul un super-utilisateur peut réinitialiser un mot de passe.");
            if (newPassword.empty())
                throw BadRequest("Le nouveau mot de passe est vide.");
            // The target must be an employee with a status other than 2, or hold an account in the
            // identity store; otherwise the request is answered 400.
            bool employee = !QueryRows(lease.get(),
                                       "SELECT 1 FROM T_EMPLOYEES WHERE LOGIN_NAME = ?1 COLLATE NOCASE AND STATUS <> 2",
                                       {Cell::FromText(user)})
                                 .rows.empty();
            if (!employee && !identity_->AccountExists(c.tenant, user))
                throw BadRequest("Utilisateur '" + user + "' inconnu.");
            identity_->SetPassword(c.tenant, user, newPassword);
            // The user changes a reset password at his next sign-in.
            InWriteTransaction(*tdb, lease.get(), [&] {
                // Clearing PASSWORD_UPDATE_DATE marks the password as reset, and the update
                // matches the login without regard to case.
                ExecBound(lease.get(), "UPDATE T_EMPLOYEES SET PASSWORD_UPDATE_DATE = NULL WHERE LOGIN_NAME = ?1 COLLATE NOCASE",
                          {Cell::FromText(user)});
            });
            Message(res, 200, "Le mot de passe a été réinitialisé.");
        });
    });
}

} // namespace kvs
