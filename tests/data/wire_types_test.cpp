// Parameters, sort orders, data sources, HTTP errors and token expiry of the data layer.
#include "data/RESTHttpTypes.h"
#include "data/ZMPDataTypes.h"
#include "platform/db/ClientDataSet.h"

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryFile>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

// ------------------------------------------------------------------ parameters

TEST(WireParameters, ValueSetterTypesAndSizes)
{
    // Type and size are set before the value because SetValue derives the resulting type and size
    // from both. The variant type of expectedValue is compared as well, so 5 and 5LL count as
    // different results.
    struct Case {
        const char* label;
        TFieldType type;
        int size;
        Variant value;
        TFieldType expectedType;
        int expectedSize;
        Variant expectedValue;
    } cases[] = {
        {"text types an empty parameter", ftUnknown, 0, "abc", ftWideString, 3, "abc"},
        {"integer", ftUnknown, 0, 5, ftInteger, 0, 5},
        {"int64", ftUnknown, 0, 5LL, ftLargeint, 0, 5LL},
        {"double", ftUnknown, 0, 1.5, ftFloat, 0, 1.5},
        {"boolean", ftUnknown, 0, true, ftBoolean, 0, true},
        {"currency", ftUnknown, 0, Currency(3), ftCurrency, 0, Currency(3)},
        {"date", ftUnknown, 0, TDateTime(45000.5), ftDateTime, 0, TDateTime(45000.5)},
        {"bytes", ftUnknown, 0, QByteArray("xyz"), ftBlob, 3, QByteArray("xyz")},
        {"text to a blob becomes its bytes", ftBlob, 0, QString::fromUtf8("é1"), ftBlob, 3, QByteArray("\xC3\xA9" "1")},
        {"size grows", ftString, 5, "0123456789", ftString, 10, "0123456789"},
        {"size stays", ftString, 50, "short", ftString, 50, "short"},
        {"null on size 0", ftUnknown, 0, Variant::Null(), ftUnknown, -1, Variant::Null()},
        {"unassigned is null", ftInteger, 0, Variant(), ftInteger, 0, Variant::Null()},
        {"empty text", ftWideString, 0, "", ftWideString, -1, ""},
        {"other value on a text type", ftString, 0, 7, ftString, 24, 7},
        {"guid keeps its size", ftGuid, 16, "{00000000-0000-0000-0000-000000000001}", ftGuid, 16,
         "{00000000-0000-0000-0000-000000000001}"},
    };
    // In the cases, é takes two UTF-8 bytes, so "é1" on a blob gives size 3. Ten characters
    // enlarge a size of 5 but leave a size of 50 alone, and a null or an empty text on an untyped
    // or wide-text parameter gives size -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh parameter for each case, so no type or size carries over from the previous row.
        TUniParameter p;
        p.SetDataType(c.type);
        p.SetSize(c.size);
        p.SetValue(c.value);
        EXPECT_EQ(p.DataType(), c.expectedType);
        EXPECT_EQ(p.Size(), c.expectedSize);
        EXPECT_EQ(p.Value().VarType(), c.expectedValue.VarType());
        EXPECT_EQ(p.Value(), c.expectedValue);
    }
}

TEST(WireParameters, FindAndParamByName)
{
    // The owner is named so the not-found message can be checked for the dataset's name.
    TClientDataSet owner;
    owner.SetName("qryTasks");
    TUniParameters params(&owner);
    params.AddParam("EMSNR", ftInteger, 1);
    TUniParameter* nr = params.AddParam("NR", ftGuid, Variant::Null());
    // Lookup ignores case: "emsnr" finds the parameter added as "EMSNR".
    EXPECT_EQ(params.FindParam("emsnr"), params[0]);
    EXPECT_EQ(params.ParamByName("nr"), nr);
    EXPECT_EQ(params.FindParam("MISSING"), nullptr);
    try {
        // ParamByName raises EDatabaseError where FindParam returns nullptr, and the message names
        // both the parameter and its owner.
        params.ParamByName("MISSING");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("Parameter 'MISSING' not found")) << e.what();
        EXPECT_TRUE(e.Message().contains("qryTasks")) << e.what();
    }
}

