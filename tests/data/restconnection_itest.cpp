// The data layer against the local service: the same requests and answers as with the cloud
// service, through a small HTTP transport of the test (the program's own HTTP client is not
// used here).
#include "data/ZMPRESTConnection.h"
#include "data/ZMPRESTDataSet.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/db/Field.h"
#include "support/LocalService.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The status code, the reason phrase after it, and the body with any chunked encoding removed.
struct THttpAnswer {
    int Status = 0;
    QString StatusText;
    QByteArray Body;
};

// One HTTP/1.1 request on a fresh loopback connection, read to its end.
THttpAnswer HttpPost(int port, const QByteArray& path, const QByteArray& contentType, const QByteArray& body,
                     const QByteArray& token)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("connect");
    }
    // Connection: close makes the server end the stream after its answer, which is how the receive
    // loop knows the answer is complete.
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
        + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The bearer header is added only for a non-empty token, so the login request goes out without
    // one.
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n" + body;
    // send may accept only part of the buffer, so the loop resumes from the offset until every
    // byte is written. A result of zero or an error closes the socket and throws.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), 0);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("send");
        }
        sent += n;
    }
    QByteArray raw;
    char buf[65536];
    // Reads until the peer closes (recv returns 0) or an error occurs (negative); either way the
    // loop ends with what has arrived.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        raw.append(buf, n);
    close(fd);

    THttpAnswer a;
    // The header block ends at the first blank line; without one, nothing can be parsed.
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        throw std::runtime_error("no HTTP answer");
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    // The status line is split on spaces. The reason is whatever follows the version, the code and
    // two spaces, so "HTTP/1.1 404 Not Found" gives 404 and the whole "Not Found".
    const QList<QByteArray> status = lines[0].trimmed().split(' ');
    a.Status = status.value(1).toInt();
    a.StatusText = QString::fromLatin1(lines[0].trimmed().mid(status.value(0).size() + status.value(1).size() + 2));
    bool chunked = false;
    // Header lines are compared in lower case, because HTTP header names ignore case.
    for (const QByteArray& l : lines)
        if (l.toLower().startsWith("transfer-encoding:") && l.toLower().contains("chunked"))
            chunked = true;
    QByteArray rest = raw.mid(headEnd + 4);
    if (!chunked) {
        a.Body = rest;
    } else {
        // Each chunk is a hex size line, CRLF, the data and another CRLF. For
        // "5\r\nhello\r\n0\r\n\r\n" the body becomes "hello", and p jumps 1+2+5+2 = 10 to the zero
        // size that ends the loop.
        for (qsizetype p = 0;;) {
            const qsizetype eol = rest.indexOf("\r\n", p);
            const int size = rest.mid(p, eol - p).toInt(nullptr, 16);
            if (size == 0)
                break;
            a.Body += rest.mid(eol + 2, size);
            p = eol + 2 + size + 2;
        }
    }
    return a;
}

// The transport handed to the connection uses only Post. It sends the path from /v1/ onward to the
// loopback port with the token, and turns any status other than 200 into EHTTResponseError
// carrying the status, reason and body.
class TServiceTransport : public IRESTConnection {
public:
    TServiceTransport(int port, QByteArray token) : FPort(port), FToken(std::move(token)) {}
    QByteArray Get(const QString&) override { throw std::runtime_error("not used"); }
    QByteArray Post(const QString& url, const QByteArray& request) override
    {
        // The scheme and host of url are dropped; the request always goes to the local service's
        // port.
        const QByteArray path = url.toUtf8().mid(url.indexOf(QLatin1String("/v1/")));
        const THttpAnswer a = HttpPost(FPort, path, "application/json", request, FToken);
        if (a.Status != 200)
            throw EHTTResponseError(a.Status, a.StatusText, QString::fromUtf8(a.Body));
        return a.Body;
    }

private:
    int FPort;
    QByteArray FToken;
};