TEST(WireParameters, CopiesBetweenKindsAndPlatformParams)
{
    TUniParameters uni;
    TUniParameter* p = uni.AddParam("NR", ftGuid, "{00000000-0000-0000-0000-000000000001}");
    p->SetDirection(pdInputOutput);
    p->SetPrecision(255);
    p->SetNumericScale(2);
    p->SetSize(16);
    // Assign must carry every attribute set above (direction, precision, scale and size), not only
    // name, type and value.
    TRestParameters rest;
    rest.Assign(uni);
    ASSERT_EQ(rest.Count(), 1);
    EXPECT_EQ(rest[0]->Name(), "NR");
    EXPECT_EQ(rest[0]->DataType(), ftGuid);
    EXPECT_EQ(rest[0]->Direction(), pdInputOutput);
    EXPECT_EQ(rest[0]->Precision(), 255);
    EXPECT_EQ(rest[0]->NumericScale(), 2);
    EXPECT_EQ(rest[0]->Size(), 16);
    EXPECT_EQ(rest[0]->Value(), p->Value());

    TParams platform;
    rest.AssignToParams(platform);
    // The platform direction is forced to unknown to check how AssignParams maps it back.
    platform[0].ParamType = ptUnknown;
    TRestParameters back;
    back.AssignParams(platform);
    EXPECT_EQ(back[0]->Direction(), pdInput);   // an unknown direction becomes input
    EXPECT_EQ(back[0]->Size(), 16);
    // The copy is independent of its source.
    rest[0]->SetValue(Variant::Null());
    EXPECT_FALSE(uni[0]->Value().IsNull());
}

TEST(WireParameters, LoadFromStreamByType)
{
    // "ab" in UTF-16LE. A wide string decodes it to "ab", a memo keeps each byte as a Latin-1
    // character (four characters, NULs included), and a blob keeps the raw bytes.
    const QByteArray utf16("a\0b\0", 4);
    struct Case {
        TFieldType type;
        Variant expected;
    } cases[] = {{ftWideString, "ab"}, {ftMemo, QString::fromLatin1("a\0b\0", 4)}, {ftBlob, utf16}};
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(utf16);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(3);   // read from the start whatever the position
        TUniParameter p;
        p.LoadFromStream(buffer, c.type);
        EXPECT_EQ(p.DataType(), c.type);
        EXPECT_EQ(p.Value(), c.expected) << int(c.type);
    }

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("file content");
    file.flush();
    TUniParameter p;
    p.LoadFromFile(file.fileName(), ftBlob);
    EXPECT_EQ(p.Value().AsBytes(), QByteArray("file content"));
    EXPECT_EQ(p.Size(), 12);
    // A failed load raises EFOpenError and leaves the value from the earlier successful load in
    // place.
    EXPECT_THROW(p.LoadFromFile(file.fileName() + ".missing", ftBlob), EFOpenError);
    EXPECT_EQ(p.Value().AsBytes(), QByteArray("file content"));
}

namespace {

// A dataset that re-reads its parameters when asked.
class TRefreshingDataSet : public TClientDataSet, public IUniRefreshableParameters {
public:
    // Counts the calls, so the test can see that Refresh reached this owner exactly once.
    int Refreshed = 0;
    void RefreshParameters() override { ++Refreshed; }
};

} // namespace

TEST(WireParameters, RefreshAsksAnOwnerThatCanRefresh)
{
    TRefreshingDataSet owner;
    TUniParameters params(&owner);
    // Refresh calls RefreshParameters only on an owner that implements IUniRefreshableParameters.
    params.Refresh();
    EXPECT_EQ(owner.Refreshed, 1);
    TClientDataSet plain;
    TUniParameters others(&plain);
    others.Refresh();   // nothing to ask
    TUniParameters orphan;
    // A parameter list without any owner must also refresh without failing.
    orphan.Refresh();
}

// ------------------------------------------------------------------ sort orders and data sources

TEST(WireSortInfo, BuildersGiveTheMode)
{
    // With no mode given, GetSortInfo sorts ascending.
    EXPECT_EQ(TSortInfo::GetSortInfo("NAME"), (TSortInfo{"NAME", smAscending}));
    EXPECT_EQ(TSortInfo::GetSortInfo("VALUE_DATE", smDescending), (TSortInfo{"VALUE_DATE", smDescending}));
}

TEST(WireDataSource, ReportsEachStateChangeOnce)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("NAME", ftWideString, 20);
    ds.CreateDataSet();
    TZMPDataSource source;
    std::vector<TDataSetState> reported;
    // The handler also checks that the sender passed is the data source itself, not the dataset.
    source.ZMPOnStateChange = [&](void* sender, TDataSetState s) {
        EXPECT_EQ(sender, &source);
        reported.push_back(s);
    };
    source.SetDataSet(&ds);
    // Cleared so that only the states caused by the edits below are counted.
    reported.clear();
    ds.Append();
    ds.FieldByName("NAME")->SetValue("a");
    ds.Post();
    ds.Edit();
    ds.FieldByName("NAME")->SetValue("b");   // a field change: the state is the same
    ds.Post();
    EXPECT_EQ(reported, (std::vector<TDataSetState>{dsInsert, dsBrowse, dsEdit, dsBrowse}));

    reported.clear();
    // Reporting is off while Edit runs, so dsEdit is never reported, although the dataset really
    // is in edit mode afterwards.
    source.SetZMPOnStateChangeActive(false);
    ds.Edit();
    source.SetZMPOnStateChangeActive(true);
    ds.FieldByName("NAME")->SetValue("c");
    // Turning reporting back on reports nothing by itself, and the field change keeps the same
    // state.
    EXPECT_TRUE(reported.empty());
    ds.Post();
    // Only the change back to browse after re-enabling is reported.
    EXPECT_EQ(reported, (std::vector<TDataSetState>{dsBrowse}));
}

// ------------------------------------------------------------------ HTTP errors and tokens

TEST(WireHttpErrors, MessageIsCodeAndStatusText)
{
    // The message is built from the code and the status text only. The body is kept apart in
    // Body().
    const EHTTResponseError e(404, "Not Found", "<h1>nothing</h1>");
    EXPECT_EQ(e.Message(), "404 : Not Found");
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(e.StatusText(), "Not Found");
    EXPECT_EQ(e.Body(), "<h1>nothing</h1>");
    EXPECT_EQ(e.ClassName(), "EHTTResponseError");
    // An unexpected-error exception keeps its given text unchanged as its message.
    EXPECT_EQ(ERESTUnespectedError("boom").Message(), "boom");
}

namespace {

QString Token(const QByteArray& payloadJson)
{
    // Builds a three-part token in which only the middle part varies: the JSON payload,
    // base64url-encoded without padding.
    return "eyJhbGciOiJSUzI1NiJ9." + QString::fromLatin1(payloadJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + ".c2ln";
}

// Sets the process's time zone for one test.
class TZoneGuard {
public:
    // The previous TZ is saved so the destructor can restore it after the test.
    explicit TZoneGuard(const char* tz)
    {
        if (const char* old = getenv("TZ"))
            FOld = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library reread TZ, so local-time conversions see the new zone at once.
        tzset();
    }
    ~TZoneGuard()
    {
        // An empty saved value means TZ had no value before, so it is removed instead of being
        // set.
        if (FOld.empty())
            unsetenv("TZ");
        else
            setenv("TZ", FOld.c_str(), 1);
        tzset();
    }

private:
    std::string FOld;
};

} // namespace

TEST(WireToken, PayloadIsBetweenTheFirstTwoDots)
{
    // The payload is the text between the first and second dots. Without a second dot, or in an
    // empty string, the payload is empty.
    EXPECT_EQ(GetTokenPayload("a.b.c"), "b");
    EXPECT_EQ(GetTokenPayload("a..c"), "");
    EXPECT_EQ(GetTokenPayload("a.b"), "");
    EXPECT_EQ(GetTokenPayload(""), "");
}

TEST(WireToken, ExpiryInLocalTime)
{
    TZoneGuard zone("UTC-2");   // two hours ahead of UTC
    // exp is 10:00 UTC. In a zone two hours ahead, the expected local result is 12:00 on the same
    // day.
    const qint64 exp = QDateTime(QDate(2024, 4, 12), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch();
    const TDateTime got = GetTokenExpiration(Token(QByteArray(R"({"sub":"x","exp":)") + QByteArray::number(exp) + "}"));
    EXPECT_NEAR(got.Value(), TDateTime::EncodeDateTime(2024, 4, 12, 12, 0, 0).Value(), 1e-9);
}

TEST(WireToken, WithoutExpiryTheTokenHasAlwaysExpired)
{
    // MinTokenExpiration is the date 1 January of year 100, used as the "already expired" value.
    const double min = MinTokenExpiration.Value();
    EXPECT_EQ(min, TDateTime::EncodeDate(100, 1, 1).Value());
    // The cases cover no token at all, no dots, no exp key, an upper-case EXP (the key must match
    // exactly) and a payload that is an array rather than an object.
    for (const QString& token : {QString(), QString("abc"), Token(R"({"sub":"x"})"), Token(R"({"EXP":1})"),
                                 // the search stops at the first end of an object, a nested one too
                                 Token(R"({"a":{"b":1},"exp":1712916000})"), Token(R"([1,2])")})
        EXPECT_EQ(GetTokenExpiration(token).Value(), min) << token.toStdString();
}

TEST(WireToken, BadPayloadsRaise)
{
    // An undecodable payload raises EConvertError, and truncated JSON raises EJSONReaderError.
    EXPECT_THROW(GetTokenExpiration("a.@@@.c"), EConvertError);
    EXPECT_THROW(GetTokenExpiration(Token("{\"exp\":")), EJSONReaderError);
    // A string or fractional exp is rejected with EConvertError rather than being treated as a
    // missing expiry.
    EXPECT_THROW(GetTokenExpiration(Token(R"({"exp":"soon"})")), EConvertError);
    EXPECT_THROW(GetTokenExpiration(Token(R"({"exp":1.5})")), EConvertError);
}