// Skips when no local service is configured. Otherwise it starts a fresh service for each test,
// logs in to obtain a bearer token, and wires the connection to a transport that carries the
// token.
class ServiceFixture : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TLocalService::Configured())
            GTEST_SKIP() << TLocalService::NotConfiguredReason().toStdString();
        FService = std::make_unique<TLocalService>();
        ASSERT_TRUE(FService->Started()) << FService->Error().toStdString();

        // The login is a form post to the token endpoint, sent without a bearer header.
        const THttpAnswer login = HttpPost(FService->Port(), "/connect/token", "application/x-www-form-urlencoded",
                                           "grant_type=password&username=jdupont%40DEMO&password=Dupont-2024"
                                           "&scope=openid+kavoro_api+kavoro_api.sql_query+kavoro_auth.pwd",
                                           QByteArray());
        ASSERT_EQ(login.Status, 200) << login.Body.constData();
        // The token is cut out of the JSON text: 16 is the length of the key "access_token":
        // together with the opening quote, and the token ends at the next quote.
        const qsizetype t = login.Body.indexOf("\"access_token\":\"") + 16;
        const QByteArray token = login.Body.mid(t, login.Body.indexOf('"', t) - t);
        connection.SetURL(FService->BaseUrl());
        connection.SetRESTConnection(std::make_shared<TServiceTransport>(FService->Port(), token));
    }

    void TearDown() override { FService.reset(); }

    // The query keeps a raw pointer to the fixture's connection, so it must not outlive the
    // fixture.
    std::unique_ptr<TZMPRESTQuery> Query(const QString& sql)
    {
        auto q = std::make_unique<TZMPRESTQuery>();
        q->SetConnection(&connection);
        q->SetSQL(sql);
        return q;
    }

    TZMPUniConnection connection;

private:
    std::unique_ptr<TLocalService> FService;
};

const QString Insert = QStringLiteral(
    "insert into T_CURRENCIES (NR, CODE, DESIGNATION, ROUNDING, DEFAULT_CURRENCY, CREATION_DATE, CREATED_BY) "
    "values (:NR, :CODE, :DESIGNATION, :ROUNDING, :DEFAULT_CURRENCY, :CREATION_DATE, :CREATED_BY)");

// Clears the parameters first so one query can be reused for another row. DEFAULT_CURRENCY is
// always true and CREATED_BY is bound as null.
void SetCurrency(TZMPRESTQuery& q, const QString& nr, const QString& code, const QString& designation, double rounding)
{
    TRestParameters& p = q.Parameters();
    p.Clear();
    p.AddParam("NR", ftGuid, nr);
    p.AddParam("CODE", ftWideString, code);
    p.AddParam("DESIGNATION", ftWideString, designation);
    p.AddParam("ROUNDING", ftFloat, rounding);
    p.AddParam("DEFAULT_CURRENCY", ftBoolean, true);
    p.AddParam("CREATION_DATE", ftDateTime, TDateTime::EncodeDateTime(2024, 4, 12, 10, 30, 15, 250));
    p.AddParam("CREATED_BY", ftWideString, Variant::Null());
}

const QString NrA = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
const QString NrB = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
// Quotes, an apostrophe, an accented letter, a newline, a backslash and a character outside the
// basic plane, to exercise escaping in both directions.
const QString Awkward = QString::fromUtf8("Franc \"suisse\" d'été\n\\ 💶");

} // namespace

// Two inserts committed as one batch must read back with the same types and values. The checks
// cover the GUID text, the awkward designation, 0.05 and 1/3 compared exactly, and the timestamp
// to within 1e-9; NR must be required while CREATED_BY is not.
TEST_F(ServiceFixture, ValuesWrittenInATransactionReadBackExactly)
{
    auto insert = Query(Insert);
    connection.BeginTrans();
    SetCurrency(*insert, NrA, "XAA", Awkward, 0.05);
    EXPECT_EQ(insert->ExecSQL(), 1);
    SetCurrency(*insert, NrB, "XBB", "Second", 1.0 / 3.0);
    EXPECT_EQ(insert->ExecSQL(), 1);
    connection.CommitTrans();

    // The SQL writes :nr in lower case while the parameter is added as NR, so parameter names are
    // expected to match regardless of case.
    auto read = Query("select NR, CODE, DESIGNATION, ROUNDING, DEFAULT_CURRENCY, CREATION_DATE, CREATED_BY "
                      "from T_CURRENCIES where NR = :nr or NR = :NR2 order by CODE");
    read->Parameters().AddParam("NR", ftGuid, NrA);
    read->Parameters().AddParam("NR2", ftGuid, NrB);
    read->Open();
    // order by CODE puts XAA before XBB, which the Next call below relies on.
    ASSERT_EQ(read->RecordCount(), 2);
    EXPECT_EQ(read->FieldByName("NR")->DataType(), ftGuid);
    EXPECT_EQ(read->FieldByName("DESIGNATION")->DataType(), ftWideString);
    EXPECT_EQ(read->FieldByName("DEFAULT_CURRENCY")->DataType(), ftBoolean);
    EXPECT_EQ(read->FieldByName("CREATION_DATE")->DataType(), ftDateTime);
    EXPECT_EQ(read->FieldByName("NR")->AsString(), NrA);
    EXPECT_EQ(read->FieldByName("DESIGNATION")->AsString(), Awkward);
    EXPECT_EQ(read->FieldByName("ROUNDING")->AsFloat(), 0.05);
    EXPECT_TRUE(read->FieldByName("DEFAULT_CURRENCY")->AsBoolean());
    EXPECT_NEAR(read->FieldByName("CREATION_DATE")->AsDateTime().Value(),
                TDateTime::EncodeDateTime(2024, 4, 12, 10, 30, 15, 250).Value(), 1e-9);
    EXPECT_TRUE(read->IsRequiredField("NR"));
    EXPECT_FALSE(read->IsRequiredField("CREATED_BY"));
    read->Next();
    EXPECT_EQ(read->FieldByName("ROUNDING")->AsFloat(), 1.0 / 3.0);
}

// Row A exists before the transaction, and the batch inserts B and then A again. The service
// refuses the whole commit with number 2601, the transaction ends, and B is absent afterwards.
TEST_F(ServiceFixture, ARefusedBatchRaisesTheServiceNumberAndChangesNothing)
{
    auto insert = Query(Insert);
    SetCurrency(*insert, NrA, "XAA", "First", 0.05);
    // Executed outside any transaction, so this insert is sent and stored at once.
    insert->ExecSQL();

    connection.BeginTrans();
    SetCurrency(*insert, NrB, "XBB", "Would be new", 0.05);
    insert->ExecSQL();
    SetCurrency(*insert, NrA, "XCC", "Duplicate key", 0.05);
    insert->ExecSQL();
    try {
        connection.CommitTrans();
        FAIL() << "the duplicate was accepted";
    } catch (const EZMPSqlError& e) {
        EXPECT_EQ(e.NativeError(), 2601) << e.what();
    }
    EXPECT_FALSE(connection.InTransaction());

    auto read = Query("select NR from T_CURRENCIES where NR = :NR");
    read->Parameters().AddParam("NR", ftGuid, NrB);
    read->Open();
    EXPECT_EQ(read->RecordCount(), 0);
}

// PSExecuteStatement binds positional ? parameters and returns the service's row count: 1 for the
// existing row A, 0 for B, which was never inserted.
TEST_F(ServiceFixture, ProviderStatementsReturnTheServiceRowCount)
{
    auto insert = Query(Insert);
    SetCurrency(*insert, NrA, "XAA", "First", 0.05);
    insert->ExecSQL();

    auto source = Query("select * from T_CURRENCIES");
    for (const QString& nr : {NrA, NrB}) {
        TParams params;
        params.AddParam("", ftWideString, "Renamed");
        params.AddParam("", ftGuid, nr);
        EXPECT_EQ(source->PSExecuteStatement("update T_CURRENCIES set DESIGNATION = ? where NR = ?", params),
                  nr == NrA ? 1 : 0);
    }
    auto read = Query("select DESIGNATION from T_CURRENCIES where NR = :NR");
    read->Parameters().AddParam("NR", ftGuid, NrA);
    read->Open();
    EXPECT_EQ(read->FieldByName("DESIGNATION")->AsString(), "Renamed");
}
